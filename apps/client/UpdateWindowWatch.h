#pragma once
// Logs what the update window shows, so a script or a test reading kelvo-client's log sees the
// window a person would: when it appears under ShowArea, when it starts listening to the update,
// every change of its status line, progress bar (in whole percent of the bar's full width) and
// version label, and when it goes. It reads the window's controls after the routines of each frame,
// so what it logs is what that frame draws.
//
// Threads: main thread, as a player system. Lifetime: made after the player, destroyed before it.
#include <string>

#include "engine/core/Object.h"

namespace engine {
class Player;
class SceneObject;
}  // namespace engine

namespace kelvo {

class UpdateWindowWatch {
public:
    explicit UpdateWindowWatch(engine::Player& player);
    ~UpdateWindowWatch();
    UpdateWindowWatch(const UpdateWindowWatch&) = delete;
    UpdateWindowWatch& operator=(const UpdateWindowWatch&) = delete;

private:
    void Step();

    engine::Player& m_player;
    int m_system = 0;
    engine::Ref<engine::SceneObject> m_window;
    bool m_seen = false, m_listening = false;
    std::string m_status, m_version;
    int m_percent = -1;
};

}  // namespace kelvo
