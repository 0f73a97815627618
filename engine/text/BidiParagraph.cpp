#include "engine/text/BidiParagraph.h"

#include <fribidi.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace engine {

static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
static_assert(sizeof(FriBidiCharType) == sizeof(uint32_t));
static_assert(sizeof(FriBidiLevel) == sizeof(uint8_t));

namespace {
// Characters that can make anything right to left: the right-to-left scripts' blocks (Hebrew,
// Arabic, Syriac, Thaana, N'Ko, ... and their presentation forms), Arabic digits among them, and
// the right-to-left marks, embeddings, overrides and isolates. A paragraph without any is left to
// right throughout (left-to-right embeddings only raise even levels, which read the same).
bool MayTurnRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
           c == 0x202E || c == 0x2067 || c == 0x2068;
}
}  // namespace

BidiParagraph::BidiParagraph(std::u32string_view text) {
    if (text.empty() || text.size() > size_t(std::numeric_limits<FriBidiStrIndex>::max())) return;
    // Most texts have no right-to-left character at all: they skip FriBidi.
    if (std::none_of(text.begin(), text.end(), MayTurnRightToLeft)) return;
    const auto length = static_cast<FriBidiStrIndex>(text.size());
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    m_types.resize(text.size());
    fribidi_get_bidi_types(chars, length, reinterpret_cast<FriBidiCharType*>(m_types.data()));
    std::vector<FriBidiBracketType> brackets(text.size());
    fribidi_get_bracket_types(chars, length, reinterpret_cast<const FriBidiCharType*>(m_types.data()), brackets.data());
    m_levels.resize(text.size());
    FriBidiParType base = FRIBIDI_PAR_ON;
    const FriBidiLevel maxLevel = fribidi_get_par_embedding_levels_ex(
        reinterpret_cast<const FriBidiCharType*>(m_types.data()), brackets.data(), length, &base,
        reinterpret_cast<FriBidiLevel*>(m_levels.data()));
    if (maxLevel == 0) {  // failed: typing order
        m_levels.clear();
        m_types.clear();
        return;
    }
    m_baseDir = base;
    m_rtlBase = FRIBIDI_IS_RTL(base);
    m_mixed = m_rtlBase || maxLevel > 1;
    if (m_mixed) {
        m_map.resize(text.size());
        std::iota(m_map.begin(), m_map.end(), 0);
    }
}

std::vector<int> BidiParagraph::VisualOrder(size_t start, size_t length) {
    std::vector<int> order(length);
    std::iota(order.begin(), order.end(), static_cast<int>(start));
    if (!m_mixed || length == 0 || start + length > m_levels.size()) return order;
    // FriBidi reorders only the entries [start, start + length) of the paragraph-wide map (and the
    // levels of the line's trailing white space), so lines that do not overlap share both.
    const FriBidiLevel ok = fribidi_reorder_line(
        FRIBIDI_FLAGS_DEFAULT, reinterpret_cast<const FriBidiCharType*>(m_types.data()), static_cast<FriBidiStrIndex>(length),
        static_cast<FriBidiStrIndex>(start), static_cast<FriBidiParType>(m_baseDir),
        reinterpret_cast<FriBidiLevel*>(m_levels.data()), nullptr, m_map.data());
    if (ok == 0) return order;
    for (size_t v = 0; v < length; ++v) order[v] = m_map[start + v];
    return order;
}

}  // namespace engine
