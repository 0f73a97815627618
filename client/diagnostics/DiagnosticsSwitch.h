#pragma once
// Whether the diagnostics are shown: the log window, the Lua message list and the frame-rate label.
// On in test builds (configured with -DKELVO_TEST_BUILD=ON) and off otherwise; a desktop run turns
// it on with `kelvo-client --debug-ui`. Off, the diagnostics still collect what they collect (the
// log window's entries, the message list) and draw nothing. Main thread.
namespace kelvo {

class DiagnosticsSwitch {
public:
    static bool shown() { return s_shown; }
    static void SetShown(bool shown) { s_shown = shown; }
    // The build's own setting, for tests that changed it.
    static bool testBuild();

private:
    static bool s_shown;
};

}  // namespace kelvo
