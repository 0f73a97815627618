/*
 * Answers whether something currently calls for frame pacing by checking live state at each call.
 * Reason returns the text of the first cause that holds, or null for none, and Paced only tests
 * that result.
 */
#include "client/boot/FramePacer.h"

#include "client/luahost/XLuaManager.h"
#include "client/update/Downloader.h"
#include "client/update/MessageBox.h"
#include "client/update/MessageBoxAutoAnswer.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/http/WebRequest.h"

namespace kelvo {
namespace {

// Borrowed, not owned: it has to be replaced or set to null before the object it points to is
// destroyed.
const MessageBoxAutoAnswer* g_answerer = nullptr;

// A missing object, a missing component and a scheduler not yet started all count as not running.
bool SchedulerRunning(const char* objectName) {
    engine::SceneObject* object = engine::SceneObject::Find(objectName);
    Downloader* scheduler = object ? object->GetComponent<Downloader>() : nullptr;
    return scheduler && scheduler->started();
}

}  // namespace

void FramePacer::SetAnswerer(const MessageBoxAutoAnswer* answerer) { g_answerer = answerer; }

const char* FramePacer::Reason() {
    if (XLuaManager::isLoad) return "the game runs";
    if (engine::WebRequest::NetworkTransfersInFlight() > 0) return "a network transfer is in flight";
    for (const auto& box : MessageBox::_showed)
        if (box && box->visible()) {
            if (!g_answerer || !g_answerer->AnswersEveryOpenBoxAtOnce()) return "a message box is open";
            // One visible box settles the question, as the answerer speaks for all open boxes; the
            // later causes are still checked.
            break;
        }
    if (SchedulerRunning("Downloader") || SchedulerRunning("dllDownloader")) return "a download is running";
    if (engine::Player* player = engine::Player::TryCurrent(); player && player->RoutinesWaitOnTime())
        return "a routine waits on time";
    return nullptr;
}

bool FramePacer::Paced() { return Reason() != nullptr; }

bool FramePacer::Downloading() { return SchedulerRunning("Downloader"); }

}  // namespace kelvo
