#pragma once
// Which servers a build talks to. The member names are the system's own.
#include <cstdint>

enum class ServerType : int32_t {
    内网 = 0,        // intranet development servers
    内网正式 = 1,    // intranet release servers
    外网测试 = 2,    // external test servers
    外网正式 = 3,    // external production servers
};
