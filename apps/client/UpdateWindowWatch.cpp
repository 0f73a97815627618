/*
 * Polls the update window once per render phase and logs only what differs from the last thing it
 * logged. The constructor registers Step with the player and the destructor removes it, so the
 * captured pointer is not called after this object is gone. Step handles a vanished window first,
 * then a new one, then compares the controls with the remembered values, which a new window
 * resets.
 */
#include "apps/client/UpdateWindowWatch.h"

#include <cmath>

#include "client/updateui/UpdateWindow.h"
#include "client/update/VersionManager.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

namespace kelvo {

UpdateWindowWatch::UpdateWindowWatch(engine::Player& player) : m_player(player) {
    m_system = player.AddSystem(engine::Phase::Render, [this] { Step(); });
}

UpdateWindowWatch::~UpdateWindowWatch() { m_player.RemoveSystem(m_system); }

void UpdateWindowWatch::Step() {
    VersionManager* manager = VersionManager::Instance();
    engine::SceneObject* window = m_window.get();
    // A null window alone could also mean that none has appeared yet; m_seen tells the two apart
    // and, once cleared, keeps the line from repeating.
    if (!window && m_seen) {
        m_seen = false;
        engine::Log::Info("update window: closed");
    }
    if (!window && manager && (window = manager->rootObj.get())) {
        m_window = engine::Ref<engine::SceneObject>(window);
        m_seen = true;
        m_listening = false;
        m_status.clear();
        m_version.clear();
        // No empty bar rounds to -1, so a new window logs its bar even at 0%.
        m_percent = -1;
        engine::Log::Info("update window: shown under " + std::string(UpdateWindow::ParentPath) + "/" + window->name());
    }
    if (!window) return;
    UpdateWindow* view = window->GetComponent<UpdateWindow>();
    if (!view) return;
    if (!m_listening && manager && manager->listener == view) {
        m_listening = true;
        engine::Log::Info("update window: listening to the update");
    }
    if (engine::Text* t = view->progressText.get(); t && t->text() != m_status) {
        m_status = t->text();
        engine::Log::Info("update window: status \"" + m_status + "\"");
    }
    if (engine::Image* bar = view->progressBar.get())
        if (engine::UiRect* rect = bar->sceneObject()->GetComponent<engine::UiRect>()) {
            // Rounding keeps small movements quiet: 50.1% and 50.4% of the full width both count
            // as 50.
            const int percent = static_cast<int>(std::lround(rect->rect().width / UpdateWindow::ProgressWidth * 100));
            if (percent != m_percent) {
                m_percent = percent;
                engine::Log::Info("update window: progress bar " + std::to_string(percent) + "%");
            }
        }
    if (engine::Text* t = view->version.get(); t && t->text() != m_version) {
        m_version = t->text();
        engine::Log::Info("update window: version label \"" + m_version + "\"");
    }
}

}  // namespace kelvo
