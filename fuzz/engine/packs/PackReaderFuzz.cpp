// Feeds arbitrary bytes to the pack reader twice: as they are (header and checksum checks), and with
// every checksum repaired, so mutations reach the table checks and, through LoadAllAssets, every
// entry decoder (images, Ogg Vorbis, JSON forms, sprite linking).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackFormat.h"

namespace {

void Put32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Rewrites each entry's CRC to match its bytes, then the table and pack checksums.
void RepairChecksums(std::string& bytes) {
    engine::PackFormat::Reseal(bytes);
    std::vector<engine::PackEntry> entries;
    std::string error;
    if (!engine::PackFormat::Read(bytes, &entries, &error)) return;
    size_t at = engine::PackFormat::kHeaderSize;
    for (const auto& entry : entries) {
        Put32(bytes, at + 4, engine::PackFormat::Crc32(std::string_view(bytes).substr(entry.offset, entry.length)));
        at += engine::PackFormat::kEntryFixedSize + entry.name.size();
    }
    engine::PackFormat::Reseal(bytes);
}

void Exercise(std::string bytes) {
    auto pack = engine::Pack::LoadFromMemory(std::make_shared<const std::string>(std::move(bytes)));
    if (!pack) return;
    for (const auto& name : pack->GetAllAssetNames()) pack->Contains(name);
    pack->LoadAllAssets(engine::AssetType::Object);
    pack->LoadAllAssets(engine::AssetType::Sprite);
    pack->Unload(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::SetStderrSink(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Exercise(bytes);
    RepairChecksums(bytes);
    Exercise(std::move(bytes));
    return 0;
}
