#pragma once
// What the localisation classes need of the Lua host: the bytes of a Lua module as the script
// loader hands them out, and a call of a Lua function by dotted name. The Lua host implements this
// and installs itself with LanguageMgr::SetScriptHost; until then the language configuration, the
// font mapping and the text tables read as missing and Lua is not told about language changes.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvo {

class ILanguageScriptHost {
public:
    using Arg = std::variant<bool, int64_t, double, std::string>;

    virtual ~ILanguageScriptHost() = default;

    // The module's bytes exactly as the script loader returns them for `dottedName` (so the
    // language-specific copy of a "Config." module when the language configuration lists one);
    // nullopt when the loader finds nothing. The loader logs its own failures.
    virtual std::optional<std::string> LoadModuleText(const std::string& dottedName) = 0;

    // Calls the Lua function named `dottedName` ("Table.Function" or a global) with `args`.
    // A Lua error may propagate as an exception of the host; callers here do not catch it.
    virtual void CallFunction(const std::string& dottedName, const std::vector<Arg>& args) = 0;
};

}  // namespace kelvo
