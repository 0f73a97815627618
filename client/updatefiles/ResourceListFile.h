#pragma once
// Reading a resource list file ("ver", "ver.tmp" and the base copy) for the client: every record
// checked, then the single-language filter applied. The format itself is ResourceList (VFile.h).
// Holds no state; any thread.
//
// Failure: a truncated or malformed list, or one record that ResourceList::CheckRecord refuses
// (an unsafe name, a hash that is not eight hexadecimal digits, a length outside 0..2^40), makes
// the whole list corrupt: BinaryStreamError. A file that exists but cannot be read throws
// std::filesystem::filesystem_error. Callers decide (the comparison shows the list-failure box).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/updatefiles/VFile.h"

namespace kelvo {

class ResourceListFile {
public:
    // Which records a client keeps: with `singleLanguage`, only those of every language (0), of
    // `language`, and those shared by several (999); otherwise all.
    struct LanguageFilter {
        bool singleLanguage = false;
        int32_t language = 0;
    };

    // Reads `filename`; a missing file gives an empty list. Makes no directory: those are made when
    // a file is written into them.
    static std::vector<VFile> Load(const std::string& filename, LanguageFilter filter);
    // The same for bytes already read from `filename` (named in the failure).
    static std::vector<VFile> Parse(std::string_view bytes, const std::string& filename, LanguageFilter filter);
};

}  // namespace kelvo
