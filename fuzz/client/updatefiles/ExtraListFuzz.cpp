// Extra pack list reader: never crashes; keeps only safe names and sizes; round-trips what it keeps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/updatefiles/ExtraList.h"
#include "client/updatefiles/SafePath.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    // The view carries an explicit length because the fuzzer's input has no terminator and may
    // hold zero bytes.
    kelvo::ExtraList first = kelvo::ExtraList::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Checked apart from the round trip, which would miss a bad entry that both parses keep alike;
    // a size of 0 passes.
    for (const auto& e : first.entries)
        if (e.size < 0 || e.name.empty() || !kelvo::SafePath::IsSafeRelative(e.name)) kelvo::fuzz::Fail("a bad entry was kept");
    const std::string written = first.Serialize();
    kelvo::ExtraList second = kelvo::ExtraList::Parse(written);
    // Compares the two parses rather than the text, so input that Parse drops is no mismatch.
    if (second.version != first.version || second.entries != first.entries) kelvo::fuzz::Fail("the extra list does not round-trip");
    return 0;
}
