#pragma once
// Lays out a text in a rectangle and produces the quads that draw it: shaping per style run
// (HarfBuzz through the font), greedy line breaking at spaces and between CJK characters, the nine
// alignments, wrap/overflow horizontally, truncate/overflow vertically, best fit between a minimum
// and a maximum size, and rich-text markup.
//
// What callers rely on:
// - Exactly one quad (4 vertices: top-left, top-right, bottom-right, bottom-left) per drawn
//   character, in text order. A drawn character is one that is neither inside a markup tag nor
//   white space, on a line that is shown. A character whose glyph has no picture gets an empty quad
//   at its pen position, so the count still holds; a character the font lacks draws the font's
//   missing-glyph box.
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
};

struct TextCharInfo {
    Vector2 cursorPos;  // pen position at the character's start, on the line's top
    float charWidth = 0;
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
    int m_fontSizeUsed = 0;
    Rect m_extents;
    uint64_t m_layoutVersion = 0;

    bool m_valid = false;
    std::string m_lastText;
    TextGenerationSettings m_lastSettings;
};

}  // namespace engine
