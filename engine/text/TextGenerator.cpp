/*
 * Lays out a text in a box and produces four vertices for each visible character, plus the lines,
 * character positions and extents. Populate parses the markup, has Measure shape and break the
 * text (repeatedly when searching for the best size), places lines and pens, then asks the font
 * for pictures and builds the quads. Layout works in local units and glyphs in pixels, with the
 * scale factor between them. Pictures are fetched before any texture coordinate is computed,
 * because fetching can grow or clear the font's texture. The preferred-size queries use the same
 * parsing and measuring but store nothing.
 */
#include "engine/text/TextGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/text/RichText.h"

namespace engine {
namespace {

// Includes the no-break spaces, which count as blank for drawing and trailing width; Measure
// excludes them where it looks for break points.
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

// Layout result for one character, at the same index as in the parsed text. Tags and line ends
// keep the defaults and so have no advance.
struct Shaped {
    float advance = 0;  // local units
    uint32_t glyph = 0;
    bool hasGlyph = false;
    float offsetX = 0, offsetY = 0;  // pixels
    int pixelSize = 0;
    int size = 0;  // font size in local units' terms (before the scale factor)
    FontStyle style = FontStyle::Normal;
};

// One laid-out line. Its range includes the newline that ended it, and its measures are in local
// units.
struct Line {
    size_t first = 0, end = 0;  // characters [first, end)
    float width = 0;            // without trailing white space
    float height = 0;           // with line spacing
    float leading = 0;
    float ascent = 0, descent = 0, natural = 0;
};

struct Layout {
    std::vector<Shaped> shaped;
    std::vector<Line> lines;
    float maxWidth = 0;
    float totalHeight = 0;
};

int PixelSize(int size, float scale) { return std::max(1, static_cast<int>(std::lround(float(size) * scale))); }

// Shapes and breaks the text at one base size; a wrapWidth of 0 breaks only at newlines. Sizes set
// by markup are used as they are, so a best-fit search does not shrink them.
Layout Measure(const std::vector<RichChar>& chars, const TextGenerationSettings& s, int baseSize, float wrapWidth) {
    Layout out;
    TextFont& font = *s.font;
    const float scale = s.scaleFactor > 0 ? s.scaleFactor : 1.0f;
    out.shaped.resize(chars.size());

    // Shape each run of drawable characters that share a style.
    std::u32string run;
    size_t i = 0;
    while (i < chars.size()) {
        if (chars[i].tag || chars[i].codepoint == '\n' || chars[i].codepoint == '\r') {
            ++i;
            continue;
        }
        const RichStyle& style = chars[i].style;
        size_t j = i;
        std::vector<size_t> members;
        run.clear();
        while (j < chars.size()) {
            if (chars[j].tag) {  // tags inside a run keep it together when they change nothing that shapes
                ++j;
                continue;
            }
            const RichStyle& other = chars[j].style;
            // Colour and material are not compared: they don't affect shaping, and splitting on
            // them would break kerning or ligatures across a colour change.
            if (chars[j].codepoint == '\n' || chars[j].codepoint == '\r' || other.bold != style.bold ||
                other.italic != style.italic || other.size != style.size)
                break;
            members.push_back(j);
            run.push_back(chars[j].codepoint);
            ++j;
        }
        const int size = style.size > 0 ? style.size : baseSize;
        const int px = PixelSize(size, scale);
        const FontStyle fs = StyleOf(s.fontStyle, style);
        for (const ShapedGlyph& g : font.Shape(run, px, fs)) {
            if (g.cluster >= members.size()) continue;
            // A cluster is an index into the run, which has no tags in it; members leads back to
            // the index in the whole text.
            Shaped& sh = out.shaped[members[g.cluster]];
            // A character shaped into several glyphs draws the first and adds up all the advances.
            // One merged into a neighbour's ligature gets no glyph and no advance.
            if (!sh.hasGlyph) {
                sh.glyph = g.glyph;
                sh.hasGlyph = true;
                sh.offsetX = g.offsetX;
                sh.offsetY = g.offsetY;
            }
            sh.advance += g.advance / scale;
        }
        for (size_t m : members) {
            out.shaped[m].pixelSize = px;
            out.shaped[m].size = size;
            out.shaped[m].style = fs;
        }
        i = j;
    }

    // Break into lines.
    auto finish = [&](size_t first, size_t end) {
        Line line;
        line.first = first;
        line.end = end;
        float width = 0, trailing = 0;
        int maxSize = 0;
        for (size_t k = first; k < end; ++k) {
            if (chars[k].tag || chars[k].codepoint == '\n') continue;
            width += out.shaped[k].advance;
            // Any visible character resets the sum, so only blanks at the end are left in it.
            // Advances of 5, 5 and a space of 3 give 13 in all, 3 trailing and a line width of 10.
            trailing = IsWhiteSpace(chars[k].codepoint) ? trailing + out.shaped[k].advance : 0;
            maxSize = std::max(maxSize, out.shaped[k].size);
        }
        // An empty line still needs a height, so it takes the base size.
        if (maxSize == 0) maxSize = baseSize;
        line.width = width - trailing;
        // The tallest size on the line sets its metrics.
        FaceMetrics m = font.Metrics(PixelSize(maxSize, scale));
        line.ascent = m.ascender / scale;
        line.descent = m.descender / scale;
        line.natural = m.lineHeight / scale;
        line.height = line.natural * s.lineSpacing;
        // With a natural height of 20 and a line spacing of 1.2, the height is 24 and the leading
        // 4.
        line.leading = line.height - line.natural;
        out.lines.push_back(line);
    };
    const bool wrap = wrapWidth > 0;
    size_t lineStart = 0, breakAt = 0;  // breakAt: where the current line may end (0: nowhere yet)
    float x = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
        const RichChar& c = chars[k];
        if (c.tag) continue;
        if (c.codepoint == '\n') {
            finish(lineStart, k + 1);
            lineStart = k + 1;
            breakAt = 0;
            x = 0;
            continue;
        }
        const char32_t cp = c.codepoint;
        const float w = out.shaped[k].advance;
        // A break is allowed next to a CJK character (either side), unless punctuation forbids it.
        if (k > lineStart && !NoLineStart(cp)) {
            // Steps back over markup to the character drawn before this one, so the break falls
            // ahead of the tags between them.
            size_t prev = k;
            while (prev > lineStart && chars[prev - 1].tag) --prev;
            if (prev > lineStart) {
                const char32_t p = chars[prev - 1].codepoint;
                if ((IsCjk(cp) || IsCjk(p)) && !NoLineEnd(p) && !IsWhiteSpace(p)) breakAt = prev;
            }
        }
        // White space never starts a new line; it may hang over the edge, as trailing blanks don't
        // count towards the width. The test for x > 0 lets a character wider than the box stay on
        // its line instead of leaving an empty one behind.
        if (wrap && !IsWhiteSpace(cp) && x + w > wrapWidth + 0.001f && x > 0) {
            // Without an earlier break point the word is split right before this character.
            size_t cut = breakAt > lineStart ? breakAt : k;
            // Markup just before the cut travels with the text after it.
            while (cut > lineStart && chars[cut - 1].tag) --cut;
            // Only markup stood before the cut, so cutting there would make no progress.
            if (cut <= lineStart) cut = k;
            finish(lineStart, cut);
            lineStart = cut;
            breakAt = 0;
            x = 0;
            // Characters carried over count towards the new line. With advances of 10 and a width
            // of 100, "hello worlds" overflows at the d; the cut goes before the w, and x restarts
            // at 40 for "worl".
            for (size_t m = cut; m < k; ++m)
                if (!chars[m].tag) x += out.shaped[m].advance;
        }
        x += w;
        // The break point lies after the blank, which thus stays on the earlier line. The two
        // no-break spaces give none.
        if (IsWhiteSpace(cp) && cp != 0xA0 && cp != 0x202F) breakAt = k + 1;
    }
    // Adds the last line even when it is empty, so an empty text has one line and a final newline
    // opens another.
    finish(lineStart, chars.size());
    for (const Line& l : out.lines) {
        out.maxWidth = std::max(out.maxWidth, l.width);
        out.totalHeight += l.height;
    }
    return out;
}

bool Fits(const Layout& layout, const TextGenerationSettings& s) {
    // The small tolerance keeps rounding errors from rejecting a text that fits exactly.
    if (layout.totalHeight > s.generationExtents.y + 0.001f) return false;
    return s.horizontalOverflow == HorizontalWrapMode::Wrap || layout.maxWidth <= s.generationExtents.x + 0.001f;
}

float WrapWidth(const TextGenerationSettings& s) {
    // A box of zero width must still wrap, and Measure takes 0 as no wrapping, hence the tiny
    // minimum.
    return s.horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(0.0001f, s.generationExtents.x) : 0.0f;
}

}  // namespace

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) {
        m_verts.clear();
        m_lines.clear();
        m_chars.clear();
        m_extents = {};
        m_valid = false;
        return false;
    }
    // The layout version belongs in this test: another text using the same font may have grown or
    // cleared its texture, which makes the stored coordinates stale though text and settings are
    // unchanged.
    if (m_valid && text == m_lastText && settings == m_lastSettings && settings.font->layoutVersion() == m_layoutVersion)
        return true;

    const std::vector<RichChar> chars = ParseRichText(DecodeUtf8(text), settings.richText);
    const float scale = settings.scaleFactor > 0 ? settings.scaleFactor : 1.0f;
    TextFont& font = *settings.font;

    int size = std::max(1, settings.fontSize);
    Layout layout;
    if (settings.resizeTextForBestFit) {
        int lo = std::max(1, std::min(settings.resizeTextMinSize, settings.resizeTextMaxSize));
        int hi = std::max(lo, settings.resizeTextMaxSize);
        // The smallest size is the fallback, used even when it does not fit.
        size = lo;
        layout = Measure(chars, settings, lo, WrapWidth(settings));
        while (lo < hi) {  // the largest size that fits; sizes that fit form a prefix
            // Rounds up so that the range always shrinks: with lo 10 and hi 11, rounding down
            // would try 10 again and, if it fits, never end.
            int mid = (lo + hi + 1) / 2;
            Layout trial = Measure(chars, settings, mid, WrapWidth(settings));
            if (Fits(trial, settings)) {
                lo = mid;
                size = mid;
                layout = std::move(trial);
            } else {
                hi = mid - 1;
            }
        }
    } else {
        layout = Measure(chars, settings, size, WrapWidth(settings));
    }
    m_fontSizeUsed = size;

    // Lines shown.
    size_t shown = layout.lines.size();
    if (settings.verticalOverflow == VerticalWrapMode::Truncate) {
        float used = 0;
        shown = 0;
        for (const Line& l : layout.lines) {
            // The leading of the last line may hang out of the box. With height 30 and leading 10,
            // a box of 50 shows two lines, since 30 + 20 fits.
            if (used + l.height - l.leading > settings.generationExtents.y + 0.001f) break;
            used += l.height;
            ++shown;
        }
    }
    float blockHeight = 0;
    for (size_t k = 0; k < shown; ++k) blockHeight += layout.lines[k].height;

    const float W = settings.generationExtents.x, H = settings.generationExtents.y;
    // Positions are relative to the pivot with y up: a 100 × 40 box with its pivot in the centre
    // has left -50 and top 20.
    const float left = -settings.pivot.x * W, top = (1 - settings.pivot.y) * H;
    const float fx = AlignX(settings.textAnchor), fy = AlignY(settings.textAnchor);
    float lineTop = top - (H - blockHeight) * fy;
    // Snaps to whole pixels: at scale 2, 10.3 becomes 21 / 2 = 10.5.
    lineTop = std::round(lineTop * scale) / scale;

    struct Pending {
        size_t charIndex;
        GlyphPicture picture;
        bool has;
        float penX, baseline;
    };
    std::vector<Pending> pending;
    m_lines.clear();
    m_chars.assign(chars.size(), {});
    // Runs over the hidden lines too, so that their characters still get cursor positions; they
    // add neither a line entry nor a quad.
    for (size_t li = 0; li < layout.lines.size(); ++li) {
        const Line& line = layout.lines[li];
        float penX = left + (W - line.width) * fx;
        penX = std::round(penX * scale) / scale;
        // Centres ascent plus descent within the natural height. With natural 20, ascent 14 and
        // descent 4, the spare 2 is halved and the baseline lies 15 below the line's top.
        const float baseline = std::round((lineTop - (line.natural - line.ascent - line.descent) * 0.5f - line.ascent) * scale) / scale;
        if (li < shown) m_lines.push_back({static_cast<int>(line.first), line.height, lineTop, line.leading});
        for (size_t k = line.first; k < line.end; ++k) {
            m_chars[k].cursorPos = {penX, lineTop};
            if (chars[k].tag || chars[k].codepoint == '\n') continue;
            const Shaped& sh = layout.shaped[k];
            m_chars[k].charWidth = sh.advance;
            if (li < shown && !IsWhiteSpace(chars[k].codepoint)) pending.push_back({k, {}, false, penX, baseline});
            penX += sh.advance;
        }
        lineTop -= line.height;
    }

    // Pictures; a texture that moved its glyphs while they were being added is asked again (growth
    // keeps them in place in pixels, a clear does not).
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Compared after the pass: an unchanged version means that no picture fetched in it was
        // moved by a later one. The count ends the loop otherwise.
        const uint64_t before = font.layoutVersion();
        for (Pending& p : pending) {
            const Shaped& sh = layout.shaped[p.charIndex];
            p.has = sh.hasGlyph && font.Picture(sh.glyph, sh.pixelSize, sh.style, p.picture);
        }
        if (font.layoutVersion() == before) break;
    }

    m_verts.clear();
    m_verts.reserve(pending.size() * 4);
    // Read only now, since the passes above may have enlarged the texture and the coordinates are
    // fractions of its final size.
    const float tw = float(std::max(1, font.textureWidth())), th = float(std::max(1, font.textureHeight()));
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const Pending& p : pending) {
        const RichChar& c = chars[p.charIndex];
        const Shaped& sh = layout.shaped[p.charIndex];
        const Color color = c.style.color ? *c.style.color : settings.color;
        // A character without a picture keeps an empty quad at the pen, so each pending character
        // still has four vertices.
        float x0 = p.penX, x1 = p.penX, y0 = p.baseline, y1 = p.baseline;
        Vector2 uv0, uv1;
        if (p.has) {
            // Only the left and top edges are snapped; the others follow from the picture's size,
            // so rounding can't stretch it. At scale 2 with pen 5.3 and left 1, 11.6 rounds to 12
            // and x0 is 6; a picture 10 wide ends at 11.
            x0 = std::round(p.penX * scale + sh.offsetX + p.picture.left) / scale;
            x1 = x0 + (p.picture.right - p.picture.left) / scale;
            y1 = std::round(p.baseline * scale + sh.offsetY + p.picture.top) / scale;
            y0 = y1 - (p.picture.top - p.picture.bottom) / scale;
            // Texture coordinates have their origin at the bottom-left (as sprites do), while the
            // atlas's rows are stored top first.
            uv0 = {float(p.picture.texX) / tw, 1.0f - float(p.picture.texY) / th};
            uv1 = {float(p.picture.texX + p.picture.texWidth) / tw, 1.0f - float(p.picture.texY + p.picture.texHeight) / th};
            // The first picture sets the bounds; starting from zero would draw the origin into the
            // extents.
            if (!any) {
                minX = x0, maxX = x1, minY = y0, maxY = y1;
                any = true;
            }
            minX = std::min(minX, x0), maxX = std::max(maxX, x1), minY = std::min(minY, y0), maxY = std::max(maxY, y1);
        }
        const int material = c.style.material;
        // The corners run clockwise from the top left.
        m_verts.push_back({{x0, y1}, color, {uv0.x, uv0.y}, material});
        m_verts.push_back({{x1, y1}, color, {uv1.x, uv0.y}, material});
        m_verts.push_back({{x1, y0}, color, {uv1.x, uv1.y}, material});
        m_verts.push_back({{x0, y0}, color, {uv0.x, uv1.y}, material});
    }
    m_extents = any ? Rect{minX, minY, maxX - minX, maxY - minY} : Rect{};
    // Taken after the pictures were fetched, so that changes caused by this text itself don't
    // force a rebuild next time.
    m_layoutVersion = font.layoutVersion();
    m_lastText.assign(text);
    m_lastSettings = settings;
    m_valid = true;
    return true;
}

// The width of the widest line without wrapping, at the set font size; best fit is not applied.
// Without a font it is 0.
float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    auto chars = ParseRichText(DecodeUtf8(text), settings.richText);
    return Measure(chars, settings, std::max(1, settings.fontSize), 0).maxWidth;
}

// The height of all lines when wrapped as the settings ask, with nothing truncated and best fit
// not applied.
float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
    if (!settings.font) return 0;
    auto chars = ParseRichText(DecodeUtf8(text), settings.richText);
    return Measure(chars, settings, std::max(1, settings.fontSize), WrapWidth(settings)).totalHeight;
}

}  // namespace engine
