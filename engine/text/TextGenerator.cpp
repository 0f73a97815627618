// Sections, in the order a text goes through them:
//   Character classes   white space, CJK break rules, clusters, scripts
//   Itemize             paragraphs, bidi levels, scripts, the face of each cluster, shaping runs
//   Shape               runs through the fonts; glyphs grouped into clusters
//   Break lines         greedy, on the logical order, never inside a cluster
//   Place               each line in visual order in the box; cursors and the cluster map
//   Pictures and quads  glyph pictures from the atlas; four vertices per quad
#include "engine/text/TextGenerator.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/text/BidiParagraph.h"
#include "engine/text/RichText.h"

namespace engine {
namespace {

// Sums of float advances drift by a few ulps: a line this much wider or taller than its box still
// fits (best fit, wrapping and truncation all compare with it).
constexpr float kFitTolerance = 0.001f;
// Wrapping in a box of no width still wraps (every cluster on its own line) instead of dividing by 0.
constexpr float kMinWrapWidth = 0.0001f;
// Adding pictures to a full atlas of the largest size clears it, which drops the pictures asked
// for earlier in the same pass: the pass is repeated. The second pass fills the fresh atlas; a
// third is for the rare text whose own glyphs overfill it, which then keeps what fits.
constexpr int kPictureAttempts = 3;

// ---- Character classes ----------------------------------------------------------------------

bool IsWhiteSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that may stand alone on either side of a line break: CJK ideographs, kana, hangul and
// full-width forms.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Punctuation that must not begin a line (it stays with the character before it) ...
bool NoLineStart(char32_t c) {
    static const char32_t kSet[] = {U'，', U'。', U'、', U'！', U'？', U'：', U'；', U'）', U'」', U'』', U'】', U'》',
                                    U'〉', U'”', U'’', U'…', U'・', U'ー', U'～', ',', '.', '!', '?', ':', ';', ')', ']', '}'};
    return std::find(std::begin(kSet), std::end(kSet), c) != std::end(kSet);
}
// ... and punctuation that must not end one (it stays with the character after it).
bool NoLineEnd(char32_t c) {
    static const char32_t kSet[] = {U'（', U'「', U'『', U'【', U'《', U'〈', U'“', U'‘', '(', '[', '{'};
    return std::find(std::begin(kSet), std::end(kSet), c) != std::end(kSet);
}

hb_unicode_funcs_t* Unicode() {
    static hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    return funcs;
}

// Continues the cluster before it: combining marks (variation selectors among them), the
// character after a zero-width joiner, emoji modifiers and tag characters.
bool ContinuesCluster(char32_t c) {
    switch (hb_unicode_general_category(Unicode(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
        default: break;
    }
    return c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Characters a face need not have to draw a cluster: white space, controls, format characters
// (joiners, direction marks) and variation selectors are never drawn themselves.
bool NeedsNoGlyph(char32_t c) {
    if (IsWhiteSpace(c) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    const auto category = hb_unicode_general_category(Unicode(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_CONTROL || category == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

// Scripts whose letters connect to their neighbours: spacing inside a word would tear them apart.
bool IsJoiningScript(hb_script_t s) {
    switch (s) {
        case HB_SCRIPT_ARABIC: case HB_SCRIPT_SYRIAC: case HB_SCRIPT_MONGOLIAN: case HB_SCRIPT_NKO:
        case HB_SCRIPT_MANDAIC: case HB_SCRIPT_MANICHAEAN: case HB_SCRIPT_PSALTER_PAHLAVI: case HB_SCRIPT_PHAGS_PA:
        case HB_SCRIPT_ADLAM: case HB_SCRIPT_HANIFI_ROHINGYA: case HB_SCRIPT_SOGDIAN: case HB_SCRIPT_OLD_UYGHUR:
        case HB_SCRIPT_CHORASMIAN:
            return true;
        default: return false;
    }
}

bool IsNeutralScript(hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; }

// Anchors are numbered row by row, three to a row: number 5 gives 1 across (right) and 0.5 down
// (middle).
float AlignX(TextAnchor a) { return float(static_cast<int>(a) % 3) * 0.5f; }
float AlignY(TextAnchor a) { return float(static_cast<int>(a) / 3) * 0.5f; }

// Markup can add bold or italic to the base style but can't take it away.
FontStyle StyleOf(FontStyle base, const RichStyle& rich) {
    bool bold = base == FontStyle::Bold || base == FontStyle::BoldAndItalic || rich.bold;
    bool italic = base == FontStyle::Italic || base == FontStyle::BoldAndItalic || rich.italic;
    return bold && italic ? FontStyle::BoldAndItalic : bold ? FontStyle::Bold : italic ? FontStyle::Italic : FontStyle::Normal;
}

int PixelSize(int size, float scale) {
    return std::clamp(static_cast<int>(std::lround(float(size) * scale)), 1, FontFace::kMaxPixelSize);
}

float ScaleOf(const TextGenerationSettings& s) { return s.scaleFactor > 0 && std::isfinite(s.scaleFactor) ? s.scaleFactor : 1.0f; }

// ---- Itemize --------------------------------------------------------------------------------

// Characters of one paragraph that share everything shaping depends on.
struct Run {
    size_t begin = 0, end = 0;  // paragraph indexes
    int face = -1;              // -1: the text's font; else an index into the language's fallback fonts
    hb_script_t script = HB_SCRIPT_INVALID;
    bool rightToLeft = false;
    const RichStyle* style = nullptr;  // bold, italic and size of its characters
};

// The text between two line breaks, without markup (and carriage returns), as it is shaped.
struct Paragraph {
    std::u32string text;
    std::vector<size_t> index;  // text index of each character
    std::optional<BidiParagraph> bidi;
    std::vector<Run> runs;
};

bool SameShaping(const RichStyle& a, const RichStyle& b) { return a.bold == b.bold && a.italic == b.italic && a.size == b.size; }

// The script of each character, neutral ones (spaces, digits, punctuation, marks) taking the
// script before them, or after them at the paragraph's start.
std::vector<hb_script_t> ResolveScripts(const std::u32string& text) {
    std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_COMMON;
    size_t firstStrong = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        const hb_script_t s = hb_unicode_script(Unicode(), text[i]);
        if (!IsNeutralScript(s)) {
            last = s;
            firstStrong = std::min(firstStrong, i);
        }
        scripts[i] = last;
    }
    if (firstStrong < text.size())
        for (size_t i = 0; i < firstStrong; ++i) scripts[i] = scripts[firstStrong];
    return scripts;
}

// The face that draws characters [begin, end) of `text` (one cluster): the text's font when it has
// them all, else the first fallback face that has them all, else the text's font (missing box).
int ChooseFace(const std::u32string& text, size_t begin, size_t end, TextFont& font, const TextLanguage* language) {
    auto covers = [&](auto&& has) {
        for (size_t i = begin; i < end; ++i)
            if (!NeedsNoGlyph(text[i]) && !has(text[i])) return false;
        return true;
    };
    if (!language || language->fallback.empty() || !font.drawsOtherFaces() ||
        covers([&](char32_t c) { return font.HasCodepoint(c); }))
        return -1;
    for (size_t f = 0; f < language->fallback.size(); ++f) {
        FontFace* face = language->fallback[f].get();
        if (face && covers([&](char32_t c) { return face->HasCodepoint(c); })) return static_cast<int>(f);
    }
    return -1;
}

void ItemizeParagraph(Paragraph& p, const std::vector<RichChar>& chars, TextFont& font, const TextLanguage* language) {
    p.bidi.emplace(p.text);
    const std::vector<hb_script_t> scripts = ResolveScripts(p.text);
    // One face per cluster, so a base and its marks never come from two fonts.
    std::vector<int> faces(p.text.size(), -1);
    bool joinNext = false;
    for (size_t i = 0; i < p.text.size();) {
        size_t end = i + 1;
        joinNext = p.text[i] == 0x200D;
        while (end < p.text.size() && (ContinuesCluster(p.text[end]) || joinNext)) {
            joinNext = p.text[end] == 0x200D;
            ++end;
        }
        const int face = ChooseFace(p.text, i, end, font, language);
        std::fill(faces.begin() + static_cast<ptrdiff_t>(i), faces.begin() + static_cast<ptrdiff_t>(end), face);
        i = end;
    }
    for (size_t i = 0; i < p.text.size(); ++i) {
        const RichStyle& style = chars[p.index[i]].style;
        const bool rtl = (p.bidi->level(i) & 1) != 0;
        if (!p.runs.empty()) {
            Run& r = p.runs.back();
            if (r.face == faces[i] && r.script == scripts[i] && r.rightToLeft == rtl && SameShaping(*r.style, style)) {
                r.end = i + 1;
                continue;
            }
        }
        p.runs.push_back({i, i + 1, faces[i], scripts[i], rtl, &style});
    }
}

std::vector<Paragraph> Itemize(const std::vector<RichChar>& chars, const TextGenerationSettings& s) {
    std::vector<Paragraph> paragraphs(1);
    for (size_t k = 0; k < chars.size(); ++k) {
        const RichChar& c = chars[k];
        if (c.tag || c.codepoint == '\r') continue;
        if (c.codepoint == '\n') {
            paragraphs.emplace_back();
            continue;
        }
        paragraphs.back().text.push_back(c.codepoint);
        paragraphs.back().index.push_back(k);
    }
    for (Paragraph& p : paragraphs) ItemizeParagraph(p, chars, *s.font, s.language.get());
    return paragraphs;
}

// ---- Shape ----------------------------------------------------------------------------------

struct Glyph {
    uint32_t id = 0;
    FontFace* face = nullptr;  // null: the text's font's own
    float advance = 0;         // local units
    float offsetX = 0, offsetY = 0;  // pixels
    int pixelSize = 0;
    FontStyle style = FontStyle::Normal;
};

struct CharShape {
    bool shaped = false;  // in a shaped run: not markup, not a line break or carriage return
    bool clusterStart = false;
    bool rightToLeft = false;
    bool joining = false;
    size_t cluster = 0;      // text index of the first character of its cluster
    size_t clusterLast = 0;  // on cluster starts: text index of the cluster's last character
    int glyphBegin = 0, glyphEnd = 0;  // on cluster starts: its glyphs, in visual order
    float advance = 0;                 // on cluster starts: the cluster's advance, local units
    int size = 0;                      // font size (local terms) its line metrics use
    size_t position = 0;               // its index in its paragraph's shaped text
};

struct Line {
    size_t first = 0, end = 0;  // characters [first, end)
    size_t paragraph = 0;
    float width = 0;            // without trailing white space
    float height = 0;           // with line spacing
    float leading = 0;
    float ascent = 0, descent = 0, natural = 0;
};

struct Layout {
    std::vector<CharShape> chars;
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    float maxWidth = 0;
    float totalHeight = 0;
};

void ShapeRunInto(const Paragraph& p, const Run& run, const TextGenerationSettings& s, int baseSize,
                  Layout& out) {
    const float scale = ScaleOf(s);
    const int size = run.style->size > 0 ? run.style->size : baseSize;
    const int px = PixelSize(size, scale);
    const FontStyle style = StyleOf(s.fontStyle, *run.style);
    FontFace* face = run.face >= 0 ? s.language->fallback[size_t(run.face)].get() : nullptr;
    ShapeRun shapeRun;
    shapeRun.text = p.text;
    shapeRun.offset = run.begin;
    shapeRun.length = run.end - run.begin;
    shapeRun.pixelSize = px;
    shapeRun.rightToLeft = run.rightToLeft;
    shapeRun.script = run.script == HB_SCRIPT_INVALID || IsNeutralScript(run.script) ? 0 : uint32_t(run.script);
    if (s.language) shapeRun.language = s.language->tag;
    shapeRun.ligatures = IsJoiningScript(run.script);
    for (size_t i = run.begin; i < run.end; ++i) {
        CharShape& c = out.chars[p.index[i]];
        c.shaped = true;
        c.rightToLeft = run.rightToLeft;
        // A letter of a joining script (or the Arabic tatweel); digits and punctuation inside an
        // Arabic run are not, and take spacing of their own.
        c.joining = IsJoiningScript(hb_unicode_script(Unicode(), p.text[i])) || p.text[i] == 0x0640;
        c.size = size;
        c.position = i;
    }
    // Consecutive glyphs with one cluster value are one cluster (HarfBuzz keeps clusters monotone).
    const std::vector<ShapedGlyph> shaped = s.font->Shape(shapeRun, style, face);
    for (size_t g = 0; g < shaped.size();) {
        const uint32_t cluster = shaped[g].cluster;
        size_t end = g;
        while (end < shaped.size() && shaped[end].cluster == cluster) ++end;
        if (cluster >= run.begin && cluster < run.end) {
            CharShape& start = out.chars[p.index[cluster]];
            if (!start.clusterStart) {
                start.clusterStart = true;
                start.glyphBegin = static_cast<int>(out.glyphs.size());
            }
            for (size_t k = g; k < end; ++k) {
                out.glyphs.push_back({shaped[k].glyph, face, shaped[k].advance / scale, shaped[k].offsetX, shaped[k].offsetY, px, style});
                start.advance += shaped[k].advance / scale;
            }
            start.glyphEnd = static_cast<int>(out.glyphs.size());
        }
        g = end;
    }
    // A run's first character always starts a cluster, even when the font gave it no glyph.
    out.chars[p.index[run.begin]].clusterStart = true;
    size_t current = p.index[run.begin];
    for (size_t i = run.begin; i < run.end; ++i) {
        const size_t k = p.index[i];
        if (out.chars[k].clusterStart) current = k;
        out.chars[k].cluster = current;
        out.chars[current].clusterLast = k;
    }
}

// ---- Break lines ----------------------------------------------------------------------------

void FinishLine(const std::vector<RichChar>& chars, const TextGenerationSettings& s, int baseSize, size_t paragraph,
                size_t first, size_t end, Layout& out) {
    const float scale = ScaleOf(s);
    Line line;
    line.first = first;
    line.end = end;
    line.paragraph = paragraph;
    float width = 0, trailing = 0;
    int maxSize = 0;
    for (size_t k = first; k < end; ++k) {
        const CharShape& c = out.chars[k];
        if (chars[k].tag || chars[k].codepoint == '\n') continue;
        if (c.shaped && !c.clusterStart) continue;  // its advance is on its cluster's first character
        width += c.advance;
        trailing = IsWhiteSpace(chars[k].codepoint) ? trailing + c.advance : 0;
        maxSize = std::max(maxSize, c.size);
    }
    if (maxSize == 0) maxSize = baseSize;
    line.width = width - trailing;
    // The tallest size on the line sets its metrics; fallback faces sit on the same baseline.
    FaceMetrics m = s.font->Metrics(PixelSize(maxSize, scale));
    line.ascent = m.ascender / scale;
    line.descent = m.descender / scale;
    line.natural = m.lineHeight / scale;
    line.height = line.natural * s.lineSpacing;
    line.leading = line.height - line.natural;
    out.lines.push_back(line);
}

void BreakLines(const std::vector<RichChar>& chars, const TextGenerationSettings& s, int baseSize, float wrapWidth, Layout& out) {
    const bool wrap = wrapWidth > 0;
    size_t lineStart = 0, breakAt = 0;  // breakAt: where the current line may end (0: nowhere yet)
    size_t paragraph = 0;
    float x = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
        const RichChar& c = chars[k];
        const CharShape& shape = out.chars[k];
        if (c.tag) continue;
        if (c.codepoint == '\n') {
            FinishLine(chars, s, baseSize, paragraph++, lineStart, k + 1, out);
            lineStart = k + 1;
            breakAt = 0;
            x = 0;
            continue;
        }
        if (!shape.shaped) {  // a carriage return: zero width, and a line may end after it
            breakAt = k + 1;
            continue;
        }
        if (!shape.clusterStart) continue;  // never break inside a cluster
        const char32_t cp = c.codepoint;
        const float w = shape.advance;
        // A break is allowed next to a CJK character (either side), unless punctuation forbids it.
        if (k > lineStart && !NoLineStart(cp)) {
            size_t prev = k;
            while (prev > lineStart && chars[prev - 1].tag) --prev;
            if (prev > lineStart) {
                const char32_t p = chars[prev - 1].codepoint;
                if ((IsCjk(cp) || IsCjk(p)) && !NoLineEnd(p) && !IsWhiteSpace(p)) breakAt = prev;
            }
        }
        if (wrap && !IsWhiteSpace(cp) && x + w > wrapWidth + kFitTolerance && x > 0) {
            size_t cut = breakAt > lineStart ? breakAt : k;
            // Markup just before the cut travels with the text after it.
            while (cut > lineStart && chars[cut - 1].tag) --cut;
            if (cut <= lineStart) cut = k;
            FinishLine(chars, s, baseSize, paragraph, lineStart, cut, out);
            lineStart = cut;
            breakAt = 0;
            x = 0;
            for (size_t m = cut; m < k; ++m)
                if (!chars[m].tag) x += out.chars[m].clusterStart ? out.chars[m].advance : 0;
        }
        x += w;
        if (IsWhiteSpace(cp) && cp != 0xA0 && cp != 0x202F) breakAt = shape.clusterLast + 1;
    }
    FinishLine(chars, s, baseSize, paragraph, lineStart, chars.size(), out);
    for (const Line& l : out.lines) {
        out.maxWidth = std::max(out.maxWidth, l.width);
        out.totalHeight += l.height;
    }
}

Layout Measure(const std::vector<RichChar>& chars, const std::vector<Paragraph>& paragraphs, const TextGenerationSettings& s,
               int baseSize, float wrapWidth) {
    Layout out;
    out.chars.resize(chars.size());
    out.glyphs.reserve(chars.size());
    for (const Paragraph& p : paragraphs)
        for (const Run& run : p.runs) ShapeRunInto(p, run, s, baseSize, out);
    BreakLines(chars, s, baseSize, wrapWidth, out);
    return out;
}

bool Fits(const Layout& layout, const TextGenerationSettings& s) {
    if (layout.totalHeight > s.generationExtents.y + kFitTolerance) return false;
    return s.horizontalOverflow == HorizontalWrapMode::Wrap || layout.maxWidth <= s.generationExtents.x + kFitTolerance;
}

float WrapWidth(const TextGenerationSettings& s) {
    return s.horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(kMinWrapWidth, s.generationExtents.x) : 0.0f;
}

// The largest size within the settings' bounds whose layout fits (sizes that fit form a prefix),
// or the smallest when none does.
Layout BestFit(const std::vector<RichChar>& chars, const std::vector<Paragraph>& paragraphs, const TextGenerationSettings& s,
               int* size) {
    int lo = std::max(1, std::min(s.resizeTextMinSize, s.resizeTextMaxSize));
    int hi = std::max(lo, s.resizeTextMaxSize);
    *size = lo;
    Layout layout = Measure(chars, paragraphs, s, lo, WrapWidth(s));
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        Layout trial = Measure(chars, paragraphs, s, mid, WrapWidth(s));
        if (Fits(trial, s)) {
            lo = mid;
            *size = mid;
            layout = std::move(trial);
        } else {
            hi = mid - 1;
        }
    }
    return layout;
}

// Lines that fit in the box when truncating (a line is shown only when it fits entirely).
size_t ShownLines(const Layout& layout, const TextGenerationSettings& s) {
    if (s.verticalOverflow != VerticalWrapMode::Truncate) return layout.lines.size();
    float used = 0;
    size_t shown = 0;
    for (const Line& l : layout.lines) {
        if (used + l.height - l.leading > s.generationExtents.y + kFitTolerance) break;
        used += l.height;
        ++shown;
    }
    return shown;
}

// ---- Place ----------------------------------------------------------------------------------

int DrawnCharacters(const std::vector<RichChar>& chars, size_t first, size_t last) {
    int drawn = 0;
    for (size_t k = first; k <= last; ++k)
        if (!chars[k].tag && !IsWhiteSpace(chars[k].codepoint)) ++drawn;
    return drawn;
}

// The clusters of `line` (their first characters) in visual order, left to right, into `visual`.
void VisualClusters(const std::vector<RichChar>& chars, const Layout& layout, const Line& line,
                    std::vector<Paragraph>& paragraphs, std::vector<size_t>& visual) {
    visual.clear();
    size_t firstPosition = 0, count = 0;
    for (size_t k = line.first; k < line.end; ++k) {
        const CharShape& c = layout.chars[k];
        if (!c.shaped || chars[k].tag) continue;
        if (count++ == 0) firstPosition = c.position;
        if (c.clusterStart) visual.push_back(k);
    }
    Paragraph& p = paragraphs[line.paragraph];
    if (count == 0 || !p.bidi || !p.bidi->mixed()) return;  // logical order is the visual one
    visual.clear();
    size_t last = SIZE_MAX;
    for (int position : p.bidi->VisualOrder(firstPosition, count)) {
        const size_t cluster = layout.chars[p.index[size_t(position)]].cluster;
        if (cluster != last) visual.push_back(cluster);  // a cluster's characters stay together
        last = cluster;
    }
}

// The first character of the line's trailing white space in logical order (`line.end` when none):
// it is left out of the line's width, so alignment ignores it on whichever side it is shown.
size_t TrailingWhiteSpace(const std::vector<RichChar>& chars, const Layout& layout, const Line& line) {
    size_t from = line.end;
    for (size_t k = line.end; k > line.first; --k) {
        const size_t i = k - 1;
        const CharShape& c = layout.chars[i];
        if (chars[i].tag || !c.shaped) continue;
        const size_t start = c.cluster;
        if (!IsWhiteSpace(chars[start].codepoint) || DrawnCharacters(chars, start, layout.chars[start].clusterLast) > 0) break;
        from = start;
        k = start + 1;
    }
    return from;
}

// Spacing steps of one line's clusters, given in visual order; returns the line's step count.
int AssignSpacingSteps(TextCluster* begin, TextCluster* end) {
    int steps = 0;
    const TextCluster* previous = nullptr;
    for (TextCluster* it = begin; it != end; ++it) {
        TextCluster& c = *it;
        if (c.quadCount == 0) {  // white space: no step, and a word ends
            previous = nullptr;
            continue;
        }
        const bool sameWord = previous && previous->joining && c.joining && previous->rightToLeft == c.rightToLeft;
        if (!sameWord) ++steps;
        c.spacingStep = steps - 1;
        previous = &c;
    }
    return steps;
}

struct PendingQuad {
    size_t charIndex = 0;  // the character whose style colours it
    int glyph = -1;        // into Layout::glyphs; -1: an empty quad for a character merged into a glyph
    float penX = 0, baseline = 0;
    GlyphPicture picture;
    bool has = false;
};

struct Placement {
    std::vector<TextLineInfo> lines;
    std::vector<TextCharInfo> chars;
    std::vector<TextCluster> clusters;
    std::vector<PendingQuad> quads;
};

// Cursors of the characters that start no cluster: a mark or ligature part shares its cluster's,
// markup and line breaks take the next cluster's (the line's logical end after the last one).
void FillCursors(const std::vector<RichChar>& chars, const Layout& layout, const Line& line, Vector2 lineEnd,
                 std::vector<TextCharInfo>& cursors) {
    Vector2 next = lineEnd;
    for (size_t k = line.end; k > line.first; --k) {
        const size_t i = k - 1;
        const CharShape& c = layout.chars[i];
        if (c.shaped && c.clusterStart) {
            next = cursors[i].cursorPos;
        } else if (c.shaped && !chars[i].tag) {
            cursors[i].cursorPos = cursors[c.cluster].cursorPos;
        } else {
            cursors[i].cursorPos = next;
        }
    }
}

// One shown line's clusters (out.clusters from `first` on, in visual order) put in text order, with
// their quads.
void EmitLineClusters(const Layout& layout, size_t first, float baseline, bool reordered, Placement& out) {
    const auto begin = out.clusters.begin() + static_cast<ptrdiff_t>(first);
    if (reordered)
        std::sort(begin, out.clusters.end(), [](const TextCluster& a, const TextCluster& b) { return a.firstChar < b.firstChar; });
    for (auto it = begin; it != out.clusters.end(); ++it) {
        TextCluster& cluster = *it;
        const size_t start = size_t(cluster.firstChar);
        const CharShape& c = layout.chars[start];
        cluster.firstQuad = static_cast<int>(out.quads.size());
        if (cluster.quadCount > 0) {
            float x = cluster.x;
            for (int g = c.glyphBegin; g < c.glyphEnd; ++g) {
                out.quads.push_back({start, g, x, baseline, {}, false});
                x += layout.glyphs[size_t(g)].advance;
            }
            for (int extra = c.glyphEnd - c.glyphBegin; extra < cluster.quadCount; ++extra)
                out.quads.push_back({start, -1, cluster.x, baseline, {}, false});
        }
        cluster.quadCount = static_cast<int>(out.quads.size()) - cluster.firstQuad;
    }
}

Placement Place(const std::vector<RichChar>& chars, std::vector<Paragraph>& paragraphs, const Layout& layout, size_t shown,
                const TextGenerationSettings& s) {
    Placement out;
    out.chars.assign(chars.size(), {});
    out.clusters.reserve(chars.size());
    out.quads.reserve(chars.size());
    std::vector<size_t> visual;
    const float scale = ScaleOf(s);
    const float W = s.generationExtents.x, H = s.generationExtents.y;
    const float left = -s.pivot.x * W, top = (1 - s.pivot.y) * H;
    const float fx = AlignX(s.textAnchor), fy = AlignY(s.textAnchor);
    float blockHeight = 0;
    for (size_t k = 0; k < shown; ++k) blockHeight += layout.lines[k].height;
    auto snap = [scale](float v) { return std::round(v * scale) / scale; };  // whole pixels
    float lineTop = snap(top - (H - blockHeight) * fy);

    for (size_t li = 0; li < layout.lines.size(); ++li) {
        const Line& line = layout.lines[li];
        const bool isShown = li < shown;
        const float penX = snap(left + (W - line.width) * fx);
        const float baseline = snap(lineTop - (line.natural - line.ascent - line.descent) * 0.5f - line.ascent);
        VisualClusters(chars, layout, line, paragraphs, visual);
        const size_t trailing = TrailingWhiteSpace(chars, layout, line);
        float x = penX;
        for (size_t start : visual) {
            if (start < trailing) break;
            x -= layout.chars[start].advance;  // trailing white space shown on the left (right to left)
        }
        const size_t lineFirst = out.clusters.size();
        for (size_t start : visual) {
            const CharShape& c = layout.chars[start];
            out.chars[start] = {{c.rightToLeft ? x + c.advance : x, lineTop}, c.advance};
            if (isShown) {
                TextCluster cluster;
                cluster.firstChar = static_cast<int>(start);
                cluster.charCount = static_cast<int>(c.clusterLast - start + 1);
                cluster.line = static_cast<int>(li);
                cluster.x = x;
                cluster.width = c.advance;
                cluster.rightToLeft = c.rightToLeft;
                cluster.joining = c.joining;
                cluster.visualIndex = static_cast<int>(out.clusters.size() - lineFirst);
                const int drawn = DrawnCharacters(chars, start, c.clusterLast);
                cluster.quadCount = drawn > 0 ? std::max(drawn, c.glyphEnd - c.glyphBegin) : 0;
                out.clusters.push_back(cluster);
            }
            x += c.advance;
        }
        const bool rtlParagraph = paragraphs[line.paragraph].bidi && paragraphs[line.paragraph].bidi->rightToLeft();
        FillCursors(chars, layout, line, {rtlParagraph ? penX : penX + line.width, lineTop}, out.chars);
        if (isShown) {
            const int steps = AssignSpacingSteps(out.clusters.data() + lineFirst, out.clusters.data() + out.clusters.size());
            out.lines.push_back({static_cast<int>(line.first), line.height, lineTop, line.leading, steps});
            const bool reordered = paragraphs[line.paragraph].bidi && paragraphs[line.paragraph].bidi->mixed();
            EmitLineClusters(layout, lineFirst, baseline, reordered, out);
        }
        lineTop -= line.height;
    }
    return out;
}

// ---- Pictures and quads ---------------------------------------------------------------------

void RequestPictures(TextFont& font, const Layout& layout, std::vector<PendingQuad>& pending) {
    for (int attempt = 0; attempt < kPictureAttempts; ++attempt) {
        const uint64_t before = font.layoutVersion();
        for (PendingQuad& p : pending) {
            if (p.glyph < 0) continue;
            const Glyph& g = layout.glyphs[size_t(p.glyph)];
            p.has = font.Picture(g.id, g.pixelSize, g.style, g.face, p.picture);
        }
        if (font.layoutVersion() == before) break;
    }
}

// Four vertices per pending quad; returns the bounds of the quads that draw something.
Rect EmitQuads(const std::vector<RichChar>& chars, const Layout& layout, const std::vector<PendingQuad>& pending,
               const TextGenerationSettings& s, std::vector<TextVertex>& verts) {
    const float scale = ScaleOf(s);
    TextFont& font = *s.font;
    verts.clear();
    verts.reserve(pending.size() * 4);
    const float tw = float(std::max(1, font.textureWidth())), th = float(std::max(1, font.textureHeight()));
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const PendingQuad& p : pending) {
        const RichChar& c = chars[p.charIndex];
        const Color color = c.style.color ? *c.style.color : s.color;
        float x0 = p.penX, x1 = p.penX, y0 = p.baseline, y1 = p.baseline;
        Vector2 uv0, uv1;
        if (p.has) {
            const Glyph& g = layout.glyphs[size_t(p.glyph)];
            x0 = std::round(p.penX * scale + g.offsetX + p.picture.left) / scale;
            x1 = x0 + (p.picture.right - p.picture.left) / scale;
            y1 = std::round(p.baseline * scale + g.offsetY + p.picture.top) / scale;
            y0 = y1 - (p.picture.top - p.picture.bottom) / scale;
            // Texture coordinates have their origin at the bottom-left (as sprites do), while the
            // atlas's rows are stored top first.
            uv0 = {float(p.picture.texX) / tw, 1.0f - float(p.picture.texY) / th};
            uv1 = {float(p.picture.texX + p.picture.texWidth) / tw, 1.0f - float(p.picture.texY + p.picture.texHeight) / th};
            if (!any) {
                minX = x0, maxX = x1, minY = y0, maxY = y1;
                any = true;
            }
            minX = std::min(minX, x0), maxX = std::max(maxX, x1), minY = std::min(minY, y0), maxY = std::max(maxY, y1);
        }
        const int material = c.style.material;
        verts.push_back({{x0, y1}, color, {uv0.x, uv0.y}, material});
        verts.push_back({{x1, y1}, color, {uv1.x, uv0.y}, material});
        verts.push_back({{x1, y0}, color, {uv1.x, uv1.y}, material});
        verts.push_back({{x0, y0}, color, {uv0.x, uv1.y}, material});
    }
    return any ? Rect{minX, minY, maxX - minX, maxY - minY} : Rect{};
}

}  // namespace

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) {
        m_verts.clear();
        m_lines.clear();
        m_chars.clear();
        m_clusters.clear();
        m_extents = {};
        m_valid = false;
        return false;
    }
    if (m_valid && text == m_lastText && settings == m_lastSettings && settings.font->layoutVersion() == m_layoutVersion)
        return true;

    const std::vector<RichChar> chars = ParseRichText(DecodeUtf8(text), settings.richText);
    std::vector<Paragraph> paragraphs = Itemize(chars, settings);
    int size = std::max(1, settings.fontSize);
    Layout layout = settings.resizeTextForBestFit ? BestFit(chars, paragraphs, settings, &size)
                                                  : Measure(chars, paragraphs, settings, size, WrapWidth(settings));
    m_fontSizeUsed = size;
    Placement placed = Place(chars, paragraphs, layout, ShownLines(layout, settings), settings);
    RequestPictures(*settings.font, layout, placed.quads);
    m_extents = EmitQuads(chars, layout, placed.quads, settings, m_verts);
    m_lines = std::move(placed.lines);
    m_chars = std::move(placed.chars);
    m_clusters = std::move(placed.clusters);
    m_layoutVersion = settings.font->layoutVersion();
    m_lastText.assign(text);
    m_lastSettings = settings;
    m_valid = true;
    return true;
}

float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    auto chars = ParseRichText(DecodeUtf8(text), settings.richText);
    return Measure(chars, Itemize(chars, settings), settings, std::max(1, settings.fontSize), 0).maxWidth;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    auto chars = ParseRichText(DecodeUtf8(text), settings.richText);
    return Measure(chars, Itemize(chars, settings), settings, std::max(1, settings.fontSize), WrapWidth(settings)).totalHeight;
}

}  // namespace engine
