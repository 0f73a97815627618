#pragma once
namespace kelvo {

// The player's stand-in for the Java side: logs every bridge call with its arguments, answers
// the account SDK's activity methods and accepts the crash-report bridge's static calls, so both
// are visible on a desktop.
class RecordingBridge {
public:
    static void Install();
};

}  // namespace kelvo
