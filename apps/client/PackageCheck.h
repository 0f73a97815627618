#pragma once
// Start-up check of the application package named on the command line: a directory that can be
// listed, or a zip archive whose directory reads consistently. A package that fails here would
// otherwise boot into nothing and idle for ever. Main thread, before the player starts.
#include <string>

#include "engine/core/Result.h"

namespace kelvo {

class PackageCheck {
public:
    // Whether `path` can be opened as an application package; a failure says why.
    [[nodiscard]] static engine::Result<> CanOpen(const std::string& path);
};

}  // namespace kelvo
