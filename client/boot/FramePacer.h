#pragma once
// Whether the player's next frame must wait for its place at 60 per second, or may follow at once.
//
// Until the game's Lua environment is loaded, start-up frames run back to back while nothing is in
// flight: the boot and the update's stages spend most of their frames waiting one frame for the
// next step, and pacing those frames would only add 16.7 ms each. Frames keep the real pace as
// soon as something waits on the outside world or on time, because rules that count frames must
// then still see real time between them (the scheduler restarts transfers after 250 frames
// without progress; the network monitor samples every half second):
//   - a network transfer is in flight (engine::WebRequest::NetworkTransfersInFlight),
//   - a message box is open (a person has to read it) - unless the answerer of kelvo-client's
//     --answer presses every open box at its next frames without a delay: nobody reads those, and
//     the frame after such a box appeared comes at once,
//   - the resource or patch scheduler ("Downloader", "dllDownloader") is running,
//   - a routine waits in WaitForSeconds or WaitForSecondsRealtime.
// Once the Lua game runs (XLuaManager::isLoad), every frame is paced.
//
// Threads: main thread, between frames.
class MessageBoxAutoAnswer;

namespace kelvo {

class FramePacer {
public:
    // The answerer whose boxes need no reader, or null; it must outlive the setting.
    static void SetAnswerer(const MessageBoxAutoAnswer* answerer);
    // True when the next frame must wait for its time.
    static bool Paced();
    // Why: the first of the reasons above that holds, or null when frames may run unpaced.
    static const char* Reason();
    // The resource scheduler ("Downloader") is running: the frames a hot update's transfers share.
    static bool Downloading();
};

}  // namespace kelvo
