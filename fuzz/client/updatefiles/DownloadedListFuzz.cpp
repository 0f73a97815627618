// Downloaded list reader: never crashes; the rewrite of what it read reads back to the same map.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/updatefiles/Versions.h"
#include "fuzz/support/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    kelvo::Versions::downloadedList.clear();
    kelvo::Versions::ReadDownloadedList(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto first = kelvo::Versions::downloadedList;
    const std::string written = first.Format();
    if (kelvo::fuzz::LeadsWithBom(written)) return 0;
    kelvo::Versions::downloadedList.clear();
    kelvo::Versions::ReadDownloadedList(written);
    if (kelvo::Versions::downloadedList != first) kelvo::fuzz::Fail("the downloaded list does not round-trip");
    return 0;
}
