#pragma once
// The bidirectional structure of one paragraph (FriBidi, which stays inside BidiParagraph.cpp):
// each character's embedding level (odd: right to left) and, line by line, the visual order.
// Lines are broken on the logical order first; only then is each line reordered, so a line holds
// the same characters whatever the directions in it.
//
// The base direction is that of the paragraph's first strong character (left to right when it has
// none). When FriBidi fails (it allocates), the paragraph reads as all left to right: the text is
// still drawn, in typing order.
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

class BidiParagraph {
public:
    // `text` is one paragraph in logical order (no paragraph separators inside).
    explicit BidiParagraph(std::u32string_view text);

    bool rightToLeft() const { return m_rtlBase; }
    // Whether any character is right to left (without one every line is in logical order).
    bool mixed() const { return m_mixed; }
    uint8_t level(size_t i) const { return m_levels.empty() ? 0 : m_levels[i]; }

    // Visual order of the line made of characters [start, start + length): entry v is the logical
    // index of the character shown v-th from the left. White space at the line's end takes the
    // paragraph's direction. Lines must not overlap; each is reordered once.
    std::vector<int> VisualOrder(size_t start, size_t length);

private:
    std::vector<uint32_t> m_types;  // FriBidi character types
    std::vector<uint8_t> m_levels;  // empty: all zero
    std::vector<int> m_map;         // logical indexes, reordered line by line
    uint32_t m_baseDir = 0;
    bool m_rtlBase = false;
    bool m_mixed = false;
};

}  // namespace engine
