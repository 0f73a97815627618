#pragma once
// The publish command: one content version as a content server serves it, built from a source tree
// and its layout file, moved into the server's folder so that a client reading it meanwhile never
// sees a "version" whose files are not all in place; and what changed against an earlier version.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace content {

struct PublishOptions {
    std::string source;
    std::string layout;  // default: source + "/layout.json"
    std::string out;     // the content server's folder
    int32_t res = 0;
    std::optional<int32_t> dll;
    std::optional<int32_t> apk;  // written as "apk" + the layout's apkFlag
    std::optional<std::string> previous;
    std::optional<std::string> patchSource;  // Lua sources of the script patch
    std::optional<std::string> patchKey;     // its private signing key
};

// Publishes and prints one JSON document (the version written, the files, the changes against
// `previous`). Returns the exit code; failures are explained on `err` and leave the files already
// in `out` as they were.
int RunPublish(const PublishOptions& options, std::ostream& out, std::ostream& err);

}  // namespace content
