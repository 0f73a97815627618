// kelvo-devserver's scripted faults, played by the real binary and met by a plain HTTP client: each
// fault does to the transfer what it says, the file is read again when it changes, a bad file keeps
// the previous plan, and the server goes away and comes back on the same port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/DevServerProcess.h"
#include "tests/support/TempDir.h"

using kelvo::test::DevServerProcess;
using kelvo::test::TempDir;

namespace {

// When no whole response arrives the other fields keep their defaults, so status is 0 and the
// texts are empty.
struct Got {
    bool answered = false;  // a whole response arrived
    int status = 0;
    std::string body;
    std::string contentRange;
    std::string contentLength;
    std::string transferEncoding;
    std::string contentEncoding;
};

// Makes a new client, and so a new connection, for each request, which keeps a reset or hung
// transfer from spoiling the next one. A refused connection, a reset and a time-out all come back
// as answered = false; tests that must tell them apart look at the elapsed time or the server's
// log.
Got Fetch(int port, const std::string& path, const std::string& range = "", int readTimeout = 20) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(readTimeout, 0);
    // Leaves a gzip body as it was sent, so the test can check its first two bytes and the
    // Content-Encoding header.
    client.set_decompress(false);
    httplib::Headers headers;
    if (!range.empty()) headers.emplace("Range", range);
    Got got;
    auto res = client.Get(path.c_str(), headers);
    if (!res) return got;
    got.answered = true;
    got.status = res->status;
    got.body = res->body;
    got.contentRange = res->get_header_value("Content-Range");
    got.contentLength = res->get_header_value("Content-Length");
    got.transferEncoding = res->get_header_value("Transfer-Encoding");
    got.contentEncoding = res->get_header_value("Content-Encoding");
    return got;
}

// Writes the faults file whole (rename), as a campaign script does.
void SetFaults(const TempDir& dir, const std::string& json) {
    dir.Write("faults.json.new", json);
    // Both names are in the same directory, so the rename replaces the file in one step and the
    // server finds either the old plan or the new one, not half of one.
    std::filesystem::rename(dir / "faults.json.new", dir / "faults.json");
}

// Starts one real server for each test over a folder with a large pack and a four byte file. Tests
// steer it by rewriting faults.json while it runs, then look at what Fetch received.
class DevServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed seed gives the same bytes on each run. Varied content matters: in a file of
        // one repeated byte, a range served from the wrong offset would look right.
        std::mt19937 random(7);
        pack.resize(200000);
        for (char& c : pack) c = static_cast<char>(random());
        dir.Write("root/packs/a.qpak", pack);
        dir.Write("root/b.qpak", "bbbb");
        dir.Write("faults.json", "{}");
        server = std::make_unique<DevServerProcess>(dir / "root", std::vector<std::string>{"--faults", (dir / "faults.json").string()},
                                                    dir.path());
        // Port 0 means the server did not come up. A fatal failure in SetUp also keeps the test
        // body from running against it.
        ASSERT_NE(server->port(), 0) << server->log();
    }
    // Members are destroyed in reverse order, so the server, declared last, goes before the folder
    // it serves from.
    TempDir dir;
    std::string pack;
    std::unique_ptr<DevServerProcess> server;
};

