#pragma once
// The packed resource store of the package index mode: an enciphered index (the hashed name of
// "index") naming, per entry, the container it lives in (one of 19 files named by the hashed names
// of "1" .. "19") and its offset and length there; each stored entry is enciphered on its own.
//
// Threads: main thread only. The index is filled once at start-up (InitGameRes) and only read
// afterwards; entries are read through one shared 4096-byte buffer.
//
// Safety: an index entry whose name or container is absolute or climbs out with "..", or whose
// range is negative, is skipped with an error log, so the index never names a file outside the
// directory it is read from.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo {

class PackedStore {
public:
    static constexpr const char* IndexFile = "index";
    static constexpr int ResNum = 19;  // containers
    static constexpr std::size_t ReadBufferSize = 4096;

    // The index, per entry name (the pack name as it would follow `basePath`): its container's file
    // name, its offset and its stored length. Filled by InitGameRes / ReadIndex; an entry is in all
    // three or in none.
    std::unordered_map<std::string, std::string> gameFile;
    std::unordered_map<std::string, int64_t> gameSet;
    std::unordered_map<std::string, int64_t> gameMap;

    // Reads `path` combined with the hashed "index" when it exists, deciphers it and fills the
    // index; a file that cannot be read or deciphered logs "read index error" and leaves the index
    // empty.
    void InitGameRes(const std::string& path);
    // The index reading of InitGameRes for text already deciphered: lines at CR or LF, four fields
    // separated by single spaces. A line of two fields or fewer is skipped; one of more than four
    // logs "read index error" and is skipped; one of three, or numbers that do not parse, end the
    // reading with "read index error" (what was read stays).
    void ReadIndex(std::string_view text);
    bool Contains(const std::string& entry) const { return gameFile.count(entry) != 0; }
    // One deciphered entry, read from `dir` + its container. Nothing (and an error log) when the
    // entry is unknown, the container short or the bytes do not decipher.
    std::optional<std::vector<uint8_t>> ReadFromFile(const std::string& dir, const std::string& name);

private:
    std::array<uint8_t, ReadBufferSize> m_readBuffer{};
};

}  // namespace kelvo
