// The client's wiring of the hot update's display: a checked start's window hook makes the demo's
// update window under ShowArea, the window becomes the state machine's listener and shows what the
// update tells it, the update's boxes are the pooled dialog over it, and the window's going clears
// the listener.
#include "client/boot/ClientWiring.h"
#include "client/download/IUpdateMessageBox.h"
#include "client/update/VersionManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "tests/client/updateui/UpdateWindowFixture.h"

namespace kelvo::test {
namespace {

class UpdateWindowWiring : public UpdateWindowTest {
protected:
    UpdateWindowWiring() {
        WriteUiPack();
        WriteBackgroundPack();
        BuildRoot();
        ClientWiring::Install();
        // The state machine on "GameManager", kept from running its check: only its display
        // forwarding is used here.
        auto* host = engine::SceneObject::Create("GameManager");
        manager = host->AddComponent<VersionManager>();
        manager->SetEnabled(false);
    }
    ~UpdateWindowWiring() override {
        VersionManager::hooks = {};
        kelvo::IUpdateMessageBox::Install(nullptr);
    }
    VersionManager* manager = nullptr;
};

TEST_F(UpdateWindowWiring, TheWindowHookShowsTheWindowWhichListensToTheUpdateAndItsBoxes) {
    ASSERT_TRUE(VersionManager::hooks.showUpdateWindow);
    engine::SceneObject* window = VersionManager::hooks.showUpdateWindow();
    ASSERT_TRUE(window);
    manager->rootObj = engine::Ref<engine::SceneObject>(window);
    EXPECT_EQ(window->parent(), engine::SceneObject::Find(UpdateWindow::ParentPath));
    player.Frame();
    UpdateWindow* view = window->GetComponent<UpdateWindow>();
    ASSERT_TRUE(view);
    ASSERT_EQ(manager->listener, static_cast<IUpdater*>(view)) << "the window registers through the wired slot";

    manager->OnProgress(0.5f);
    manager->OnVersion("6");
    manager->OnMessage("Downloading 2.5KB/5.0KB");
    EXPECT_FLOAT_EQ(view->progressBar->sceneObject()->GetComponent<engine::UiRect>()->size().x, 633.0f);
    EXPECT_EQ(view->version->text(), "APP: 4.0    RES: 6");
    EXPECT_EQ(view->progressText->text(), "Downloading 2.5KB/5.0KB");

    // The confirmation goes through the wired box: the pooled dialog, answered by its OK button.
    std::optional<kelvo::MessageBoxAnswer> answer;
    kelvo::IUpdateMessageBox::Current().Show({"Update", "An update of 5.00KB is ready.", "OK", "Quit"},
                                             [&](kelvo::MessageBoxAnswer a) { answer = a; });
    player.Frame();
    ASSERT_EQ(MessageBox::_showed.size(), 1u);
    std::shared_ptr<MessageBox> box = MessageBox::_showed.front();
    ASSERT_TRUE(box->visible());
    EXPECT_EQ(box->title(), "Update");
    ASSERT_TRUE(box->okButton());
    Tap(Centre(box->okButton()->sceneObject()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, kelvo::MessageBoxAnswer::Ok);

    engine::Object::DestroyImmediate(window);
    EXPECT_EQ(manager->listener, nullptr) << "a window that goes stops listening";
}

}  // namespace
}  // namespace kelvo::test
