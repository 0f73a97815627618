// Version info reader: never crashes; what it reads writes back and reads again to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/updatefiles/Versions.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelvo::VersionInfo first = kelvo::Versions::ParseVersionInfo(text, "fuzz");
    const std::string written = kelvo::Versions::FormatVersionInfo(first);
    if (kelvo::fuzz::LeadsWithBom(written)) return 0;
    kelvo::VersionInfo second = kelvo::Versions::ParseVersionInfo(written, "fuzz");
    if (second.Entries() != first.Entries()) kelvo::fuzz::Fail("version info does not round-trip");
    return 0;
}
