#pragma once
// The hot-patch platform: loads a signed script patch whose Lua code replaces bodies of framework
// methods (`patch.replace("Versions.CheckDownFileError", function(...) ... end)`), and runs those
// replacements when the patched code asks its PatchPoint.
//
// A patch is all or nothing: its signature is checked against the trusted public key before any of
// it runs, every chunk is compiled before the first one runs, and the replacements a patch makes are
// installed only once all of its chunks ran without error; until then the previous patch (if any)
// stays as it was. The patch code runs in an environment of its own, which the host can equip
// (framework bindings) through the environment setup callback.
//
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/lua/LuaFunction.h"
#include "engine/patch/PatchFile.h"
#include "engine/patch/PatchPoint.h"

namespace engine {

class LuaEnv;

// One loaded replacement; owned by the platform, pointed to by its PatchPoint.
class PatchReplacement {
public:
    PatchReplacement(PatchPoint& point, LuaFunction function) : m_point(&point), m_function(std::move(function)) {}
    PatchPoint& point() const { return *m_point; }
    const LuaFunction& function() const { return m_function; }

private:
    PatchPoint* m_point;
    LuaFunction m_function;
};

class HotPatch {
public:
    using EnvironmentSetup = std::function<void(LuaEnv&)>;

    static HotPatch& Instance();

    // The key patches must be signed with; without one every patch is refused.
    void SetPublicKey(std::optional<patchfile::PublicKey> key) { m_publicKey = key; }
    // Called on every fresh patch environment before the patch's chunks run.
    void SetEnvironmentSetup(EnvironmentSetup setup) { m_setup = std::move(setup); }

    // Patch files are a few scripts; a larger file is refused unread.
    static constexpr std::uintmax_t kMaxFileSize = 64u << 20;

    // Loads a patch file or its bytes, which must be signed for patch version `expectedVersion`
    // (the version the caller's records say it is, e.g. the server's announced "dll"). Returns the
    // reason when the patch was refused (nothing of it runs or is installed then), or an empty text
    // once its replacements are installed in place of the previous patch's.
    std::string LoadFile(const std::filesystem::path& path, std::int64_t expectedVersion);
    std::string LoadBytes(std::span<const std::uint8_t> bytes, std::int64_t expectedVersion);
    // Removes every replacement; the patched methods run their own bodies again.
    void Unload();

    bool IsLoaded() const { return m_env != nullptr; }
    // Names of the installed replacements, in the order the patch made them.
    std::vector<std::string> ReplacedNames() const;
    // The environment of the loaded patch, or null.
    LuaEnv* env() const { return m_env.get(); }

    // Bookkeeping of calls in progress: a patch unloaded (or replaced) from inside one of its own
    // replacements keeps its environment until the outermost call returns.
    void EnterCall() { ++m_callDepth; }
    void LeaveCall();

    ~HotPatch();

private:
    HotPatch() = default;
    void Install(std::unique_ptr<LuaEnv> env, std::vector<std::unique_ptr<PatchReplacement>> replacements);

    std::optional<patchfile::PublicKey> m_publicKey;
    EnvironmentSetup m_setup;
    std::unique_ptr<LuaEnv> m_env;
    std::vector<std::unique_ptr<PatchReplacement>> m_replacements;
    // What an unload during a running replacement could not free yet.
    std::vector<std::unique_ptr<LuaEnv>> m_retiredEnvs;
    std::vector<std::unique_ptr<PatchReplacement>> m_retiredReplacements;
    int m_callDepth = 0;
};

}  // namespace engine
