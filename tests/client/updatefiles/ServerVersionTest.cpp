// The server's version read strictly: what a version file can hold is taken as the forgiving reader
// takes it, and every text a broken server answers with instead is refused with its reason.
#include "client/updatefiles/ServerVersion.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvo;

using kelvo::ServerVersion;

namespace {

TEST(ServerVersion, TakesVersionFilesAndRefusesWhatABrokenServerSendsInstead) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, int32_t> taken;  // empty: refused
        const char* problem;
    } cases[] = {
        {"plain", "res=12\ndll=3\napkFlag=0\napk0=1\n", {{"res", 12}, {"dll", 3}, {"apkFlag", 0}, {"apk0", 1}}, nullptr},
        {"byte-order mark, CRLF, a blank line, spaces around a value", "\xEF\xBB\xBFres= 7 \r\n\r\ndll=+2\r\n", {{"res", 7}, {"dll", 2}}, nullptr},
        {"an empty value ends the file", "res=5\ndll=\n<html>", {{"res", 5}}, nullptr},
        {"pieces after a second = are ignored", "res=5=6\n", {{"res", 5}}, nullptr},
        {"at the bound", "res=1000\n", {{"res", 1000}}, nullptr},
        {"an HTML page", "<!DOCTYPE html>\n<html>503</html>\n", {}, "line 1 has no \"=\""},
        {"a word for a number", "res=six\n", {}, "line 1: \"six\" is not a 32-bit decimal"},
        {"beyond 32 bits", "res=99999999999\n", {}, "is not a 32-bit decimal"},
        {"above the bound", "res=1001\n", {}, "res=1001 is outside 0..1000"},
        {"the largest 32-bit number", "dll=2147483647\nres=1\n", {}, "dll=2147483647 is outside 0..1000"},
        {"negative", "res=-1\n", {}, "res=-1 is outside 0..1000"},
        {"gzip bytes", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03+J-\xb6\x35\xe2\x02\x00", 18), {}, "not a text file"},
        {"no res", "dll=4\n", {}, "no \"res\" key"},
        {"a key with a space is another key", "res = 4\n", {}, "no \"res\" key"},
        {"empty", "", {}, "no \"res\" key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem = "left over";
        auto info = ServerVersion::Parse(c.text, 1000, &problem);
        if (!c.problem) {
            ASSERT_TRUE(info.has_value()) << problem;
            EXPECT_EQ(problem, "");
            std::map<std::string, int32_t> got;
            info->ForEach([&](const std::string& key, int32_t value) { got[key] = value; });
            EXPECT_EQ(got, c.taken);
            continue;
        }
        EXPECT_FALSE(info.has_value());
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
