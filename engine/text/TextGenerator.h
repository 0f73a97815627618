#pragma once
// Lays out a text in a rectangle and produces the quads that draw it: rich-text markup, shaping
// (HarfBuzz through the font) of runs that share a direction, script, face and style, fallback
// fonts per cluster, greedy line breaking on the logical order at spaces and between CJK
// characters, bidirectional reordering of each line (FriBidi), the nine alignments,
// wrap/overflow horizontally, truncate/overflow vertically, and best fit between a minimum and a
// maximum size.
//
// What callers rely on:
// - Quads (4 vertices: top-left, top-right, bottom-right, bottom-left) come cluster by cluster in
//   text (logical) order, each cluster's glyphs in visual order within it. A cluster is what the
//   shaper keeps together: a base character with its combining marks, the characters of a
//   ligature, an Arabic lam-alef. Each glyph sits where HarfBuzz puts it, marks included.
// - A cluster has at least as many quads as it has drawn characters (neither markup nor white
//   space, on a line that is shown): a character that merged into another's glyph (a ligature's
//   second letter, a mark composed with its base) gets an empty quad at the cluster's position.
//   So text whose clusters are single characters, as most Latin, Greek, Cyrillic and CJK text is,
//   has exactly one quad per drawn character; a cluster drawn with more glyphs than characters
//   (a split vowel) has one quad per glyph. `clusters()` says which quads belong together.
// - A character the text's font lacks is drawn from the first fallback font of the settings'
//   language that has its whole cluster, else as the font's missing-glyph box. Bitmap fonts take
//   no fallback fonts.
// - Character indexes count code points of the text as given, markup tags included.
// - Positions are in the rectangle's local units, y up, with the origin at the pivot; texture
//   coordinates are in the font's texture with the origin at its bottom-left (v = 1 is the first
//   stored pixel row), the convention sprites use.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/text/TextFont.h"
#include "engine/text/TextLanguage.h"

namespace engine {

enum class TextAnchor : int {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};
enum class HorizontalWrapMode : int { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode : int { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
    std::shared_ptr<TextFont> font;
    Color color{1, 1, 1, 1};
    int fontSize = 14;
    float lineSpacing = 1;
    bool richText = true;
    // Pixels per local unit of the canvas: glyphs are rasterised at fontSize × scaleFactor.
    float scaleFactor = 1;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor textAnchor = TextAnchor::UpperLeft;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    Vector2 generationExtents;  // the rectangle's size
    Vector2 pivot{0.5f, 0.5f};
    // Language tag and fallback fonts (TextLanguage::Current() for controls); null: neither.
    std::shared_ptr<const TextLanguage> language;

    bool operator==(const TextGenerationSettings&) const = default;
};

struct TextVertex {
    Vector2 position;
    Color color;
    Vector2 uv;
    int material = 0;  // <material=N> of the character, 0 by default
};

struct TextLineInfo {
    int startCharIdx = 0;  // index of the line's first character
    float height = 0;      // line height including line spacing
    float topY = 0;        // top of the line, local units
    float leading = 0;     // extra space of the line spacing
    int spacingSteps = 0;  // distinct TextCluster::spacingStep values on the line
};

struct TextCharInfo {
    // Pen position where the character's cluster starts in its reading direction (its left edge
    // left to right, its right edge right to left), on the line's top. Characters that draw
    // nothing of their own (markup, marks, ligature parts) share a neighbour's.
    Vector2 cursorPos;
    float charWidth = 0;  // the cluster's advance on its first character, 0 on the others
};

// One cluster of a shown line, in text order (white space included). What character spacing
// needs: spacing moves whole clusters, so marks and ligature parts stay on their base.
struct TextCluster {
    int firstChar = 0, charCount = 0;  // code points [firstChar, firstChar + charCount), markup inside included
    int firstQuad = 0, quadCount = 0;  // its quads in verts() (none for white space)
    int line = 0;                      // index in lines()
    float x = 0, width = 0;            // left edge and advance, local units
    bool rightToLeft = false;          // its resolved direction
    bool joining = false;              // of a script whose letters connect (Arabic, Syriac, N'Ko, ...)
    int visualIndex = 0;               // rank from the left among the clusters of its line
    // The spacing step, counted from the left of the line: character spacing s moves the cluster by
    // s × step (minus the line's alignment share). White space takes none (-1); the clusters of one
    // word of a joining script share one step, so no space opens inside the word.
    int spacingStep = -1;
};

class TextGenerator {
public:
    // Generates the layout; false (and nothing drawn) without a font. Populating again with the same
    // text and settings while the font's texture did not move its glyphs does no work.
    bool Populate(std::string_view text, const TextGenerationSettings& settings);
    void Invalidate() { m_valid = false; }

    const std::vector<TextVertex>& verts() const { return m_verts; }
    const std::vector<TextLineInfo>& lines() const { return m_lines; }
    const std::vector<TextCharInfo>& characters() const { return m_chars; }
    const std::vector<TextCluster>& clusters() const { return m_clusters; }
    int characterCountVisible() const { return static_cast<int>(m_verts.size() / 4); }
    int fontSizeUsedForBestFit() const { return m_fontSizeUsed; }
    // Bounds of the drawn quads (empty rectangle when nothing is drawn).
    Rect rectExtents() const { return m_extents; }
    // The font texture's layout version the quads were made for.
    uint64_t layoutVersion() const { return m_layoutVersion; }

    // Width of the widest line with no wrapping; height of all lines wrapped within the settings'
    // width, never truncated. Both at the settings' font size, in local units.
    float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
    float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

private:
    std::vector<TextVertex> m_verts;
    std::vector<TextLineInfo> m_lines;
    std::vector<TextCharInfo> m_chars;
    std::vector<TextCluster> m_clusters;
    int m_fontSizeUsed = 0;
    Rect m_extents;
    uint64_t m_layoutVersion = 0;

    bool m_valid = false;
    std::string m_lastText;
    TextGenerationSettings m_lastSettings;
};

}  // namespace engine
