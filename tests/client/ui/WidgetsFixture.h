#pragma once
// A screen for the widget tests: the asset manager's fixture (inline loads, packs in a temporary
// base directory) with the widgets registered, the language manager and the text table back at
// their start, the asset manager's language substitution installed as the client wires it, an
// overlay canvas, and pictures and atlases made on the spot.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/i18n/LanguageMgr.h"
#include "client/ui/UiWidgets.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiRect.h"
#include "tests/client/assets/AssetsFixture.h"

namespace kelvo::test {

// A w x h PNG of one colour.
std::string ColorPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A w x h JPEG of one colour.
std::string ColorJpg(int w, int h, uint8_t r, uint8_t g, uint8_t b);

struct AtlasSprite {
    std::string name;
    float x, y, w, h;
};
// The stored form of a sprite atlas on one page texture.
std::string AtlasJson(const std::string& page, const std::vector<AtlasSprite>& sprites);

engine::SceneObject* PlaceUi(engine::SceneObject* parent, const std::string& name, engine::Vector2 size,
                             engine::Vector2 pos = {});

class WidgetsTest : public AssetsTest {
protected:
    WidgetsTest();
    ~WidgetsTest() override;

    // Writes `packName` with the entries and lists every entry in the manifest under that pack.
    void AddPack(const std::string& packName, const std::vector<PackEntry>& entries);
    // Switches the language without telling anyone (as InitLanguage does).
    void SetLanguageType(int type) { LanguageMgr::Instance().set_languageType(type); }

    engine::SceneObject* canvasObject = nullptr;
    engine::Canvas* canvas = nullptr;

private:
    std::vector<std::pair<std::string, std::string>> m_manifest;
};

}  // namespace kelvo::test
