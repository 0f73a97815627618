// A download that fails for good asks the player through a real dialog once the pooled box backs
// the update's box seam: the demo's texts on the demo's box, answered by a touch on No, which
// closes the boxes and restarts the update check.
#include "client/i18n/Localization.h"
#include "client/download/Download.h"
#include "client/download/Downloader.h"
#include "client/update/VersionManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "tests/client/updateui/UpdateWindowFixture.h"
#include "tests/support/HttpTestServer.h"

namespace kelvo::test {
namespace {

class UpdateBoxDownloadTest : public UpdateWindowTest {
protected:
    void SetUp() override {
        WriteUiPack();
        BuildRoot();
        Versions::SetPaths(dir.str() + "base/", dir.str() + "update/");
        std::filesystem::create_directories(dir / "update");
        Localization::Set("lang", ReadBytes(SourceDir().string() + "/demo/content/Lua/Config/lang.txt"));
        MessageBoxUpdateAdapter::Install();
        Download::startUpdate = [this] { ++startUpdates; };
        Download::failureTexts = &VersionManager::DownloadFailedTexts;
    }
    void TearDown() override {
        IUpdateMessageBox::Install(nullptr);
        Download::startUpdate = nullptr;
        Download::failureTexts = nullptr;
        Localization::Reset();
    }
    HttpTestServer server;
    int startUpdates = 0;
};

TEST_F(UpdateBoxDownloadTest, AFailedDownloadShowsTheRealBoxAndNoRestartsTheCheck) {
    log.Expect("download retryTime");
    log.Expect("404");
    auto* downloader = engine::SceneObject::Create("Downloader")->AddComponent<Downloader>();
    downloader->checkTime = 1 << 30;
    downloader->AddDownload(server.Url("/missing.qpak"), "missing.qpak", dir.str() + "update/missing.qpak", "00000000", 10);
    downloader->StartDownload();
    ASSERT_TRUE(player.Until([] { return !MessageBox::_showed.empty(); }, 30.0)) << log.Dump();
    auto box = MessageBox::_showed[0];
    ASSERT_TRUE(box->dialog());
    auto text = [&](const char* path) { return box->dialog()->FindChild(path)->GetComponent<engine::Text>()->text(); };
    EXPECT_EQ(text("bg/titleTxt"), "Update");
    EXPECT_EQ(text("bg/panelList/content"), "A download failed. Check your network and try again.");
    EXPECT_EQ(text("bg/panelList/okBtn/Text"), "Retry");
    EXPECT_EQ(text("bg/panelList/cancelBtn/Text"), "Quit");
    player.Frame();
    Tap(Centre(box->cancelButton()->sceneObject()));
    EXPECT_EQ(startUpdates, 1);
    EXPECT_FALSE(box->visible());
    EXPECT_TRUE(MessageBox::_showed.empty());
}

}  // namespace
}  // namespace kelvo::test
