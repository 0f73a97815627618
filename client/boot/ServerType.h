#pragma once
// Which servers a build talks to. The member names are the system's own; the names a boot
// configuration may give instead of the number are those same texts, kept here once.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

enum class ServerType : int32_t {
    内网 = 0,        // intranet development servers
    内网正式 = 1,    // intranet release servers
    外网测试 = 2,    // external test servers
    外网正式 = 3,    // external production servers
};

// The members' names, indexed by their value.
inline constexpr std::array<std::string_view, 4> kServerTypeNames = {"内网", "内网正式", "外网测试", "外网正式"};

// The server type a name stands for; nothing for any other text.
constexpr std::optional<ServerType> ServerTypeFromName(std::string_view name) {
    for (size_t i = 0; i < kServerTypeNames.size(); ++i)
        if (kServerTypeNames[i] == name) return static_cast<ServerType>(i);
    return std::nullopt;
}

}  // namespace kelvo
