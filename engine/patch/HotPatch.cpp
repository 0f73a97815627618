#include "engine/patch/HotPatch.h"

#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/lua/LuaEnv.h"
#include "engine/patch/PatchCall.h"

namespace engine {
namespace {

// The replacements one patch's chunks make while they run, before the patch is accepted.
struct Staging {
    // Holds each name once, in the order names were first replaced.
    std::vector<std::pair<std::string, LuaFunction>> made;
};

// Runs as patch.replace(name, function), with the Staging passed in as its upvalue. "Shop.Buy" and
// "A.B.C" are accepted; "Buy", ".Buy" and "Shop." raise a Lua error and stage nothing.
int LuaReplace(lua_State* L) {
    auto* staging = static_cast<Staging*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    std::string_view text(name, length);
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find('.') == std::string_view::npos)
        return luaL_error(L, "patch.replace: '%s' is not a dotted method name (Class.Method)", name);
    LuaFunction fn(LuaRef(L, 2));
    for (auto& [existing, function] : staging->made) {
        if (existing == text) {
            function = std::move(fn);  // the last replacement of a name wins
            return 0;
        }
    }
    staging->made.emplace_back(std::string(text), std::move(fn));
    return 0;
}

}  // namespace

namespace detail {
void LogPatchFailure(const PatchReplacement& r, const std::string& error) {
    Log::Error("patch replacement of " + r.point().name() + " failed, running the original: " + error);
}
}  // namespace detail

HotPatch& HotPatch::Instance() {
    // Initialised once, so the hooks are in place before the first caller gets the object.
    static HotPatch& instance = [] () -> HotPatch& {
        static HotPatch platform;
        // Bound methods reach the replacements through these; the binding sits below this library.
        detail::BindingPatchHooks& hooks = detail::PatchHooks();
        hooks.function = [](const PatchReplacement& r) { return &r.function(); };
        hooks.enter = [] { HotPatch::Instance().EnterCall(); };
        hooks.leave = [] { HotPatch::Instance().LeaveCall(); };
        hooks.failed = [](const PatchReplacement& r, const std::string& error) { detail::LogPatchFailure(r, error); };
        return platform;
    }();
    return instance;
}

HotPatch::~HotPatch() {
    // The points were given bare pointers to these replacements, which are about to be freed.
    for (auto& r : m_replacements) r->point().Install(nullptr);
}

std::string HotPatch::LoadFile(const std::filesystem::path& path, std::int64_t expectedVersion) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return "patch file not found: " + path.string();
    if (!std::filesystem::is_regular_file(status)) return "patch path is not a file: " + path.string();
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read patch file " + path.string() + ": " + ec.message();
    if (size > kMaxFileSize) return "patch file too large: " + path.string();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return "cannot read patch file " + path.string();
    return LoadBytes(bytes, expectedVersion);
}

std::string HotPatch::LoadBytes(std::span<const std::uint8_t> bytes, std::int64_t expectedVersion) {
    if (!m_publicKey) return "no trusted patch key is configured";
    std::string error;
    auto patch = patchfile::Read(bytes, *m_publicKey, error);
    if (!patch) return error;
    // Validly signed, but perhaps an older patch offered as a newer one: none of it runs.
    if (static_cast<std::int64_t>(patch->version) != expectedVersion)
        return "patch signed for version " + std::to_string(patch->version) + ", expected " + std::to_string(expectedVersion);
    const std::vector<PatchChunk>* chunks = &patch->chunks;

    auto env = std::make_unique<LuaEnv>();
    env->RemoveFileSearchers();
    if (m_setup) m_setup(*env);
    Staging staging;
    lua_State* L = env->state();
    lua_newtable(L);
    lua_pushlightuserdata(L, &staging);
    lua_pushcclosure(L, &LuaReplace, 1);
    lua_setfield(L, -2, "replace");
    lua_setglobal(L, "patch");

    std::vector<LuaFunction> compiled;
    for (const PatchChunk& chunk : *chunks) {
        std::string syntax;
        LuaFunction fn = env->LoadString(chunk.source, "@" + chunk.name, &syntax);
        if (!fn) return "chunk " + chunk.name + " does not compile: " + syntax;
        compiled.push_back(std::move(fn));
    }
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        LuaResult result = compiled[i].Call();
        if (!result.ok) return "chunk " + (*chunks)[i].name + " failed: " + result.ErrorText();
    }
    // The staging area dies with this call: no chunk may add replacements once the patch is in.
    lua_getglobal(L, "patch");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "replace");
    }
    lua_pop(L, 1);

    std::vector<std::unique_ptr<PatchReplacement>> replacements;
    for (auto& [name, fn] : staging.made)
        replacements.push_back(std::make_unique<PatchReplacement>(PatchPoint::Get(name), std::move(fn)));
    Install(std::move(env), std::move(replacements));
    return {};
}

void HotPatch::Install(std::unique_ptr<LuaEnv> env, std::vector<std::unique_ptr<PatchReplacement>> replacements) {
    // Old points are cleared before new ones are set; the other way round, a name present in both
    // patches would end up with no replacement.
    for (auto& r : m_replacements) r->point().Install(nullptr);
    for (auto& r : replacements) r->point().Install(r.get());
    // Replacements hold references into their environment: they go before it.
    if (m_callDepth > 0) {
        // A running call may be inside one of these functions, so they are kept until LeaveCall
        // brings the depth to zero.
        for (auto& r : m_replacements) m_retiredReplacements.push_back(std::move(r));
        if (m_env) m_retiredEnvs.push_back(std::move(m_env));
    }
    m_replacements = std::move(replacements);
    m_env = std::move(env);
    // Bound calls skip their point entirely while nothing is replaced.
    detail::bindingPatchesInstalled.store(!m_replacements.empty(), std::memory_order_release);
}

void HotPatch::Unload() {
    Install(nullptr, {});
}

void HotPatch::LeaveCall() {
    // With two nested calls the depth goes 2, 1, 0 and only the last step frees, replacements
    // before their environments.
    if (--m_callDepth == 0 && (!m_retiredReplacements.empty() || !m_retiredEnvs.empty())) {
        m_retiredReplacements.clear();
        m_retiredEnvs.clear();
    }
}

std::vector<std::string> HotPatch::ReplacedNames() const {
    std::vector<std::string> names;
    for (const auto& r : m_replacements) names.push_back(r->point().name());
    return names;
}

}  // namespace engine
