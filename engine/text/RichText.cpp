/*
 * Decodes UTF-8 into code points and resolves inline style tags into a style for each code point.
 * The parser's result has one entry for each input code point, tag characters included and
 * flagged, so indexes into input and output agree. One pass carries the current style and a stack
 * of open tags, each with the style that held before it. Tag values go through the number and
 * colour parsers; a value they refuse leaves the style as it was.
 */
#include "engine/text/RichText.h"

#include <string>

namespace engine {
namespace {

// `at` must not exceed the text's size, or the unsigned subtraction wraps. The comparison is
// exact, so "<B>" is not taken for "<b>".
bool StartsWith(const std::vector<char32_t>& text, size_t at, std::string_view ascii) {
    if (text.size() - at < ascii.size()) return false;
    for (size_t i = 0; i < ascii.size(); ++i)
        if (text[at + i] != static_cast<char32_t>(static_cast<unsigned char>(ascii[i]))) return false;
    return true;
}

int Hex(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// <size=N> and <material=N> take at most this many digits (no overflow; no size or index needs more).
constexpr size_t kMaxTagDigits = 6;
// The largest size a <size=N> tag sets; larger values are clamped (a glyph bigger than this would
// not fit the atlas at a usual canvas scale anyway).
constexpr int kMaxTagSize = 500;

// Accepts plain digits, with no sign or spaces. Leading zeros count towards the limit; the largest
// result, 999999, fits an int.
std::optional<int> ParseInt(std::u32string_view v) {
    if (v.empty() || v.size() > kMaxTagDigits) return std::nullopt;
    int n = 0;
    for (char32_t c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + int(c - '0');
    }
    return n;
}

enum class Kind { Bold, Italic, Size, Color, Material };

}  // namespace

// Malformed input does not stop the decoding: each byte that starts no valid sequence becomes one
// U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits tell how many bytes follow: 0xC3 >> 5 is 6, so one does. Stray
        // continuation bytes and leads from 0xF8 up give -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 AF would decode to 0x2F, below the 0x80 that two bytes start
        // at), surrogates and values past Unicode's end. Testing `ok` first keeps an `extra` of -1
        // from indexing the table.
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            // Skips a single byte, so that a valid character right after a broken lead is still
            // found. A text ending in the cut-off pair E2 82 gives two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::optional<Color> ParseColor(std::u32string_view v) {
    static const struct {
        const char* name;
        Color color;
    } kNames[] = {
        {"black", {0, 0, 0, 1}},      {"white", {1, 1, 1, 1}},        {"red", {1, 0, 0, 1}},
        {"green", {0, 0.5f, 0, 1}},   {"lime", {0, 1, 0, 1}},         {"blue", {0, 0, 1, 1}},
        {"yellow", {1, 1, 0, 1}},     {"cyan", {0, 1, 1, 1}},         {"aqua", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},    {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
        {"orange", {1, 0.647f, 0, 1}}, {"purple", {0.5f, 0, 0.5f, 1}}, {"brown", {0.647f, 0.165f, 0.165f, 1}},
    };
    if (!v.empty() && v[0] == '#') {
        std::u32string_view h = v.substr(1);
        int digits[8];
        // Must come before the loop, which writes into an array of eight.
        if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return std::nullopt;
        for (size_t i = 0; i < h.size(); ++i)
            if ((digits[i] = Hex(h[i])) < 0) return std::nullopt;
        // In the short forms a digit stands for itself doubled, hence the 17: "#f80" has 8 * 17 =
        // 136 = 0x88 for green, the same as "#ff8800".
        auto channel = [&](int i) {
            return h.size() <= 4 ? float(digits[i] * 17) / 255.0f : float(digits[2 * i] * 16 + digits[2 * i + 1]) / 255.0f;
        };
        Color c{channel(0), channel(1), channel(2), 1};
        if (h.size() == 4 || h.size() == 8) c.a = channel(3);
        return c;
    }
    for (const auto& n : kNames) {
        std::string_view name = n.name;
        // Equal lengths keep the index below inside both strings. Names match in lower case only.
        if (name.size() != v.size()) continue;
        bool same = true;
        for (size_t i = 0; i < v.size() && same; ++i) same = v[i] == static_cast<char32_t>(name[i]);
        if (same) return n.color;
    }
    return std::nullopt;
}

std::vector<RichChar> ParseRichText(const std::vector<char32_t>& text, bool enabled) {
    std::vector<RichChar> out(text.size());
    struct Open {
        Kind kind;
        RichStyle before;
    };
    std::vector<Open> stack;
    RichStyle style;
    for (size_t i = 0; i < text.size();) {
        size_t tagLength = 0;
        if (enabled && text[i] == '<') {
            static const struct {
                const char* text;
                Kind kind;
            } kFixed[] = {{"<b>", Kind::Bold}, {"<i>", Kind::Italic}};
            static const struct {
                const char* text;
                Kind kind;
            } kClose[] = {{"</b>", Kind::Bold},         {"</i>", Kind::Italic},     {"</size>", Kind::Size},
                          {"</color>", Kind::Color},    {"</material>", Kind::Material}};
            static const struct {
                const char* text;
                Kind kind;
            } kValued[] = {{"<size=", Kind::Size}, {"<color=", Kind::Color}, {"<material=", Kind::Material}};
            for (const auto& f : kFixed)
                if (!tagLength && StartsWith(text, i, f.text)) {
                    tagLength = std::string_view(f.text).size();
                    // The style is saved before the tag changes it, so that the closing tag can go
                    // back to it.
                    stack.push_back({f.kind, style});
                    (f.kind == Kind::Bold ? style.bold : style.italic) = true;
                }
            for (const auto& c : kClose)
                if (!tagLength && StartsWith(text, i, c.text)) {
                    // Set before the search, so a closing tag that matches nothing is still
                    // flagged as a tag instead of remaining as text.
                    tagLength = std::string_view(c.text).size();
                    // Close the innermost open tag of that kind; a stray closing tag changes nothing.
                    for (size_t k = stack.size(); k-- > 0;)
                        if (stack[k].kind == c.kind) {
                            RichStyle restored = stack[k].before;
                            // Keep what tags opened inside it (and still open) say.
                            for (size_t j = k + 1; j < stack.size(); ++j) {
                                switch (stack[j].kind) {
                                    case Kind::Bold: restored.bold = true; break;
                                    case Kind::Italic: restored.italic = true; break;
                                    case Kind::Size: restored.size = style.size; break;
                                    case Kind::Color: restored.color = style.color; break;
                                    case Kind::Material: restored.material = style.material; break;
                                }
                            }
                            style = restored;
                            stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(k));
                            break;
                        }
                }
            for (const auto& v : kValued) {
                if (tagLength || !StartsWith(text, i, v.text)) continue;
                size_t start = i + std::string_view(v.text).size(), end = start;
                while (end < text.size() && text[end] != '>' && text[end] != '\n') ++end;
                // Leaves tagLength at 0, so just the '<' is emitted as text and parsing resumes at
                // the character after it.
                if (end >= text.size() || text[end] != '>') break;  // no closing '>' on the line: plain text
                // Counts the '>' too: for "<size=20>" at 0, end is 8 and the length 9.
                tagLength = end + 1 - i;
                std::u32string_view value(text.data() + start, end - start);
                // Quotes are removed when both ends carry the same one; the size test keeps a lone
                // quote from counting as a pair.
                if (!value.empty() && (value.front() == '"' || value.front() == '\'') && value.size() >= 2 &&
                    value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                // Pushed even when the value turns out invalid, so that its closing tag pairs with
                // it and not with an outer one: in "<size=20><size=x>a</size>b", b keeps size 20.
                stack.push_back({v.kind, style});
                if (v.kind == Kind::Size) {
                    // Zero is ignored, and 900 becomes 500.
                    if (auto n = ParseInt(value); n && *n > 0) style.size = std::min(*n, kMaxTagSize);
                } else if (v.kind == Kind::Color) {
                    if (auto c = ParseColor(value)) style.color = c;
                } else if (auto n = ParseInt(value)) {
                    // Unlike a size, 0 is accepted here.
                    style.material = *n;
                }
            }
        }
        if (tagLength) {
            // Tag characters carry the style in force after the tag: "<b>x</b>" gives eight
            // entries, the first three flagged and bold, then x in bold, then four flagged with
            // bold off again.
            for (size_t k = 0; k < tagLength; ++k) out[i + k] = {text[i + k], true, style};
            i += tagLength;
        } else {
            out[i] = {text[i], false, style};
            ++i;
        }
    }
    return out;
}

}  // namespace engine
