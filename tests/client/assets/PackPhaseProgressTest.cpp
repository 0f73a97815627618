#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/assets/BundleRequest.h"
#include "engine/core/AsyncOperation.h"

using namespace kelvo;

namespace {

// A pack request whose progress the test sets.
class PackAt : public kelvo::BundleRequest {
public:
    explicit PackAt(float p) : BundleRequest("dir/p.qpak", "p.qpak"), m_progress(p) {}
    float progress() const override { return m_progress; }

private:
    float m_progress;
};

std::shared_ptr<kelvo::BundleRequest> Pack(float p) { return std::make_shared<PackAt>(p); }

TEST(PackPhaseProgress, PacksThenLoadShareTheRangeThreeToSeven) {
    using kelvo::PackPhaseProgress;
    // While the packs open: the mean of the pack and its dependencies, scaled into 0..0.3.
    EXPECT_FLOAT_EQ(PackPhaseProgress(Pack(0.5f), {}, nullptr), 0.15f);
    EXPECT_FLOAT_EQ(PackPhaseProgress(Pack(1.0f), {Pack(0.0f), Pack(0.5f)}, nullptr), 0.15f);
    EXPECT_FLOAT_EQ(PackPhaseProgress(nullptr, {Pack(0.2f)}, nullptr), 1.0f) << "no pack request";
    // Once the load runs: its progress scaled into 0.3..1, whatever the packs say.
    engine::AsyncOperation load;
    load.SetProgress(0.5f);
    EXPECT_FLOAT_EQ(PackPhaseProgress(Pack(0.0f), {Pack(0.0f)}, &load), 0.65f);
    load.SetProgress(0.0f);
    EXPECT_FLOAT_EQ(PackPhaseProgress(nullptr, {}, &load), 0.3f);
}

}  // namespace
