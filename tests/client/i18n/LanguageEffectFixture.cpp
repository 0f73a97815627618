/*
 * Supplies the pictures, visuals and language packs that LanguageEffect tests run on. The
 * constructor puts the shared managers into a known state, then writes packs for languages 3 and 4
 * and announces them in one manifest; the destructor resets the shared state again. A test takes a
 * row of the visual table, lets MakeEffect put it under an effect, switches language and runs
 * frames until the loads are done. It then compares the texture the visual shows with the one the
 * asset manager holds, by pointer, so the two must come from the same request.
 */
#include "tests/client/i18n/LanguageEffectFixture.h"

#include <stb/stb_image_write.h>

#include <algorithm>

#include "client/i18n/LanguageMgr.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/particles/ParticleRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/skeleton/SkeletonJson.h"
#include "engine/ui/Image.h"
#include "engine/ui/TextureImage.h"

namespace kelvo::test {

using engine::SceneObject;
using engine::Texture2D;

// Fills an RGBA buffer of size x size x 4 bytes and has stb encode it in memory; size 2 gives 16
// bytes in rows of 8.
std::string ColourPng(int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    std::string out;
    // The callback appends instead of assigning, so the result is complete even if the encoder
    // delivers it in several pieces.
    stbi_write_png_to_func([](void* context, void* data, int n) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size_t(n)); },
                           &out, size, size, 4, rgba.data(), size * 4);
    return out;
}

// The grey fills all 256 bytes, alpha included, so a picture of grey 10 is also nearly
// transparent. That does no harm here because the tests compare textures by identity, not by look.
std::shared_ptr<Texture2D> Picture(const std::string& name, uint8_t grey) {
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(8 * 8 * 4), grey);
    return std::make_shared<Texture2D>(name, 8, 8, px);
}

namespace {

// The texture goes into "_MainTex", the slot MakeEffect names and the `shown` functions read.
std::shared_ptr<engine::Material> TexturedMaterial(const std::string& name, const std::shared_ptr<Texture2D>& texture) {
    auto material = std::make_shared<engine::Material>(name, "Unlit/Texture");
    material->SetTexture("_MainTex", texture);
    return material;
}

}  // namespace

