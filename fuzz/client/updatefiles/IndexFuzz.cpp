// Packed-store index reader, on the input as deciphered text and, when it deciphers, on its plain
// text: never crashes; every entry it keeps is complete, in range and inside the writable directory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/PackedStore.h"
#include "client/updatefiles/SafePath.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

namespace {

void Check(const kelvo::PackedStore& store) {
    if (store.gameSet.size() != store.gameFile.size() || store.gameMap.size() != store.gameFile.size())
        kelvo::fuzz::Fail("index maps disagree");
    for (const auto& [entry, container] : store.gameFile) {
        if (!kelvo::SafePath::IsSafeRelative(entry) || !kelvo::SafePath::IsSafeRelative(container) || container.empty())
            kelvo::fuzz::Fail("an escaping index name was kept");
        if (store.gameSet.at(entry) < 0 || store.gameMap.at(entry) < 0) kelvo::fuzz::Fail("a negative range was kept");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    kelvo::PackedStore store;
    store.ReadIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(store);
    kelvo::AesResult plain = kelvo::HashUtility::AESDecrypt(std::span<const uint8_t>(data, size));
    if (plain.ok()) {
        store.ReadIndex(std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), plain.bytes.size()));
        Check(store);
    }
    return 0;
}
