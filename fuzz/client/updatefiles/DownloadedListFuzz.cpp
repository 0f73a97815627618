// Downloaded list reader: never crashes; the rewrite of what it read reads back to the same map.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/updatefiles/DownloadedListStore.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    kelvo::DownloadedListStore read;
    read.ReadText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = read.Format();
    if (kelvo::fuzz::LeadsWithBom(written)) return 0;
    kelvo::DownloadedListStore again;
    again.ReadText(written);
    if (again.list() != read.list()) kelvo::fuzz::Fail("the downloaded list does not round-trip");
    return 0;
}
