#include "client/updatefiles/ResourceListFile.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "client/updatefiles/BinaryStream.h"
#include "client/updatefiles/UpdateFiles.h"

namespace fs = std::filesystem;

namespace kelvo {

namespace {

constexpr int32_t kLanguageTypeShare = 999;

}  // namespace

std::vector<VFile> ResourceListFile::Parse(std::string_view bytes, const std::string& filename, LanguageFilter filter) {
    ResourceList list = ResourceList::Parse(bytes);
    std::vector<VFile> kept;
    kept.reserve(list.records.size());
    for (size_t index = 0; index < list.records.size(); ++index) {
        VFile& record = list.records[index];
        // A record that could steer a path out of the writable directory, or whose length makes the
        // download's totals meaningless, marks the whole list as corrupt: adopting the rest would
        // record a version whose files are not all there.
        if (std::optional<std::string> why = ResourceList::CheckRecord(record))
            throw BinaryStreamError("record " + std::to_string(index) + " of " + filename + ": " + *why);
        if (filter.singleLanguage && record.lanType != 0 && record.lanType != filter.language &&
            record.lanType != kLanguageTypeShare)
            continue;
        kept.push_back(std::move(record));
    }
    return kept;
}

std::vector<VFile> ResourceListFile::Load(const std::string& filename, LanguageFilter filter) {
    // A directory (or a device) in the file's place is a read failure, not an empty list.
    engine::Result<std::optional<std::string>> bytes = updatefiles::ReadWhole(filename);
    if (!bytes) throw fs::filesystem_error(bytes.reason(), filename, std::make_error_code(std::errc::io_error));
    if (!*bytes) return {};
    return Parse(**bytes, filename, filter);
}

}  // namespace kelvo
