#include "client/updatefiles/PackedStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>

#include "client/updatefiles/HashUtility.h"
#include "client/updatefiles/SafePath.h"
#include "client/updatefiles/TextLines.h"
#include "client/updatefiles/UpdateFiles.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace kelvo {

void PackedStore::InitGameRes(const std::string& path) {
    const std::string indexPath = updatefiles::Combine(path, HashUtility::GetHashName(IndexFile));
    std::error_code ec;
    if (!fs::exists(indexPath, ec)) return;
    engine::Result<std::optional<std::string>> read = updatefiles::ReadWhole(indexPath);
    if (!read) {
        engine::Log::Error("read index error " + read.reason() + ": " + indexPath);
        return;
    }
    const std::optional<std::string>& cipher = *read;
    if (!cipher) return;
    AesResult plain = HashUtility::AESDecrypt(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cipher->data()), cipher->size()));
    if (!plain.ok()) {
        engine::Log::Error("read index error " + plain.error);
        return;
    }
    ReadIndex(std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), plain.bytes.size()));
}

void PackedStore::ReadIndex(std::string_view text) {
    gameFile.clear();
    gameSet.clear();
    gameMap.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;

        std::vector<std::string_view> fields = TextLines::SplitAt(line, ' ');
        if (fields.size() <= 2) continue;
        if (fields.size() > 4) {
            engine::Log::Error("read index error");
            continue;
        }
        std::optional<int64_t> offset, length;
        if (fields.size() == 4) {
            offset = TextLines::ParseInt64(fields[2]);
            length = TextLines::ParseInt64(fields[3]);
        }
        if (!offset || !length) {  // three fields, or numbers that do not parse
            engine::Log::Error("read index error");
            return;
        }
        std::string entry(fields[0]), container(fields[1]);
        if (!SafePath::IsSafeRelative(entry) || !SafePath::IsSafeRelative(container) || container.empty()) {
            engine::Log::Error("read index error, unsafe name skipped: " + entry + " " + container);
            continue;
        }
        if (*offset < 0 || *length < 0) {
            engine::Log::Error("read index error, negative range skipped: " + entry);
            continue;
        }
        gameFile[entry] = std::move(container);
        gameSet[entry] = *offset;
        gameMap[entry] = *length;
    }
    engine::Log::Info("read index entries: " + std::to_string(gameFile.size()));
}

std::optional<std::vector<uint8_t>> PackedStore::ReadFromFile(const std::string& dir, const std::string& name) {
    auto file = gameFile.find(name);
    if (file == gameFile.end()) {
        engine::Log::Error("ReadFromFile error: " + name + " is not in the index");
        return std::nullopt;
    }
    const int64_t offset = gameSet[name];
    const int64_t length = gameMap[name];
    const std::string path = dir + file->second;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || offset > static_cast<int64_t>(size) || length > static_cast<int64_t>(size) - offset) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + path + " is missing or shorter than the entry");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> stored;
    stored.reserve(static_cast<std::size_t>(length));
    int64_t left = length;
    while (left > 0 && in) {
        const auto chunk = static_cast<std::streamsize>(std::min<int64_t>(left, ReadBufferSize));
        in.read(reinterpret_cast<char*>(m_readBuffer.data()), chunk);
        const std::streamsize got = in.gcount();
        stored.insert(stored.end(), m_readBuffer.begin(), m_readBuffer.begin() + got);
        left -= got;
        if (got == 0) break;
    }
    if (left != 0) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + path + " could not be read");
        return std::nullopt;
    }
    AesResult plain = HashUtility::AESDecrypt(stored);
    if (!plain.ok()) {
        engine::Log::Error("ReadFromFile error: " + name + " , " + plain.error);
        return std::nullopt;
    }
    return std::move(plain.bytes);
}

}  // namespace kelvo
