#pragma once
// Running a loaded replacement in place of a method body. Patchable code reads:
//
//     static engine::PatchPoint kCheckDownFileError{"Versions.CheckDownFileError"};
//     ...
//     if (auto* r = kCheckDownFileError.replacement()) [[unlikely]]
//         if (auto result = engine::RunPatched<std::string>(*r, errorText)) return *result;
//     // own body
//
// Arguments and results are converted by the Lua binding's conversions. A replacement that raises,
// or whose result does not convert to R, is logged with its Lua traceback and the call falls back
// to the method's own body (the helpers return nothing / false).
#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/LuaEnv.h"
#include "engine/patch/HotPatch.h"

namespace engine {
namespace detail {
void LogPatchFailure(const PatchReplacement& r, const std::string& error);

struct PatchCallScope {
    PatchCallScope() { HotPatch::Instance().EnterCall(); }
    ~PatchCallScope() { HotPatch::Instance().LeaveCall(); }
    PatchCallScope(const PatchCallScope&) = delete;
    PatchCallScope& operator=(const PatchCallScope&) = delete;
};
}  // namespace detail

template <class R, class... A>
std::optional<R> RunPatched(const PatchReplacement& r, const A&... args) {
    detail::PatchCallScope scope;
    try {
        return r.function().template Invoke<R>(args...);
    } catch (const LuaException& e) {
        detail::LogPatchFailure(r, std::string(e.what()) + "\n" + e.traceback());
    } catch (const std::exception& e) {
        detail::LogPatchFailure(r, e.what());
    }
    return std::nullopt;
}

// For methods without a result: true when the replacement ran to its end.
template <class... A>
bool RunPatchedVoid(const PatchReplacement& r, const A&... args) {
    detail::PatchCallScope scope;
    LuaResult result = r.function().Call(args...);
    if (!result.ok) detail::LogPatchFailure(r, result.ErrorText());
    return result.ok;
}

}  // namespace engine
