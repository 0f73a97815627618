// The comparison's decision for one record of the server's list, over every combination of what
// the look-ups found, the record's update type and whether missing built-in packs are deferred.
#include "client/update/UpdateComparison.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {
namespace {

using Action = UpdateComparison::Action;
constexpr Action N = Action::Nothing, D = Action::Download, L = Action::Defer;

const char* Name(Action action) { return action == N ? "nothing" : action == D ? "download" : "defer"; }

TEST(UpdateComparison, DecidesEveryFoundTypeAndLackCombination) {
    const struct {
        const char* found;
        uint8_t flags;
        // Per update type builtIn, update, laterUpdate, laterSelectUpdate: without and with the
        // built-in packs the package lacks going to the deferred list.
        Action plain[4];
        Action lackToLater[4];
    } rows[] = {
        {"downloaded with its hash", UpdateComparison::kInPlace, {N, N, N, N}, {N, N, N, N}},
        {"downloaded with its hash, shipped too", UpdateComparison::kInPlace | UpdateComparison::kBaseSameHash,
         {N, N, N, N}, {N, N, N, N}},
        {"not downloaded, not shipped", 0, {D, D, L, N}, {L, D, L, N}},
        {"not downloaded, shipped with its hash", UpdateComparison::kBaseSameHash, {N, N, N, N}, {N, N, N, N}},
        {"downloaded with another hash, not shipped", UpdateComparison::kStale, {D, D, L, N}, {D, D, L, N}},
        {"downloaded with another hash, shipped with its hash",
         UpdateComparison::kStale | UpdateComparison::kBaseSameHash, {N, N, N, N}, {N, N, N, N}},
    };
    for (const auto& row : rows) {
        for (int32_t type = 0; type < 4; ++type) {
            EXPECT_EQ(Name(UpdateComparison::Decide(row.flags, type, false)), std::string(Name(row.plain[type])))
                << row.found << ", type " << type;
            EXPECT_EQ(Name(UpdateComparison::Decide(row.flags, type, true)), std::string(Name(row.lackToLater[type])))
                << row.found << ", type " << type << ", lack to later";
        }
    }
    // A type the update does not know is never scheduled.
    EXPECT_EQ(UpdateComparison::Decide(0, 7, false), N);
    EXPECT_EQ(UpdateComparison::Decide(UpdateComparison::kStale, -1, true), N);
}

}  // namespace
}  // namespace kelvo::test
