/*
 * Makes single-colour pictures and atlas text in memory, and puts the process-wide UI state at a
 * known start for a widget test. The constructor resets the language, text and outline statics,
 * hooks the language into asset look-ups, then creates the canvas and runs one frame. The
 * destructor resets the same statics, so that nothing a test put there reaches the next one.
 */
#include "tests/client/ui/WidgetsFixture.h"

#include <stb/stb_image_write.h>

#include "client/i18n/Localization.h"
#include "client/i18n/LocalizationManager.h"
#include "client/ui/OutlineEx.h"

namespace kelvo::test {

namespace {
// stb may hand over one picture in several pieces, so each piece is added to the string behind
// `context`.
void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<char*>(data), static_cast<size_t>(size));
}
std::vector<uint8_t> Fill(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}
}  // namespace

std::string ColorPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px = Fill(w, h, r, g, b, a);
    std::string out;
    stbi_write_png_to_func(Append, &out, w, h, 4, px.data(), w * 4);
    return out;
}

std::string ColorJpg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px = Fill(w, h, r, g, b, 255);
    std::string out;
    // JPEG has no alpha and is lossy: the fourth channel is ignored, and decoded colours may
    // differ slightly from r, g, b.
    stbi_write_jpg_to_func(Append, &out, w, h, 4, px.data(), 90);
    return out;
}

// Names go in unescaped, so they must hold no quote or backslash.
std::string AtlasJson(const std::string& page, const std::vector<AtlasSprite>& sprites) {
    std::string json = "{\"textures\": [\"" + page + "\"], \"sprites\": [";
    for (size_t i = 0; i < sprites.size(); ++i) {
        const AtlasSprite& s = sprites[i];
        json += (i ? ", " : "") + std::string("{\"name\": \"") + s.name + "\", \"texture\": 0, \"rect\": [" + std::to_string(s.x) +
                ", " + std::to_string(s.y) + ", " + std::to_string(s.w) + ", " + std::to_string(s.h) + "]}";
    }
    return json + "]}";
}

engine::SceneObject* PlaceUi(engine::SceneObject* parent, const std::string& name, engine::Vector2 size, engine::Vector2 pos) {
    engine::SceneObject* o = engine::SceneObject::Create(name, parent);
    auto* r = o->AddComponent<engine::UiRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return o;
}

WidgetsTest::WidgetsTest() {
    RegisterUiWidgets();
    LanguageMgr::Instance().onLanguageTypeChanged.Clear();
    LanguageMgr::Instance().set_languageType(0);
    Localization::Reset();
    LocalizationManager::OnLocalize.Clear();
    OutlineEx::outlineMat.reset();
    OutlineEx::outlineMatRequest.reset();
    // The asset manager's language substitution, as the client wiring installs it.
    auto& hooks = Assets::language;
    // The hooks ask the manager at each call, so a language switched in mid-test counts from the
    // next look-up.
    hooks.languageType = [] { return LanguageMgr::Instance().languageType(); };
    hooks.isI18NUITexturePath = [](const std::string& path) { return LanguageMgr::IsI18NUITexturePath(path); };
    hooks.getI18NUITexturePath = [](const std::string& name) { return LanguageMgr::GetI18NUITexturePath(name); };
    engine::Screen::SetSize(1000, 500);
    canvasObject = engine::SceneObject::Create("Canvas");
    canvas = canvasObject->AddComponent<engine::Canvas>();
    player.Frame();
}

WidgetsTest::~WidgetsTest() {
    LanguageMgr::Instance().onLanguageTypeChanged.Clear();
    LanguageMgr::Instance().set_languageType(0);
    Localization::Reset();
    LocalizationManager::OnLocalize.Clear();
    OutlineEx::outlineMat.reset();
    OutlineEx::outlineMatRequest.reset();
}

// The list grows over the calls and is handed over whole: a pack of two entries, then one of one,
// gives three.
void WidgetsTest::AddPack(const std::string& packName, const std::vector<PackEntry>& entries) {
    WritePack(packName, entries);
    for (const PackEntry& e : entries) m_manifest.emplace_back(e.name, packName);
    SetManifest(m_manifest);
}

}  // namespace kelvo::test
