/*
 * Holds a string with its font, materials and layout settings, and turns them into textured quads.
 * PrepareAssets loads what is known only by path; OnPopulateMesh then passes the settings from
 * GetGenerationSettings to m_generator and copies its quads into the mesh, each on the submesh of
 * its material. Setting a font or materials from code clears their paths, and WriteFields and
 * CopyRuntimeFrom use an empty path to tell the two sources apart.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/Log.h"
#include "engine/ui/Canvas.h"
#include "engine/packs/AssetResolver.h"

namespace engine {

const std::string& Text::text() { return m_text; }

void Text::SetText(const std::string& value) {
    if (value == m_text) return;
    m_text = value;
    SetVerticesDirty();
}

namespace {
// The braces fill Glyph by position, so the order here must follow the order of its fields.
std::vector<BitmapFont::Glyph> GlyphsOf(const BitmapFontDesc& desc) {
    std::vector<BitmapFont::Glyph> glyphs;
    glyphs.reserve(desc.glyphs.size());
    for (const auto& g : desc.glyphs)
        glyphs.push_back({g.codepoint, g.x, g.y, g.width, g.height, g.offsetX, g.offsetY, g.advance});
    return glyphs;
}
}  // namespace

// Dereferences the asset's bitmap description unchecked, so the asset must be a bitmap font;
// FontFromAsset tests that, and the texture, before it builds one.
TexturedBitmapFont::TexturedBitmapFont(const Font& asset)
    : BitmapFont(asset.name(), asset.texture() ? asset.texture()->width() : 0, asset.texture() ? asset.texture()->height() : 0,
                 asset.bitmap()->size, asset.bitmap()->lineHeight, asset.bitmap()->ascender, GlyphsOf(*asset.bitmap())),
      m_texture(asset.texture()) {}

void Text::SetFont(std::shared_ptr<TextFont> font) {
    // Done before the equality test: setting the font already in use still detaches it from its
    // path, so WriteFields no longer writes one.
    m_fontPath.clear();
    m_fontMissing = false;
    if (font == m_font) return;
    AdoptFont(std::move(font));
    m_generator.Invalidate();
    SetVerticesDirty();
}

void Text::AdoptFont(std::shared_ptr<TextFont> font) {
    m_font = std::move(font);
    // Only a TexturedBitmapFont supplies a texture. For other fonts, and for null, m_fontTexture
    // is null and mainTexture carries just the font.
    auto* bitmap = dynamic_cast<TexturedBitmapFont*>(m_font.get());
    m_fontTexture = bitmap ? bitmap->texture() : nullptr;
}

void Text::SetMaterials(std::vector<std::shared_ptr<Material>> materials) {
    // An equal list still goes through while paths are set, because dropping the paths is itself a
    // change.
    if (materials == m_materials && m_materialPaths.empty()) return;
    m_materials = std::move(materials);
    m_materialPaths.clear();
    m_materialsResolved = true;
    m_warnedIndexes.clear();
    SetVerticesDirty();
}

// Index 1 is the first entry of m_materials. Index 0, an index past the end and an empty entry all
// fall back to the text's own material. The result is a reference because SubMeshFor compares its
// address.
const std::shared_ptr<Material>& Text::SubMeshMaterial(int subMesh) const {
    if (subMesh >= 1 && size_t(subMesh) <= m_materials.size() && m_materials[size_t(subMesh) - 1])
        return m_materials[size_t(subMesh) - 1];
    return m_material;
}

int Text::SubMeshFor(int index) {
    // Compares addresses, not materials: only the fallback returns m_material itself, so an entry
    // that happens to hold the same material still keeps its own submesh.
    if (index == 0 || &SubMeshMaterial(index) != &m_material) return index;
    // Remembers the indexes already reported, so rebuilding the mesh does not repeat the warning.
    // Replacing the materials clears the list.
    if (std::find(m_warnedIndexes.begin(), m_warnedIndexes.end(), index) == m_warnedIndexes.end()) {
        m_warnedIndexes.push_back(index);
        std::string where = sceneObject() ? sceneObject()->Path() : std::string("?");
        const std::string tag = "<material=" + std::to_string(index) + ">";
        std::string what = "no material for " + tag;
        if (index >= 1 && size_t(index) <= m_materialPaths.size() && !m_materialPaths[size_t(index) - 1].empty())
            what = "material '" + m_materialPaths[size_t(index) - 1] + "' for " + tag + " not found";
        Log::Warning("Text on '" + where + "': " + what + "; those characters draw with the text's own material");
    }
    return 0;
}

std::shared_ptr<TextFont> Text::FontFromAsset(const std::shared_ptr<Font>& asset) {
    if (!asset) return nullptr;
    // Keyed by the asset; an entry dies with the last text using its font.
    static std::map<const Font*, std::pair<std::weak_ptr<Font>, std::weak_ptr<TextFont>>> cache;
    // The weak pointers let assets and fonts die while cached. Dead entries are swept on every
    // call, so a new Font allocated at an old address does not find its predecessor's font.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.first.expired() ? cache.erase(it) : std::next(it);
    auto& slot = cache[asset.get()];
    if (auto font = slot.second.lock(); font && slot.first.lock() == asset) return font;
    std::string error;
    std::shared_ptr<TextFont> font;
    if (asset->isBitmap()) {
        if (asset->texture()) font = std::make_shared<TexturedBitmapFont>(*asset);
        else error = "the bitmap font has no texture";
    } else {
        font = DynamicFont::FromBytes(asset->bytes(), asset->name(), &error);
    }
    if (!font) {
        Log::Warning("Text: font '" + asset->name() + "' cannot be read: " + error);
        // `slot` refers into this entry and must not be used after the erase.
        cache.erase(asset.get());
        return nullptr;
    }
    slot = {asset, font};
    return font;
}

void Text::SetFontSize(int size) {
    size = std::clamp(size, 0, 1000);
    if (size == m_fontSize) return;
    m_fontSize = size;
    SetVerticesDirty();
}
void Text::SetFontStyle(FontStyle style) {
    m_fontStyle = style;
    SetVerticesDirty();
}
void Text::SetLineSpacing(float spacing) {
    if (!std::isfinite(spacing)) return;
    m_lineSpacing = spacing;
    SetVerticesDirty();
}
void Text::SetSupportRichText(bool on) {
    m_richText = on;
    SetVerticesDirty();
}
void Text::SetAlignment(TextAnchor anchor) {
    // A value out of range is ignored here, whereas ApplyFields clamps a loaded one to 0..8.
    if (int(anchor) < 0 || int(anchor) > 8) return;
    m_alignment = anchor;
    SetVerticesDirty();
}
void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
    m_horizontalOverflow = mode;
    SetVerticesDirty();
}
void Text::SetVerticalOverflow(VerticalWrapMode mode) {
    m_verticalOverflow = mode;
    SetVerticesDirty();
}
void Text::SetResizeTextForBestFit(bool on) {
    m_bestFit = on;
    SetVerticesDirty();
}
void Text::SetResizeTextMinSize(int size) {
    m_minSize = std::clamp(size, 0, 1000);
    SetVerticesDirty();
}
void Text::SetResizeTextMaxSize(int size) {
    m_maxSize = std::clamp(size, 0, 1000);
    SetVerticesDirty();
}

float Text::pixelsPerUnit() const {
    Canvas* c = canvas();
    return c ? c->scaleFactor() : 1.0f;
}

TextGenerationSettings Text::GetGenerationSettings(Vector2 extents) const {
    TextGenerationSettings s;
    s.font = m_font;
    s.color = m_color;
    s.fontSize = m_fontSize;
    s.lineSpacing = m_lineSpacing;
    s.richText = m_richText;
    s.scaleFactor = pixelsPerUnit();
    s.fontStyle = m_fontStyle;
    s.textAnchor = m_alignment;
    s.resizeTextForBestFit = m_bestFit;
    s.resizeTextMinSize = m_minSize;
    s.resizeTextMaxSize = m_maxSize;
    s.horizontalOverflow = m_horizontalOverflow;
    s.verticalOverflow = m_verticalOverflow;
    s.generationExtents = extents;
    if (UiRect* rt = rectTransform()) s.pivot = rt->pivot();
    s.language = TextLanguage::Current();
    return s;
}

float Text::preferredWidth() {
    if (!m_font) return 0;
    // Measuring has its own generator, so m_generator keeps the quads of the last mesh build.
    return m_layoutGenerator.GetPreferredWidth(text(), GetGenerationSettings({0, 0}));
}

float Text::preferredHeight() {
    if (!m_font) return 0;
    UiRect* rt = rectTransform();
    Vector2 size = rt ? rt->size() : Vector2{};
    // The current width goes in because wrapping decides the number of lines. The result holds
    // only for that width, so the width must be settled before the height is asked for.
    return m_layoutGenerator.GetPreferredHeight(text(), GetGenerationSettings({size.x, 0}));
}

UiTexture Text::mainTexture() const { return {m_fontTexture, m_font}; }

// A stored version of 0 counts as not built yet, so this stays false until OnPopulateMesh has
// recorded a real one.
bool Text::TextureLayoutChanged() const {
    // A new language (another tag, other fallback fonts) may change every glyph: relaid like a moved atlas.
    return m_font && m_builtLayout != 0 && (m_font->layoutVersion() != m_builtLayout || m_builtLanguage != TextLanguage::Current());
}

bool Text::PrepareAssets() {
    // The result is kept instead of returning early, so that a missing main material does not stop
    // the font and the other materials from loading.
    bool ok = ResolveMaterialPath();
    // The test is on m_font, not m_fontMissing, so a font that failed to load is tried again on
    // each call.
    if (!m_fontPath.empty() && !m_font) {
        AdoptFont(FontFromAsset(AssetResolver::Load<Font>(m_fontPath)));
        m_fontMissing = !m_font;
        if (m_fontMissing) WarnMissing("font", m_fontPath);
    }
    if (!m_materialsResolved) {
        // A path that resolves to nothing leaves its index without a material (SubMeshFor says so).
        m_materials.clear();
        // An empty or failed path still takes up an entry; skipping it would shift every later
        // material to the wrong tag index.
        for (const auto& path : m_materialPaths) m_materials.push_back(path.empty() ? nullptr : AssetResolver::Load<Material>(path));
        m_materialsResolved = true;
    }
    // Missing entries in m_materials do not count as failure, since their characters fall back to
    // the text's own material.
    return ok && !m_fontMissing && m_font;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
    UiRect* rt = rectTransform();
    if (!rt || !m_font) return;
    Vector2 size = rt->size();
    const std::string& value = text();
    const TextGenerationSettings settings = GetGenerationSettings(size);
    if (!m_generator.Populate(value, settings)) return;
    // Read after Populate, so a version change during this layout is already included and
    // TextureLayoutChanged does not report it as new. When Populate fails, the previous marks
    // stay.
    m_builtLayout = m_font->layoutVersion();
    // Taken from the settings so that it records the language this mesh was laid out with.
    m_builtLanguage = settings.language;
    // Glyph positions are in pixels of the rasterised size; the generator already divides by the
    // scale factor, so they are local units here.
    const auto& verts = m_generator.verts();
    // The bound leaves out an incomplete last quad: with 10 vertices, the quads at 0 and 4 are
    // used and the last two vertices are skipped.
    for (size_t q = 0; q + 3 < verts.size(); q += 4) {
        int start = vh.currentVertCount();
        // The first vertex decides the material for the whole quad.
        const int subMesh = SubMeshFor(verts[q].material);
        for (size_t k = 0; k < 4; ++k) {
            const TextVertex& tv = verts[q + k];
            UiVertex v;
            v.position = {tv.position.x, tv.position.y, 0};
            v.color = tv.color;
            v.uv0 = tv.uv;
            v.subMesh = subMesh;
            vh.AddVert(v);
        }
        // Both triangles share the diagonal from the quad's first to its third vertex, so four
        // vertices are enough.
        vh.AddTriangle(start, start + 1, start + 2);
        vh.AddTriangle(start + 2, start + 3, start);
    }
}

void Text::ApplyFields(const FieldMap& f) {
    Graphic::ApplyFields(f);
    m_text = f.GetString("text", m_text);
    if (f.Has("font")) {
        m_fontPath = f.GetString("font");
        // PrepareAssets loads a path only while m_font is null, so the old font has to go for the
        // new path to take effect.
        AdoptFont(nullptr);
        m_fontMissing = false;
    }
    if (f.Has("materials")) {
        m_materialPaths = f.GetStrings("materials");
        m_materials.clear();
        // Leaves the loading to the next PrepareAssets. The cleared warnings let the new paths be
        // reported afresh.
        m_materialsResolved = false;
        m_warnedIndexes.clear();
    }
    SetFontSize(int(f.GetInt("fontSize", m_fontSize)));
    m_fontStyle = FontStyle(std::clamp<int64_t>(f.GetInt("fontStyle", int(m_fontStyle)), 0, 3));
    SetLineSpacing(float(f.GetNumber("lineSpacing", m_lineSpacing)));
    m_richText = f.GetBool("supportRichText", m_richText);
    m_alignment = TextAnchor(std::clamp<int64_t>(f.GetInt("alignment", int(m_alignment)), 0, 8));
    m_horizontalOverflow = HorizontalWrapMode(std::clamp<int64_t>(f.GetInt("horizontalOverflow", int(m_horizontalOverflow)), 0, 1));
    m_verticalOverflow = VerticalWrapMode(std::clamp<int64_t>(f.GetInt("verticalOverflow", int(m_verticalOverflow)), 0, 1));
    m_bestFit = f.GetBool("resizeTextForBestFit", m_bestFit);
    m_minSize = int(std::clamp<int64_t>(f.GetInt("resizeTextMinSize", m_minSize), 0, 1000));
    m_maxSize = int(std::clamp<int64_t>(f.GetInt("resizeTextMaxSize", m_maxSize), 0, 1000));
}

void Text::WriteFields(FieldMap& f) const {
    Graphic::WriteFields(f);
    uifields::Put(f, "text", m_text);
    if (!m_fontPath.empty()) uifields::Put(f, "font", m_fontPath);
    if (!m_materialPaths.empty()) f.values["materials"] = m_materialPaths;
    uifields::Put(f, "fontSize", int64_t(m_fontSize));
    uifields::Put(f, "fontStyle", int64_t(m_fontStyle));
    uifields::Put(f, "lineSpacing", double(m_lineSpacing));
    uifields::Put(f, "supportRichText", m_richText);
    uifields::Put(f, "alignment", int64_t(m_alignment));
    uifields::Put(f, "horizontalOverflow", int64_t(m_horizontalOverflow));
    uifields::Put(f, "verticalOverflow", int64_t(m_verticalOverflow));
    uifields::Put(f, "resizeTextForBestFit", m_bestFit);
    uifields::Put(f, "resizeTextMinSize", int64_t(m_minSize));
    uifields::Put(f, "resizeTextMaxSize", int64_t(m_maxSize));
}

void Text::CopyRuntimeFrom(const Component& original) {
    Graphic::CopyRuntimeFrom(original);
    auto* o = dynamic_cast<const Text*>(&original);
    if (!o) return;
    // Only a font without a path is taken over from the original; one with a path can be loaded
    // from it by PrepareAssets. The same goes for the materials.
    if (o->m_fontPath.empty()) AdoptFont(o->m_font);
    if (o->m_materialPaths.empty()) m_materials = o->m_materials;
}

}  // namespace engine
