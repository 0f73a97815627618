/*
 * Checks that a repeated warning key is logged once until a reset, by comparing the returned flags
 * with the exact list of texts that a log subscriber collected while the WarnOnce object was in
 * use.
 */
#include "engine/core/WarnOnce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace {

struct Captured {
    std::vector<std::string> warnings;
    int handle = 0;
    Captured() {
        // The callback holds this object's address, so a Captured must stay where it was built
        // until its destructor unsubscribes.
        handle = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Warning) warnings.push_back(text);
        });
    }
    ~Captured() { engine::Log::Unsubscribe(handle); }
};

TEST(WarnOnce, EachKeyWarnsOnceUntilReset) {
    Captured log;
    engine::WarnOnce warnings;
    EXPECT_TRUE(warnings.Once("pass:a:0", "first a"));
    EXPECT_FALSE(warnings.Once("pass:a:0", "again a"));
    EXPECT_TRUE(warnings.Once("pass:b:0", "first b"));  // one broken input does not hide another
    // Once has already stored this key, so Remember reports it as known.
    EXPECT_FALSE(warnings.Remember("pass:b:0"));
    warnings.Reset();
    EXPECT_TRUE(warnings.Once("pass:a:0", "a after reset"));
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"first a", "first b", "a after reset"}));
}

TEST(WarnOnce, ExpectBuildsItsTextOnlyWhenTheConditionFails) {
    Captured log;
    engine::WarnOnce warnings;
    int described = 0;
    auto describe = [&] {
        ++described;
        return engine::WarnOnce::Warning{"gone", "target gone; skipped"};
    };
    EXPECT_TRUE(warnings.Expect(true, describe));
    EXPECT_EQ(described, 0);
    EXPECT_FALSE(warnings.Expect(false, describe));
    EXPECT_FALSE(warnings.Expect(false, describe));  // still skipped, no second line
    // The text is built on both failures, because the key that silences the second one comes from
    // describe itself.
    EXPECT_EQ(described, 2);
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"target gone; skipped"}));
}

}  // namespace