TEST_F(DevServerFaults, EachFaultDoesWhatItSays) {
    // What "bytes=100000-" must return: offsets 100000 to 199999 of the 200000, as the
    // Content-Range checks below spell out.
    const std::string half = pack.substr(100000);
    // One row is a plan, a request for packs/a.qpak and what must come of it. The lambdas hold
    // pack and half by reference, which is fine as both outlive the table.
    struct Case {
        const char* name;
        std::string faults;
        std::string range;
        bool answered;
        int status;
        std::function<bool(const Got&)> body;
    } cases[] = {
        {"no fault, ranged", "{}", "bytes=100000-", true, 206, [&](const Got& g) { return g.body == half; }},
        {"wrong bytes: same length, other bytes", R"({"wrongBytes": ["packs/a.qpak"]})", "", true, 200,
         [&](const Got& g) { return g.body.size() == pack.size() && g.body != pack; }},
        {"wrong bytes resumed", R"({"wrongBytes": ["/packs/a.qpak"]})", "bytes=100000-", true, 206,
         [&](const Got& g) { return g.body.size() == half.size() && g.body != half && g.contentRange == "bytes 100000-199999/200000"; }},
        {"wrong bytes touch only the named pack", R"({"wrongBytes": ["b.qpak"]})", "", true, 200,
         [&](const Got& g) { return g.body == pack; }},
        {"Range ignored: the whole file with 200", R"({"ignoreRange": true})", "bytes=100000-", true, 200,
         [&](const Got& g) { return g.body == pack; }},
        {"every request 500", R"({"status500": 1})", "", true, 500, [](const Got&) { return true; }},
        {"every request reset", R"({"reset": 1})", "", false, 0, [](const Got&) { return true; }},
        {"416 beyond the end", R"({"wrongBytes": ["packs/a.qpak"]})", "bytes=300000-", true, 416,
         [](const Got& g) { return g.contentRange == "bytes */200000"; }},
        {"chunked: no length", R"({"chunked": ["packs/a.qpak"]})", "", true, 200,
         [&](const Got& g) { return g.body == pack && g.contentLength.empty() && g.transferEncoding == "chunked"; }},
        {"chunked resumed", R"({"chunked": ["packs/a.qpak"]})", "bytes=100000-", true, 206,
         [&](const Got& g) { return g.body == half && g.contentLength.empty() && g.contentRange == "bytes 100000-199999/200000"; }},
        {"a text in the file's place", R"({"answer": {"packs/a.qpak": {"text": "<html>busy</html>"}}})", "bytes=100000-", true, 200,
         [](const Got& g) { return g.body == "<html>busy</html>"; }},
        {"a gzip text", R"({"answer": {"packs/a.qpak": {"text": "res=5\n", "gzip": true}}})", "", true, 200,
         [](const Got& g) { return g.contentEncoding == "gzip" && g.body.size() > 2 && g.body[0] == '\x1f' && g.body[1] == '\x8b'; }},
        {"a huge body with its length", R"({"huge": {"path": "packs/a.qpak", "bytes": 3000000}})", "", true, 200,
         [&](const Got& g) {
             // Finding no character other than x means the whole body is filler and none of the
             // file's bytes got in.
             return g.body.size() == 3000000 && g.contentLength == "3000000" && g.body.find_first_not_of('x') == std::string::npos;
         }},
        {"a huge chunked body after the file's bytes", R"({"huge": {"path": "packs/a.qpak", "bytes": 300000, "chunked": true, "prefix": true}})",
         "", true, 200,
         [&](const Got& g) {
             // The stated size counts the prefix: the first 200000 bytes are the file and the
             // remaining 100000 are x, so the search for anything else starts at pack.size().
             return g.body.size() == 300000 && g.transferEncoding == "chunked" && g.body.compare(0, pack.size(), pack) == 0 &&
                    g.body.find_first_not_of('x', pack.size()) == std::string::npos;
         }},
    };
    // The same server plays all the cases. Each plan replaces the one before it whole, so a fault
    // does not carry over into the next row.
    for (const Case& c : cases) {
        SetFaults(dir, c.faults);
        Got got = Fetch(server->port(), "/packs/a.qpak", c.range);
        EXPECT_EQ(got.answered, c.answered) << c.name;
        // A reset has no status to compare.
        if (c.answered) {
            EXPECT_EQ(got.status, c.status) << c.name;
        }
        EXPECT_TRUE(c.body(got)) << c.name << ": " << got.body.size() << " bytes";
    }
}

TEST_F(DevServerFaults, SharesAreDrawnPerRequestFromTheSeed) {
    // Of 60 requests, a share of 0.3 is about 18 and a share of 0.2 about 12. The bounds below are
    // set well under that, so they show that each outcome occurs without depending on the exact
    // draw.
    SetFaults(dir, R"({"seed": 3, "status500": 0.3, "reset": 0.2})");
    int ok = 0, failed = 0, cut = 0;
    for (int i = 0; i < 60; ++i) {
        Got got = Fetch(server->port(), "/b.qpak");
        if (!got.answered) ++cut;
        else if (got.status == 500) ++failed;
        else if (got.status == 200 && got.body == "bbbb") ++ok;
    }
    // A reply of some other kind, such as a 200 with the wrong body, is counted nowhere and makes
    // the sum fall short of 60.
    EXPECT_EQ(ok + failed + cut, 60);
    EXPECT_GT(failed, 5);
    EXPECT_GT(cut, 2);
    EXPECT_GT(ok, 20);
}

