#pragma once
// Names the platform the client runs on, from the device profile the player started with.
#include <string>

namespace kelvo {

class PlatformUtility {
public:
    // "Android", "iOS", "Windows", "WebGL", or null for any other platform. Computed once.
    static const std::string* PlatformName();
    // Computes the name afresh (null for an unnamed platform).
    static const std::string* GetPlatformName();
    static bool IsAndroid();
    static bool IsIPhone();
    static bool IsEditor();
    // Desktop standalone players (Windows or macOS).
    static bool IsWindows();
    // Forgets the name computed once (tests switch profiles).
    static void ResetForTests();
};

}  // namespace kelvo
