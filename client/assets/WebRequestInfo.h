#pragma once
// One transfer of a deferred pack, shared by every remote-pack fetch of that pack: the fetch that
// claims it first (IsStart) drives it, the others only wait until it is over. Kept by the
// deferred-download manager from LoadOut until the transfer is finished (LaterUpdateManager).
//
// Main thread only. Ownership: std::shared_ptr, held by the manager's table of running transfers
// and by the fetches; the paths are cleared once the transfer is finished.
#include <cstdint>
#include <memory>
#include <string>

#include "client/assets/WebRequestStream.h"

namespace kelvo {

class WebRequestInfo {
public:
    std::string filePath;      // the pack name
    std::string tempFilePath;  // updatePath + pack name + hash (".tmp" when there is no hash)
    std::shared_ptr<WebRequestStream> request;
    int64_t len = 0;
    std::string hash;
    bool IsStart = false;  // an owner has claimed the transfer
    bool IsOver = false;   // finished: moved into place and recorded, or failed
    bool IsError = false;  // finished with an error
    // Why it failed: the transfer's error text, or the verification's failure text.
    std::string error;
};

}  // namespace kelvo
