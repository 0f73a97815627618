#include "client/updatefiles/SafePath.h"

namespace kelvo {

bool SafePath::IsSafeRelative(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive-qualified, absolute or not
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view piece = name.substr(start, end - start);
        if (piece == "..") {
            if (--depth < 0) return false;
        } else if (!piece.empty() && piece != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

bool SafePath::IsSafeSuffix(std::string_view suffix) {
    if (suffix == "." || suffix == "..") return false;
    return suffix.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool SafePath::IsCrcText(std::string_view text) {
    if (text.size() != 8) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool SafePath::IsListedLength(int64_t length) { return length >= 0 && length <= MaxListedLength; }

std::optional<std::string> SafePath::Join(std::string_view dir, std::string_view name, std::string_view suffix) {
    if (!IsSafeRelative(name) || !IsSafeSuffix(suffix)) return std::nullopt;
    std::string path;
    path.reserve(dir.size() + name.size() + suffix.size());
    path.append(dir).append(name).append(suffix);
    return path;
}

}  // namespace kelvo
