// The shared shader pack that Utility's shader helpers reach once it is installed.
#include "client/assets/ShaderPack.h"

#include "client/assets/BundleRequest.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/packs/Shader.h"
#include "tests/client/assets/AssetsFixture.h"

namespace kelvo::test {
namespace {

// Each test runs between a constructor that installs a config and a built-in shader and a
// destructor that takes the shader pack out of Utility again. This matters because Utility and
// EnvConfig hold their state per process, not per test.
class ShaderPackTest : public AssetsTest {
protected:
    // The built-in is registered under the longer name "Custom/UIGray", yet the tests find it by
    // asking for "UIGray". Its source text "built in" differs from the pack's "from pack", so the
    // source of a found shader tells which of the two answered.
    ShaderPackTest() {
        config->loadResFromAssetBundle = true;
        EnvConfig::SetInstance(config);
        engine::Shader::RegisterBuiltin(std::make_shared<engine::Shader>("Custom/UIGray", "built in"));
    }
    // The unload comes first because it works through the installed pack; once the pack is set to
    // null, Utility has no way to reach it.
    ~ShaderPackTest() override {
        Utility::UnloadShaderNow();
        Utility::SetShaderPack(nullptr);
    }
    std::shared_ptr<EnvConfig> config = std::make_shared<EnvConfig>();
};

TEST_F(ShaderPackTest, UtilityFindsShadersInTheOpenPackElseTheBuiltInOnes) {
    WritePack(Utility::ShaderPack, {{"UIGray.shader", engine::AssetType::Shader, R"({"name":"UIGray","source":"from pack"})"}});
    Utility::SetShaderPack(nullptr);
    Utility::PreloadShader();
    ASSERT_TRUE(Utility::FindShader("UIGray"));
    EXPECT_EQ(Utility::FindShader("UIGray")->pass(0)->source, "built in") << "without the pack installed only built-ins exist";

    auto pack = std::make_shared<ShaderPack>();
    Utility::SetShaderPack(pack);
    EXPECT_EQ(Utility::FindShader("UIGray")->pass(0)->source, "built in") << "installed but not preloaded";
    Utility::PreloadShader();
    ASSERT_TRUE(pack->shaderReq());
    // Keeping this pointer alive makes the comparison below meaningful, since a newly created
    // request cannot then reuse the same address.
    std::shared_ptr<BundleRequest> request = pack->shaderReq();
    Utility::PreloadShader();
    EXPECT_EQ(pack->shaderReq(), request) << "a held pack is not opened again";
    ASSERT_TRUE(Utility::FindShader("UIGray"));
    EXPECT_EQ(Utility::FindShader("UIGray")->pass(0)->source, "from pack");
    EXPECT_EQ(Utility::FindShader("Missing"), nullptr) << "the open pack's answer stands";

    Utility::UnloadShaderNow();
    EXPECT_FALSE(pack->shaderReq());
    EXPECT_FALSE(Assets::_bundles.count(Utility::ShaderPack)) << "the pack itself is unloaded";
    EXPECT_EQ(Utility::FindShader("UIGray")->pass(0)->source, "built in");
}

TEST_F(ShaderPackTest, NothingIsOpenedWhenPacksAreNotInUseOrTheFileIsMissing) {
    auto pack = std::make_shared<ShaderPack>();
    Utility::SetShaderPack(pack);
    // The fixture's config object is the one given to EnvConfig, so changing the flag here takes
    // effect without installing it again.
    config->loadResFromAssetBundle = false;
    Utility::PreloadShader();
    EXPECT_FALSE(pack->shaderReq());

    config->loadResFromAssetBundle = true;
    log.Expect("assets/ui/material.qpak");
    Utility::PreloadShader();  // no such file in the package
    EXPECT_EQ(Utility::FindShader("UIGray")->pass(0)->source, "built in") << "a pack that did not open falls back";
}

}  // namespace
}  // namespace kelvo::test
