#pragma once
// A text laid out in the rectangle by the text generator (FreeType + HarfBuzz): font, size, style,
// line spacing, nine alignments, wrap/overflow, truncate/overflow, best fit, rich text. The mesh
// holds one quad per drawn character in text order (triangles 0-1-2 and 2-3-0 of the corners
// top-left, top-right, bottom-right, bottom-left), so a mesh modifier reading the triangle stream
// sees six vertices per visible glyph. The generator's per-line first-character indexes, line
// tops and heights and the preferred sizes are exposed for controls built on this one.
//
// A font path that resolves to nothing draws nothing and logs one warning naming it.
#include <memory>
#include <string>

#include "engine/packs/Font.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Text : public Graphic {
    KELVO_COMPONENT(Text)
public:
    // The text property; controls built on this one may compute it (a localised key).
    virtual const std::string& text();
    virtual void SetText(const std::string& value);

    const std::shared_ptr<TextFont>& font() const { return m_font; }
    void SetFont(std::shared_ptr<TextFont> font);
    // A font asset from a pack: one dynamic font (face + glyph atlas) is shared by every text that
    // uses the same asset. Null when the bytes are no font (logged).
    static std::shared_ptr<TextFont> FontFromAsset(const std::shared_ptr<Font>& asset);
    const std::string& fontPath() const { return m_fontPath; }

    int fontSize() const { return m_fontSize; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return m_fontStyle; }
    void SetFontStyle(FontStyle style);
    float lineSpacing() const { return m_lineSpacing; }
    void SetLineSpacing(float spacing);
    bool supportRichText() const { return m_richText; }
    void SetSupportRichText(bool on);
    TextAnchor alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor anchor);
    HorizontalWrapMode horizontalOverflow() const { return m_horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode mode);
    VerticalWrapMode verticalOverflow() const { return m_verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode mode);
    bool resizeTextForBestFit() const { return m_bestFit; }
    void SetResizeTextForBestFit(bool on);
    int resizeTextMinSize() const { return m_minSize; }
    int resizeTextMaxSize() const { return m_maxSize; }
    void SetResizeTextMinSize(int size);
    void SetResizeTextMaxSize(int size);

    // Settings for laying the text out in a box of `extents` (the rectangle's size for drawing).
    TextGenerationSettings GetGenerationSettings(Vector2 extents) const;
    // The layout the current mesh was built from (lines, characters, best-fit size).
    const TextGenerator& cachedTextGenerator() const { return m_generator; }
    // Preferred sizes of the current text: widest line unwrapped; height wrapped in the current width.
    float preferredWidth();
    float preferredHeight();
    // Canvas scale used for rasterising (the canvas's scale factor).
    float pixelsPerUnit() const;

    UiTexture mainTexture() const override;
    bool TextureLayoutChanged() const override;

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    void CopyRuntimeFrom(const Component& original) override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    bool PrepareAssets() override;
    std::string m_text;

private:
    std::shared_ptr<TextFont> m_font;
    std::string m_fontPath;
    bool m_fontMissing = false;
    int m_fontSize = 14;
    FontStyle m_fontStyle = FontStyle::Normal;
    float m_lineSpacing = 1;
    bool m_richText = true;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode m_horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_verticalOverflow = VerticalWrapMode::Truncate;
    bool m_bestFit = false;
    int m_minSize = 10, m_maxSize = 40;
    TextGenerator m_generator;
    TextGenerator m_layoutGenerator;
    uint64_t m_builtLayout = 0;
};

}  // namespace engine