TEST_F(DevServerFaults, AStallHoldsOneTransferHalfwayThenFinishesIt) {
    SetFaults(dir, R"({"stall": {"path": "packs/a.qpak", "seconds": 0.6, "times": 1}})");
    const auto start = std::chrono::steady_clock::now();
    Got stalled = Fetch(server->port(), "/packs/a.qpak");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(stalled.body, pack);
    // Slightly less than the 0.6 s stall, to leave room for timer differences. The body check
    // above shows that the transfer was finished and not cut.
    EXPECT_GE(took, std::chrono::milliseconds(550));
    // Only once: the next transfer runs through.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(server->port(), "/packs/a.qpak").body, pack);
    // Has to stay below 0.6 s, or a second stall could pass unnoticed.
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
}

TEST_F(DevServerFaults, AHangReadsTheRequestAndNeverAnswers) {
    SetFaults(dir, R"({"hang": ["b.qpak"]})");
    const auto start = std::chrono::steady_clock::now();
    // The read time-out is cut to 1 s here, as the default would hold the test for 20.
    EXPECT_FALSE(Fetch(server->port(), "/b.qpak", "", 1).answered);
    // Tells a hang from a reset: both give no answer, but a reset would return almost at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "the client gave up on its own time-out";
    EXPECT_EQ(Fetch(server->port(), "/packs/a.qpak").body, pack) << "other paths are answered meanwhile";
    // The log line names the method and path, which shows the request was read before it was left
    // hanging.
    EXPECT_NE(server->log().find("fault: hang GET /b.qpak"), std::string::npos) << server->log();
}

// The requests are counted, so their order and number matter: the first is let through by
// afterRequests, the second gets 503 as the server leaves, and the third finds nothing listening.
// One more Fetch in between would shift all of these.
TEST_F(DevServerFaults, AwayRefusesConnectionsThenComesBackOnTheSamePort) {
    SetFaults(dir, R"({"away": {"seconds": 0.8, "afterRequests": 1}})");
    EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 200);
    EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 503);
    EXPECT_FALSE(Fetch(server->port(), "/b.qpak").answered);
    // Guard deadline only; the server is back after 0.8 s.
    Got back;
    // Polls every 50 ms until a request is answered. If the deadline passes first, back keeps
    // status 0 and the check after the loop fails.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !back.answered && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        back = Fetch(server->port(), "/b.qpak");
    }
    EXPECT_EQ(back.status, 200);
    // The figure in the log is the one from the plan, so changing the seconds above means changing
    // this text too.
    EXPECT_NE(server->log().find("fault: back after 0.8 s away"), std::string::npos) << server->log();
    // Once per plan: the server stays.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 200);
}

TEST_F(DevServerFaults, ABadFaultsFileKeepsThePreviousPlan) {
    SetFaults(dir, R"({"status500": 1})");
    EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 500);
    // 2 lies outside the allowed 0 to 1, so the plan is refused. The 500 that follows comes from
    // the plan before it, still in force.
    SetFaults(dir, R"({"status500": 2})");
    EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 500);
    SetFaults(dir, "");
    EXPECT_EQ(Fetch(server->port(), "/b.qpak").status, 200);
    EXPECT_NE(server->log().find("\"status500\" must be a number from 0 to 1; keeping the previous faults"), std::string::npos)
        << server->log();
    // The center endpoint and missing files are never faulted.
    SetFaults(dir, R"({"status500": 1})");
    // With status500 at 1 each request open to faults gets 500, so the 404 here and the 200 from
    // the center show that both are left out of the draw.
    EXPECT_EQ(Fetch(server->port(), "/nothing.qpak").status, 404);
    httplib::Client client("127.0.0.1", server->port());
    auto center = client.Post("/connector/client", "func=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(center);
    EXPECT_EQ(center->status, 200);
}

}  // namespace
