#pragma once
// The configuration steps of the boot component that need no frame loop: endpoint defaults from
// the server types, the local "sdkConfig.txt", and applying the center server's answer. Main thread.
#include <optional>
#include <functional>
#include <string>

#include "client/boot/ServerType.h"


namespace kelvo {

class EnvConfig;

class BootConfig {
public:
    // Default base URL of the center server (isResServer false) or the resource server; nothing
    // for a value outside 0..3. Hosts come from the settings file.
    static std::optional<std::string> GetServerUrl(ServerType netType, bool isResServer);
    static std::optional<std::string> GetUploadUrl(ServerType netType);
    // Fills the endpoints that are still empty.
    static void FillDefaultEndpoints(EnvConfig& config, ServerType centerServerType, ServerType resServerType);

    // Applies a "sdkConfig.txt" file. Missing file: nothing happens. A path that cannot be read as
    // a file (a directory, say) logs "read sdkConfig.txt error:" + path and applies nothing. A
    // leading byte-order mark is dropped and numbers may have blanks around them, as in the other
    // text files. `outLogEnable` receives the "isDebug" value (the boot component adds or removes
    // its log window there).
    static void ReadConfig(EnvConfig& config, const std::string& desFileName,
                           const std::function<void(EnvConfig&, bool)>& outLogEnable = nullptr);

    // The body of the client-data POST: "func", "package", "v" — or, when `enableHDR` is nonzero,
    // the single field "signstr" holding the enciphered compact JSON of the same three members.
    static std::string RequestBody(const EnvConfig& config);
    // Applies an answer body (steps after the request). `enableHDRBefore` is the value the record
    // held when the request was sent. A body that is not JSON leaves the record as it was.
    static void ApplyAnswer(EnvConfig& config, const std::string& body, int enableHDRBefore);

    // The download scheduler's limit from "max_download_thread", kept until the scheduler reads it.
    static std::optional<int> maxDownloadThread();
    static void ResetAnswerSwitches();
};

}  // namespace kelvo
