#pragma once
// The markup of rich text: <b>, <i>, <size=N>, <color=#RRGGBB[AA] or a colour name>, <material=N>
// and their closing tags. A tag is recognised by its shape alone — "<size=" up to the next ">" is a
// tag even when its value is no number (it then changes nothing) — so the characters that draw are
// exactly those that are not inside a tag, whatever the values say.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct RichStyle {
    bool bold = false;
    bool italic = false;
    int size = 0;                 // 0: the text's own size
    std::optional<Color> color;   // none: the text's own colour
    int material = 0;
    bool operator==(const RichStyle&) const = default;
};

struct RichChar {
    char32_t codepoint = 0;
    bool tag = false;  // part of a markup tag: never drawn, zero width
    RichStyle style;
};

// Code points of a UTF-8 text (malformed bytes read as U+FFFD), one entry per code point.
std::vector<char32_t> DecodeUtf8(std::string_view utf8);

// Marks the tag characters of `text` and gives every other character its style. With `enabled`
// false nothing is a tag.
std::vector<RichChar> ParseRichText(const std::vector<char32_t>& text, bool enabled);

// "#RRGGBB", "#RRGGBBAA", "#RGB", "#RGBA" or a colour name ("red", "white", ...).
std::optional<Color> ParseColor(std::u32string_view value);

}  // namespace engine