// Parses a small source and builds the skeleton on the given page. The page path is made from the
// texture's own name, so the description and the texture passed to Create agree. Failures are
// reported with EXPECT because ASSERT can't be used in a function that returns a value; the caller
// may then get null.
std::shared_ptr<engine::SkeletonData> OnePartSkeleton(const std::shared_ptr<Texture2D>& page) {
    const char* source = R"({
      "bones": [ { "name": "root" } ],
      "parts": [ { "name": "badge", "bone": "root", "image": "badge" } ],
      "imageSets": { "default": { "badge": { "badge": { "width": 8, "height": 8 } } } },
      "animations": { "still": { "bones": { "root": { "rotate": [ { "time": 0, "value": 0 } ] } } } }
    })";
    engine::SkeletonDesc desc;
    std::string error;
    EXPECT_TRUE(engine::ReadSkeletonSource(source, "badge", {{"Assets/Test/" + page->name() + ".png", 8, 8, "Sprites/Default"}},
                                           {{"badge", 0, 0, 0, 8, 8}}, &desc, &error))
        << error;
    auto data = engine::SkeletonData::Create(std::move(desc), {page}, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

// The table is built once and shared by the tests. Its order is part of the contract: one test
// takes the image as entry 4 and the other graphic as entry 5. The stored functions hold plain
// component pointers, so they must not be called after that component is destroyed.
const std::vector<VisualKind>& VisualKinds() {
    static const std::vector<VisualKind> kinds = {
        {"SkeletalGraphic",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("skeleton", parent);
             v.original = Picture(name, 10);
             auto* g = v.go->AddComponent<engine::SkeletalGraphic>();
             g->SetSkeletonData(OnePartSkeleton(v.original));
             // Asks the graphic for its atlas at each call, so a page swapped later is seen.
             v.shown = [g] { return g->skeletonData()->atlas()->PageTexture(0).get(); };
             return v;
         }},
        {"SpriteRenderer",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("sprite", parent);
             v.original = Picture(name, 20);
             auto* r = v.go->AddComponent<engine::SpriteRenderer>();
             r->SetSprite(engine::Sprite::FromTexture(v.original));
             v.shown = [r]() -> engine::Texture* { return r->sprite() ? r->sprite()->texture().get() : nullptr; };
             // Set for sprite renderers and images only; for the other kinds it stays empty and
             // must be tested before it is called.
             v.sprite = [r] { return r->sprite(); };
             return v;
         }},
        {"MeshRenderer",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("mesh", parent);
             v.original = Picture(name, 30);
             auto* r = v.go->AddComponent<engine::MeshRenderer>();
             r->sharedMaterials = {TexturedMaterial("mesh material", v.original)};
             // Goes through the renderer's list instead of keeping the material, since the effect
             // may replace the material with a copy.
             v.shown = [r]() -> engine::Texture* { return r->sharedMaterials.at(0)->GetTexture("_MainTex").get(); };
             return v;
         }},
        {"ParticleRenderer",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("particles", parent);
             v.original = Picture(name, 40);
             auto* r = v.go->AddComponent<engine::ParticleRenderer>();
             r->SetSharedMaterial(TexturedMaterial("particle material", v.original));
             v.shown = [r]() -> engine::Texture* { return r->sharedMaterials.at(0)->GetTexture("_MainTex").get(); };
             return v;
         }},
        {"Image",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("image", parent);
             v.original = Picture(name, 50);
             auto* image = v.go->AddComponent<engine::Image>();
             image->SetSprite(engine::Sprite::FromTexture(v.original));
             v.shown = [image]() -> engine::Texture* { return image->sprite() ? image->sprite()->texture().get() : nullptr; };
             v.sprite = [image] { return image->sprite(); };
             return v;
         }},
        {"OtherGraphic",
         [](SceneObject* parent, const std::string& name) {
             Visual v;
             v.go = SceneObject::Create("graphic", parent);
             v.original = Picture(name, 60);
             auto* g = v.go->AddComponent<engine::TextureImage>();
             g->SetMaterial(TexturedMaterial("graphic material", v.original));
             // Reads the material the graphic has now, and gives null when it has none.
             v.shown = [g]() -> engine::Texture* { return g->material() ? g->material()->GetTexture("_MainTex").get() : nullptr; };
             return v;
         }},
    };
    return kinds;
}

// The names match those the tests give their original textures, which is how a language copy is
// found for a visual.
const std::vector<std::string>& LanguageEffectTest::PackedNames() {
    static const std::vector<std::string> names = {"badge_page", "title", "banner"};
    return names;
}

// The managers are shared by the whole process, so language, listeners and effect state left by an
// earlier test are cleared before anything is built.
LanguageEffectTest::LanguageEffectTest() {
    auto env = std::make_shared<EnvConfig>();
    env->isSingleLanguage = false;
    EnvConfig::SetInstance(env);
    LanguageMgr::Instance().set_languageType(0);
    LanguageMgr::Instance().onLanguageTypeChanged.Clear();
    LanguageEffect::ResetForTests();

    std::vector<std::pair<std::string, std::string>> manifest;
    // One pack per language and family: a pack finds its entries by file name.
    for (int language : {3, 4})
        for (int family = 0; family < 3; ++family) {
            std::vector<PackEntry> entries;
            const std::string pack = "lang_" + std::to_string(language) + "_" + std::to_string(family) + ".qpak";
            for (size_t n = 0; n < PackedNames().size(); ++n) {
                // Each path gets its own colour: language 3, family 1, third name gives red 150,
                // green 80, blue 120. The largest values, 200, 160 and 120, fit in a byte.
                const std::string path = Path(family, language, PackedNames()[n]);
                entries.push_back({path, engine::AssetType::Texture2D,
                                   ColourPng(4, uint8_t(language * 50), uint8_t(family * 80), uint8_t(n * 60))});
                manifest.push_back({path, pack});
            }
            WritePack(pack, entries);
        }
    // Called once with all 18 entries, after the six packs they point to have been written.
    SetManifest(manifest);
}

