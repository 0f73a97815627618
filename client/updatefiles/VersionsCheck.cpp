// The verification of a finished download. In a file of its own: it is the one part of Versions
// that a script patch may replace, and tools that read the update's files need not link the
// hot-patch platform.
#include "client/updatefiles/UpdateStore.h"
#include "client/updatefiles/Versions.h"
#include "engine/core/Player.h"
#include "engine/patch/PatchCall.h"

namespace kelvo {

engine::PatchPoint kCheckDownFileErrorPoint{"Versions.CheckDownFileError"};

engine::Result<> Versions::CheckDownFileError(const std::string& tempPath, const std::string& fileName,
                                              const std::string& hash, int64_t len, bool isApk, bool isDll) {
    // Lua runs on the main thread only; the download task verifies on the main thread whenever a
    // replacement is loaded, so a worker never reaches it.
    if (auto* r = kCheckDownFileErrorPoint.replacement()) [[unlikely]]
        if (engine::Player::IsMainThread())
            // The replacement answers as Lua can: nil when the file passes, else the failure text.
            if (auto verdict = engine::RunPatched<std::optional<std::string>>(*r, tempPath, fileName, hash, len, isApk, isDll))
                return *verdict ? engine::Result<>(engine::Fail(**verdict)) : engine::Ok();
    return store().verifier().Check(tempPath, fileName, hash, len, isApk, isDll);
}

}  // namespace kelvo
