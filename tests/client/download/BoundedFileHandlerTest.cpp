// The fetch bounds of the server's version and list: a body at the bound is taken, a byte more is
// refused before anything reaches the file, and a list's bound follows the records its head
// declares. (Chunked bodies without a length meet the same checks per chunk: tests/apps/update.)
#include "client/download/BoundedFileHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/http/WebRequest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

using kelvo::BodyBound;
using kelvo::BoundedFileHandler;

namespace {

// A resource list's head (opaque int32, record count) and then `rest` bytes.
std::string List(int32_t count, size_t rest) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(static_cast<uint32_t>(count) >> (8 * i));
    return bytes + std::string(rest, 'r');
}

TEST(BoundedFileHandler, TakesABodyAtItsBoundAndRefusesOneByteMoreWithoutWritingIt) {
    kelvo::test::TestPlayer player;
    kelvo::test::HttpTestServer server;
    kelvo::test::TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        BodyBound bound;
        const char* refusal;  // null: taken
    } cases[] = {
        {"version at the bound", std::string(100, 'v'), BodyBound::Bytes(100), nullptr},
        {"version a byte over", std::string(101, 'v'), BodyBound::Bytes(100), "answer of 101 bytes, more than the 100 allowed"},
        {"list its records allow", List(3, 30), BodyBound::ResourceList(5, 10), nullptr},
        {"list a byte over its records", List(3, 31), BodyBound::ResourceList(5, 10), "more than its 3 records allow (38)"},
        {"list declaring too many", List(6, 0), BodyBound::ResourceList(5, 10), "resource list declares 6 records, outside 0..5"},
        {"list declaring a negative count", List(-1, 0), BodyBound::ResourceList(5, 10), "resource list declares -1 records"},
        {"list above every count allowed", List(5, 51), BodyBound::ResourceList(5, 10), "answer of 59 bytes, more than the 58 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".bin")).string();
        server.Put("/body", c.body);
        auto request = engine::WebRequest::Get(server.Url("/body"));
        request->SetDownloadHandler(std::make_shared<BoundedFileHandler>(path, c.bound));
        request->SendWebRequest();
        ASSERT_TRUE(player.Until([&] { return request->isDone(); }));
        if (!c.refusal) {
            EXPECT_EQ(request->result(), engine::WebRequestResult::Success) << request->error();
            EXPECT_EQ(kelvo::test::TempDir::Read(path), c.body);
            continue;
        }
        EXPECT_EQ(request->result(), engine::WebRequestResult::DataProcessingError);
        EXPECT_NE(request->error().find(c.refusal), std::string::npos) << request->error();
        std::error_code ec;
        EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(path, ec)), 0) << "nothing of a refused body is kept";
    }
}

}  // namespace
