/*
 * Decides by counting depth, piece by piece, whether a relative name stays below its starting
 * directory.
 */
#include "client/update/SafePath.h"

namespace kelvo {

bool SafePath::IsSafeRelative(std::string_view name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive-qualified, absolute or not
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view piece = name.substr(start, end - start);
        if (piece == "..") {
            // Checked at each step, not at the end: "a/../../x" goes 1, 0, -1 and fails, though
            // its final piece would bring it back to 0.
            if (--depth < 0) return false;
        } else if (!piece.empty() && piece != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace kelvo
