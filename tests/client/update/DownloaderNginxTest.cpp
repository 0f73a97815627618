// The scheduler against a real nginx: 200 packs, one of them replaced on disk by wrong bytes of
// the same length while the download runs. The wrong pack is never adopted; after the player's
// OK (with the right bytes back on the server) everything is in place and the completion fires once.
#include <filesystem>

#include "tests/client/update/DownloadTestSupport.h"
#include "tests/support/NginxServer.h"

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Received on the main thread, and on the transfer thread (written there, checked by the CRC kept
// while writing) as kelvo-client receives them.
class SchedulerOnNginx : public DownloadFixture, public ::testing::WithParamInterface<bool> {
protected:
    SchedulerOnNginx() : DownloadFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Threads, SchedulerOnNginx, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "TransferThread" : "MainThread"; });

TEST_P(SchedulerOnNginx, TwoHundredPacksWithOneCorruptedHalfway) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed (./kelvo setup installs it)";
    TempDir root;
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.running()) << nginx.error();

    constexpr int kPacks = 200;
    auto name = [](int i) { return "packs/p" + std::to_string(i) + ".qpak"; };
    std::vector<std::string> contents;
    for (int i = 0; i < kPacks; ++i) {
        contents.push_back(Pattern(8000 + 97 * static_cast<size_t>(i), 300 + i));
        root.Write(name(i), contents.back());
        downloader->AddDownload(nginx.BaseUrl() + "/packs/p" + std::to_string(i) + ".qpak", name(i), Save(name(i)), Crc(contents.back()),
                                static_cast<int64_t>(contents.back().size()));
    }
    log.Expect("download retryTime");
    log.Expect(", size:");
    downloader->StartDownload();

    constexpr int kCorrupt = kPacks - 1;
    ASSERT_TRUE(RunUntil([&] { return downloader->finishedCount() >= kPacks / 2; }));
    std::string wrong = contents[kCorrupt];
    for (auto& c : wrong) c = static_cast<char>(c ^ 0x33);
    root.Write(name(kCorrupt), wrong);

    ASSERT_TRUE(RunUntil([&] { return !box->pending.empty(); })) << log.Dump();
    EXPECT_EQ(downloader->finishedCount(), kPacks - 1);
    EXPECT_FALSE(Exists(Save(name(kCorrupt))));
    EXPECT_FALSE(Versions::IsDownloaded(name(kCorrupt)));
    EXPECT_EQ(log.Count("download retryTime 4 , error: 下载的" + name(kCorrupt) + "文件哈希异常:"), 1) << log.Dump();
    EXPECT_EQ(finishedCalls, 0);

    root.Write(name(kCorrupt), contents[kCorrupt]);
    box->Answer(MessageBoxAnswer::Ok);
    ASSERT_TRUE(RunUntil([&] { return finishedCalls > 0; }));
    player.Frames(10);
    EXPECT_EQ(finishedCalls, 1);
    for (int i = 0; i < kPacks; ++i) {
        ASSERT_EQ(TempDir::Read(Save(name(i))), contents[i]) << name(i);
        EXPECT_EQ(Versions::GetDownloadedHash(name(i)), Crc(contents[i]));
    }
    EXPECT_EQ(downloader->GetDownloadSize(), downloader->size);
}

}  // namespace