// Leaves language 0 and no listeners behind for the next test in the process.
LanguageEffectTest::~LanguageEffectTest() {
    LanguageEffect::ResetForTests();
    LanguageMgr::Instance().onLanguageTypeChanged.Clear();
    LanguageMgr::Instance().set_languageType(0);
}

void LanguageEffectTest::ProvidePlaceholder(bool load) {
    WritePack("placeholder.qpak", {{LanguageEffect::kAlphaTexturePath, engine::AssetType::Texture2D, ColourPng(2, 0, 0, 0, 0)}});
    // Adds to what the constructor announced: tests call this first and still load language
    // textures afterwards.
    SetManifest({{LanguageEffect::kAlphaTexturePath, "placeholder.qpak"}});
    if (!load) return;
    LanguageEffect::LoadAlphaTexture();
    // The load needs frames to finish. ASSERT only leaves this function, so the calling test goes
    // on after a failure here.
    ASSERT_TRUE(FramesUntil([] { return LanguageEffect::alphaTexture() != nullptr; })) << log.Dump();
}

// Puts the effect on a new root and the visual on a child of it. The effect is filled in before
// any frame runs, because it has started once a frame has passed and by then needs its list.
LanguageEffect* LanguageEffectTest::MakeEffect(const VisualKind& kind, const std::string& textureName, Visual* visual,
                                               int32_t location) {
    SceneObject* root = SceneObject::Create(std::string("effect on ") + kind.name);
    *visual = kind.make(root, textureName);
    auto* effect = root->AddComponent<LanguageEffect>();
    effect->location = location;
    auto data = std::make_shared<LanguageEffect::LangEff_Data>();
    data->go = visual->go;
    auto slot = std::make_shared<LanguageEffect::LangEff_Mat>();
    slot->propertyName = "_MainTex";
    data->effMats.push_back(slot);
    // Images and sprites name their own slot.
    if (std::string(kind.name) == "Image" || std::string(kind.name) == "SpriteRenderer") data->effMats.clear();
    effect->dataList.push_back(data);
    return effect;
}

// The change reaches the effects before this returns: tests look for the placeholder right after
// it, without a frame in between.
void LanguageEffectTest::SwitchLanguage(int languageType) { LanguageMgr::Instance().UpdateLanguageType(languageType, true); }

// Registry keys are lower case, so the path is lowered first. The lookup uses find, since indexing
// the map would add an empty entry and spoil later checks that a path was never requested.
std::shared_ptr<AssetRequest> LanguageEffectTest::Registered(const std::string& path) const {
    std::string key = path;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = Assets::_assets.find(key);
    return it == Assets::_assets.end() ? nullptr : it->second;
}

// Null also when the request is still running or ended without a texture, so wait for the loads
// before comparing with it.
std::shared_ptr<engine::Texture2D> LanguageEffectTest::Loaded(const std::string& path) const {
    auto request = Registered(path);
    return request && request->isDone() ? std::dynamic_pointer_cast<engine::Texture2D>(request->asset) : nullptr;
}

// An effect with no load items counts as not done; otherwise a wait could end before the first
// load had begun. A failed load also ends as LOADED, so true does not mean that a texture arrived.
bool LanguageEffectTest::LoadsDone(const LanguageEffect& effect) {
    if (effect.matLoadItemDic.empty()) return false;
    for (const auto& [slot, item] : effect.matLoadItemDic)
        if (item->loadState != LanguageEffect::LoadState::LOADED) return false;
    return true;
}

// Tests the predicate before each frame, so no frame runs if it already holds, and once more after
// the last one, so a result reached in frame maxFrames still counts.
bool LanguageEffectTest::FramesUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) player.Frame();
    return done();
}

}  // namespace kelvo::test
