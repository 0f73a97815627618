// The content pipeline's check of font files: real fonts of every packaging pass (a TrueType file,
// a collection, a CJK font with tens of thousands of glyphs); damaged ones are refused with the
// reason a content author can act on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/text/FontFace.h"

namespace {

using namespace engine;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void PutU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

TEST(FontFace, ValidatePassesRealFontsAndNamesWhatIsWrongWithDamagedOnes) {
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                             "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf"}) {
        std::string error;
        EXPECT_TRUE(FontFace::Validate(ReadFile(path), &error)) << path << ": " << error;
    }
    const std::string sans = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const std::string collection = ReadFile("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    std::string tableBeyondEnd = sans;
    PutU32(tableBeyondEnd, 12 + 8, uint32_t(sans.size()));  // the first table starts at the file's end
    std::string collectionOfMany = collection.substr(0, 64);
    PutU32(collectionOfMany, 8, 1000);
    std::string unknownSignature = sans;
    unknownSignature.replace(0, 4, "abcd");
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"a few bytes", std::string("\x00\x01\x00\x00\x00", 5), "truncated"},
        {"cut inside the table directory", sans.substr(0, 40), "truncated: the table directory lists"},
        {"cut in the tables", sans.substr(0, sans.size() / 2), "truncated: table '"},
        {"a table past the end", tableBeyondEnd, "ends at byte"},
        {"a collection cut short", collectionOfMany, "truncated"},
        {"text", "<html>not a font</html>", "not a font"},
        {"an unknown signature", unknownSignature, "not a font"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(FontFace::Validate(c.bytes, &error)) << c.label;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
    }
}

}  // namespace
