// Resource list reader: never crashes or over-allocates; whatever it accepts writes back to bytes that
// read again to the same records (not always the same bytes: a length prefix may be stored with more
// groups than needed); the client-side read accepts a list only when every record is one the client
// may use (a safe name, an 8-digit hash, a length within 0..2^40), and refuses it whole otherwise.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/Versions.h"
#include "fuzz/support/FuzzCommon.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Quiet();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelvo::ResourceList list;
    try {
        list = kelvo::ResourceList::Parse(bytes);
    } catch (const kelvo::BinaryStreamError&) {
        return 0;
    }
    const std::string written = list.Serialize();
    if (written.size() > bytes.size()) kelvo::fuzz::Fail("a resource list grew when written back");
    kelvo::ResourceList again = kelvo::ResourceList::Parse(written);
    bool same = again.lead == list.lead && again.records.size() == list.records.size();
    for (std::size_t i = 0; same && i < list.records.size(); ++i) {
        const kelvo::VFile &a = list.records[i], &b = again.records[i];
        same = a.name == b.name && a.len == b.len && a.hash == b.hash && a.updateType == b.updateType && a.lanType == b.lanType;
    }
    if (!same || again.Serialize() != written) kelvo::fuzz::Fail("a resource list does not read back what was written");
    bool usable = true;
    for (const kelvo::VFile& f : list.records) usable = usable && !kelvo::ResourceList::CheckRecord(f);
    try {
        std::vector<kelvo::VFile> kept = kelvo::Versions::ParseVersions(bytes, "fuzz/ver");
        if (!usable) kelvo::fuzz::Fail("a list with a record the client may not use was accepted");
        if (kept.size() > list.records.size()) kelvo::fuzz::Fail("the client read invented records");
    } catch (const kelvo::BinaryStreamError&) {
        if (usable) kelvo::fuzz::Fail("a usable list was refused");
    }
    return 0;
}
