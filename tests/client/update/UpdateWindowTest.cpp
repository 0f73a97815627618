// The update window built from the demo's own templates: creation under ShowArea with the fit
// factor, listener registration, the background from the extra pack, the display operations, the
// "logo" switch in otherParam, the missing-template paths and the clean-up at destruction.
#include <cmath>
#include <limits>

#include "client/assets/BundleRequest.h"
#include "client/ui/ImageEx.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "tests/client/update/UpdateWindowFixture.h"

namespace kelvo::test {
namespace {

UpdateWindow* WindowOf(engine::SceneObject* o) { return o ? o->GetComponent<UpdateWindow>() : nullptr; }

TEST_F(UpdateWindowTest, ShowsUnderShowAreaScaledToTheScreenAndRegistersAsTheListener) {
    engine::Screen::SetSize(1920, 1080);
    engine::SceneObject* window = ShowWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->parent(), engine::SceneObject::Find("UIRoot/RootCanvas/ShowArea"));
    // 1080 high: min(1080, 810) / 720.
    engine::SceneObject* bg = window->FindChild("bg");
    EXPECT_FLOAT_EQ(bg->localScale.x, 1.125f);
    EXPECT_FLOAT_EQ(bg->localScale.y, 1.125f);
    EXPECT_FLOAT_EQ(bg->localScale.z, 1.0f);
    UpdateWindow* w = WindowOf(window);
    ASSERT_TRUE(w);
    EXPECT_EQ(listener, static_cast<IUpdater*>(w));
    // The picture of the extra pack, 1280 x 720, is on the background (the template's extended
    // image); the bar starts empty.
    ASSERT_TRUE(w->bg && w->bg->sprite());
    EXPECT_TRUE(dynamic_cast<kelvo::ImageEx*>(w->bg.get()));
    EXPECT_EQ(w->bg->sprite()->texture()->width(), 1280);
    ASSERT_TRUE(w->request);
    EXPECT_EQ(w->progressBar->sceneObject()->GetComponent<engine::UiRect>()->size().x, 0.0f);
}

TEST_F(UpdateWindowTest, ProgressBarIs1266WideAtFullAnd16High) {
    UpdateWindow* w = WindowOf(ShowWindow());
    ASSERT_TRUE(w && w->progressBar);
    engine::UiRect* bar = w->progressBar->sceneObject()->GetComponent<engine::UiRect>();
    const struct {
        float progress, width;
    } cases[] = {{0, 0}, {0.5f, 633}, {1, 1266}, {2, 1266}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        w->OnProgress(c.progress);
        EXPECT_FLOAT_EQ(bar->size().x, c.width) << c.progress;
        EXPECT_FLOAT_EQ(bar->size().y, 16.0f) << c.progress;
    }
}

TEST_F(UpdateWindowTest, VersionLabelAndStatusLine) {
    UpdateWindow* w = WindowOf(ShowWindow());
    ASSERT_TRUE(w && w->version && w->progressText);
    // Through the interface the state machine holds.
    IUpdater* u = listener;
    ASSERT_TRUE(u);
    u->OnVersion("42");
    EXPECT_EQ(w->version->text(), "APP: 4.0    RES: 42");
    u->OnMessage("正在下载 1.50MB / 3.00MB（1.00MB/s）");
    EXPECT_EQ(w->progressText->text(), "正在下载 1.50MB / 3.00MB（1.00MB/s）");
}

TEST_F(UpdateWindowTest, LogoFollowsTheLogoKeyOfOtherParam) {
    const struct {
        const char* otherParam;
        bool startsActive;
        bool endsActive;
    } cases[] = {
        {R"({"channel":"demo","logo":false})", true, false},  // false then a closing brace hides it
        {R"({"logo":true,"channel":"demo"})", false, true},   // true then a comma shows it
        {R"({"logo":1})", true, true},                        // any other value leaves it alone
        {R"({"logo":1})", false, false},
        {"", false, false},
        {R"({"logo":false)", true, true},  // no comma or brace after the word: no match
    };
    WriteUiPack();
    WriteBackgroundPack();
    BuildRoot();
    for (const auto& c : cases) {
        EnvConfig::Instance()->otherParam = c.otherParam;
        engine::SceneObject* window = UpdateWindow::Show();
        ASSERT_TRUE(window);
        window->FindChild("logo")->SetActive(c.startsActive);
        player.Frame();  // Start
        EXPECT_EQ(window->FindChild("logo")->activeSelf(), c.endsActive) << c.otherParam;
        engine::Object::DestroyImmediate(window);
    }
}

TEST_F(UpdateWindowTest, MissingTemplateIsLoggedAndTheUpdateGoesOnWithoutAWindow) {
    log.Expect("没有找到UpdateWindow预设");
    log.Expect("未找到path文件");
    log.Expect("asset request error: assets/ui/kasto/update/updatewindow.kasto");
    WriteUiPack(/*window=*/false);
    BuildRoot();
    EXPECT_EQ(UpdateWindow::Show(), nullptr);
    EXPECT_EQ(log.Count("没有找到UpdateWindow预设", engine::LogType::Error), 1);
    EXPECT_TRUE(log.Contains(std::string("未找到path文件: ") + UpdateWindow::TemplatePath));
    player.Frame();
    EXPECT_EQ(listener, nullptr);
    // The update's next question still reaches the player as a real box, and its answer comes back.
    MessageBoxUpdateAdapter adapter;
    int answers = 0;
    adapter.Show({"更新提示", "下载失败，请检查网络后重试。", "重试", "退出"}, [&](MessageBoxAnswer a) {
        EXPECT_EQ(a, MessageBoxAnswer::Ok);
        ++answers;
    });
    ASSERT_EQ(MessageBox::_showed.size(), 1u);
    Tap(Centre(MessageBox::_showed[0]->okButton()->sceneObject()));
    EXPECT_EQ(answers, 1);
}

TEST_F(UpdateWindowTest, MissingBackgroundPackLeavesTheTemplateBackground) {
    log.Expect("ui_dl_bg_01");  // the pack request's own failure line
    WriteUiPack();
    BuildRoot();
    UpdateWindow* w = WindowOf(UpdateWindow::Show());
    player.Frame();
    ASSERT_TRUE(w && w->bg);
    EXPECT_EQ(w->bg->sprite(), nullptr);
    EXPECT_TRUE(log.Contains("UpdateWindow: no background picture ui_dl_bg_01 in the pack extra/7/ui_dl_bg_01.jpg"));
    w->OnVersion("5");  // the window still works
    EXPECT_EQ(w->version->text(), "APP: 4.0    RES: 5");
}

TEST_F(UpdateWindowTest, DestroyedWindowLeavesTheListenerSlotAndUnloadsItsBackgroundAtOnce) {
    engine::SceneObject* window = ShowWindow();
    ASSERT_TRUE(WindowOf(window));
    ASSERT_TRUE(Assets::_bundles.count("extra/7/ui_dl_bg_01.jpg.qpak"));
    engine::Object::DestroyImmediate(window);
    EXPECT_EQ(listener, nullptr);
    EXPECT_FALSE(Assets::_bundles.count("extra/7/ui_dl_bg_01.jpg.qpak"));

    // A window destroyed after another took the slot leaves the newer one registered.
    engine::SceneObject* first = UpdateWindow::Show();
    engine::SceneObject* second = UpdateWindow::Show();
    player.Frame();
    EXPECT_EQ(listener, static_cast<IUpdater*>(WindowOf(second)));
    engine::Object::DestroyImmediate(first);
    EXPECT_EQ(listener, static_cast<IUpdater*>(WindowOf(second)));
}

}  // namespace
}  // namespace kelvo::test
