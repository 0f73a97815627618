#pragma once
// The build command: packs, manifests, version files, the extra packs and, on request, the packed
// resource store, from a source tree and a layout file. Single-threaded.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace content {

struct BuildOptions {
    std::string source;
    std::string layout;
    std::string out;
    bool packedStore = false;
    std::optional<int32_t> version;  // replaces the layout's "res"
    // Further version keys set over the layout's (keeping a key's place, else added at the end);
    // applied after `version`.
    std::vector<std::pair<std::string, int32_t>> versionKeys;
};

// Writes everything under options.out and a JSON summary of the written files to `out`. Returns
// the exit code (0 on success); failures are explained on `err`.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace content
