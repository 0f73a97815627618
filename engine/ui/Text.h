#pragma once
// A text laid out in the rectangle by the text generator (FreeType + HarfBuzz + FriBidi): font,
// size, style, line spacing, nine alignments, wrap/overflow, truncate/overflow, best fit, rich
// text, right-to-left and mixed lines, fallback fonts. The mesh holds the generator's quads in text
// order (triangles 0-1-2 and 2-3-0 of the corners top-left, top-right, bottom-right, bottom-left):
// one per drawn character for text whose clusters are single characters, so a mesh modifier
// reading the triangle stream sees six vertices per visible glyph; the generator's cluster map
// (`cachedTextGenerator().clusters()`) says which quads move together. The per-line
// first-character indexes, line tops and heights and the preferred sizes are exposed for controls
// built on this one.
//
// A font path that resolves to nothing draws nothing and logs one warning naming it. Texts are laid
// out in the current TextLanguage (shaping language, fallback fonts) and laid out again when it is
// replaced.
//
// Rich text's <material=N> picks a material per character: quads of index N draw with entry N of
// `materials` (N = 1 is the first), as their own batch. Untagged characters (N = 0) draw with the
// graphic's own material, and so does an index the list does not hold (logged once per index).
#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Font.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/Graphic.h"

namespace engine {

// A bitmap font asset as the text generator draws it, with the texture its glyphs are cut from.
class TexturedBitmapFont final : public BitmapFont {
public:
    // `asset` must be a bitmap font with a texture.
    explicit TexturedBitmapFont(const Font& asset);
    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }

private:
    std::shared_ptr<Texture2D> m_texture;
};

class Text : public Graphic {
    KELVO_COMPONENT(Text)
public:
    // The text property; controls built on this one may compute it (a localised key).
    virtual const std::string& text();
    virtual void SetText(const std::string& value);

    const std::shared_ptr<TextFont>& font() const { return m_font; }
    void SetFont(std::shared_ptr<TextFont> font);
    // A font asset from a pack: one font (a dynamic font's face + glyph atlas, or a bitmap font with
    // its texture) is shared by every text that uses the same asset. Null when the bytes are no font
    // or a bitmap font has no texture (logged).
    static std::shared_ptr<TextFont> FontFromAsset(const std::shared_ptr<Font>& asset);
    const std::string& fontPath() const { return m_fontPath; }
    // Resolves a font (and materials) named by path now rather than at the first draw: a control
    // measured before it ever drew, such as a list's inactive cell template, has no font yet.
    // False when a named asset is missing (it is then named in one warning).
    bool ResolveNamedAssets() { return PrepareAssets(); }

    // The materials <material=N> selects (N = 1 is the first entry; null entries count as missing).
    const std::vector<std::shared_ptr<Material>>& materials() const { return m_materials; }
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
    // Entry N of `materials` for N >= 1 when it holds one, else the graphic's own material.
    const std::shared_ptr<Material>& SubMeshMaterial(int subMesh) const override;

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
    void AdoptFont(std::shared_ptr<TextFont> font);
    // The sub-mesh a quad of material index `index` draws in: the index itself when a material
    // serves it, else 0 (logged once per index).
    int SubMeshFor(int index);

    std::shared_ptr<TextFont> m_font;
    std::shared_ptr<Texture2D> m_fontTexture;  // a bitmap font's texture; null for glyph atlases
    std::vector<std::shared_ptr<Material>> m_materials;
    std::vector<std::string> m_materialPaths;  // from fields; resolved into m_materials before drawing
    bool m_materialsResolved = true;
    std::vector<int> m_warnedIndexes;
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
    std::shared_ptr<const TextLanguage> m_builtLanguage;  // the language the mesh was laid out in
};

}  // namespace engine
