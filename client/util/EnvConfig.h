#pragma once
// The process-wide configuration record. The boot component publishes it (EnvConfig::Instance)
// as soon as it is created; every other subsystem reads the configuration through it. Filled from
// the boot scene's values, then "sdkConfig.txt", then the center server's answer. Main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "client/util/Settings.h"

namespace kelvo {

class EnvConfig {
public:
    // The published record; null before the boot component exists. SetInstance replaces it.
    static EnvConfig* Instance();
    static void SetInstance(std::shared_ptr<EnvConfig> config);

    bool checkVersion = false;
    bool loadResFromAssetBundle = false;
    bool loadLuaFromAssetBundle = false;
    bool enableVFS = false;
    bool loadAssetBundleFromCDN = false;
    bool initGameRes = false;
    int language = 0;
    bool isSingleLanguage = true;
    std::string centerServerUrl;
    std::string resServerUrl;
    std::string uploadUrl;
    bool isDebug = true;
    std::string version;
    std::string channel = "nosdk";
    int package = 0;
    std::string phoneModel;
    int availMem = 0;
    std::string otherParam;
    std::string extraParam;
    int enableHDR = 0;
    // Crash-report application IDs. Their built-in defaults are the settings file's
    // (crashReport.androidAppId / iosAppId) as current when the record is made; the boot scene may
    // still configure others.
    std::string buglyAndroidId = Settings::Current()->crashReport.androidAppId;
    std::string buglyIosId = Settings::Current()->crashReport.iosAppId;
    bool isOpenBugly = true;
    bool isWebGL = false;

    // "https://" on iPhone players, "http://" elsewhere.
    static std::string httpFlag();
    // resServerUrl + platform name ("Android", "iOS", "Windows", "WebGL") + "/".
    std::string cdnUrl() const;
    bool isNoSDK() const { return channel == "nosdk"; }
    // Kept for the Lua game; nothing to do on the platforms of this build.
    void EnableWebglKeyboard() {}
};

}  // namespace kelvo
