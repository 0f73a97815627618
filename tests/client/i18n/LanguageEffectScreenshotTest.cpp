// The demo's character (build/demo/package, loaded through the asset manager and its manifests)
// drawn by the skeletal UI graphic on offscreen GL with a LanguageEffect on it: in language 3 its
// atlas page is swapped for the package's language-3 copy (the shield reads "HÉROS" instead of
// "HERO"), compared with tests/data/i18n/hero-lang3.png; back in language 0 the frame is the very
// picture the skeleton's own screenshot expects (tests/data/skeleton/idle.png). How the pictures
// were made: tests/data/i18n/README.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "client/assets/Assets.h"
#include "client/i18n/LanguageEffect.h"
#include "client/i18n/LanguageMgr.h"
#include "client/updatefiles/Versions.h"
#include "client/util/EnvConfig.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonComponents.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRenderer.h"
#include "tests/engine/ui/UiFixture.h"
#include "tests/client/updatefiles/FreshUpdateStore.h"

using namespace kelvo;

namespace {

using namespace uitest;
namespace fs = std::filesystem;

std::string PackageDir() {
    const char* bin = std::getenv("KELVO_BIN_DIR");
    return (fs::path(bin ? bin : "build/bin") / ".." / "demo" / "package").string() + "/";
}

std::string DataPath(const std::string& file) {
    const char* source = std::getenv("KELVO_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/data/" + file;
}

// Every channel within 40 of the expected value on at least 99.5 % of the pixels (rasterisers
// differ a little at triangle edges). Empty when the picture matches, else what differs.
std::string Compare(const std::vector<uint8_t>& picture, int w, int h, const std::string& expectedPath) {
    std::string error;
    auto bytes = ReadFile(expectedPath);
    auto expected = Texture2D::Decode(*bytes, "expected", &error);
    if (!expected) return expectedPath + ": " + error;
    if (expected->width() != w || expected->height() != h) return expectedPath + " has another size";
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto e = expected->GetPixel(x, y);
            const uint8_t* a = picture.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a[c]) - int(e[size_t(c)])) > 40) {
                    ++off;
                    break;
                }
        }
    return off <= w * h / 200 ? std::string() : std::to_string(off) + " pixels differ from " + expectedPath;
}

class LanguageEffectScreenshot : public UiFixture {
protected:
    kelvo::test::FreshUpdateStore updateStore;
    void SetUp() override {
        UiFixture::SetUp();
        kelvo::Assets::ResetForTests();
        kelvo::LanguageEffect::ResetForTests();
        auto env = std::make_shared<EnvConfig>();
        env->isSingleLanguage = false;
        EnvConfig::SetInstance(env);
        LanguageMgr::Instance().set_languageType(0);
        LanguageMgr::Instance().onLanguageTypeChanged.Clear();
    }
    void TearDown() override {
        kelvo::LanguageEffect::ResetForTests();
        LanguageMgr::Instance().onLanguageTypeChanged.Clear();
        LanguageMgr::Instance().set_languageType(0);
        kelvo::Assets::ResetForTests();
        EnvConfig::SetInstance(nullptr);
        UiFixture::TearDown();
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames && !done(); ++i) player.Frame();
        return done();
    }
};

TEST_F(LanguageEffectScreenshot, TheCharacterShowsItsLanguageThreePageAndTheOriginalAgainInLanguage0) {
    // One window for the process, never torn down: the GL driver leaks on every context teardown.
    static std::string openError;
    static RenderWindow* window = [] {
        WindowOptions options;
        options.title = "language effect screenshot";
        options.width = 320;
        options.height = 240;
        options.hidden = true;
        return RenderWindow::Open(options, &openError).release();
    }();
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << openError;

    RegisterSkeletonComponents();
    kelvo::Assets::basePath = PackageDir();
    kelvo::Assets* assets = kelvo::Assets::Instance();
    assets->StartCoroutine(assets->InitManifest(false));
    const std::string heroPath = "Assets/ArtResources/Role/Hero/hero.skeleton";
    // One manifest is merged per frame: wait for the character's and the placeholder's.
    ASSERT_TRUE(FramesUntil([&] {
        return kelvo::Assets::CheckExistPath(heroPath) && kelvo::Assets::CheckExistPath(kelvo::LanguageEffect::kAlphaTexturePath);
    })) << "the demo package is built with the project";
    kelvo::LanguageEffect::LoadAlphaTexture();  // what the game start does
    auto request = kelvo::Assets::LoadAsset(heroPath, AssetType::SkeletonData, true);
    ASSERT_TRUE(FramesUntil([&] { return request->isDone(); }));
    auto hero = std::dynamic_pointer_cast<SkeletonData>(request->asset);
    ASSERT_TRUE(hero) << request->error();
    const auto ownPage = hero->atlas()->PageTexture(0);

    RenderSystem render(window->CreateDevice());
    render.Attach(player.player());
    UiRenderer ui(render);
    Screen::SetSize(320, 240);
    SceneObject* backdrop = Place(canvasObject, "Backdrop", {320, 240});
    backdrop->AddComponent<Image>()->SetColor({0.55f, 0.62f, 0.70f, 1});
    SceneObject* object = Place(canvasObject, "Hero", {200, 220}, {-50, -100});
    auto* graphic = object->AddComponent<SkeletalGraphic>();
    graphic->SetSkeletonData(hero);
    auto* effect = object->AddComponent<kelvo::LanguageEffect>();
    effect->location = 1;  // character textures
    auto entry = std::make_shared<kelvo::LanguageEffect::LangEff_Data>();
    entry->go = object;
    entry->effMats.push_back(std::make_shared<kelvo::LanguageEffect::LangEff_Mat>(kelvo::LanguageEffect::LangEff_Mat{0, "_MainTex", ""}));
    effect->dataList.push_back(entry);
    player.Frame();

    // The idle, 0.6 s in, as the skeleton's own screenshot draws it. Applying a texture
    // re-initialises the graphic, which then plays nothing until told.
    auto shoot = [&] {
        std::string error;
        EXPECT_TRUE(graphic->playback().Play(0, "idle", true, -1, &error)) << error;
        player.Seconds(0.6);
        std::vector<uint8_t> picture;
        render.CaptureFrame(player.player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int w, int h) {
            EXPECT_EQ(w, 320);
            EXPECT_EQ(h, 240);
            picture = rgba;
        });
        player.player().RunFrames(1, 0.0);  // the capture frame keeps the pose
        return picture;
    };

    LanguageMgr::Instance().UpdateLanguageType(3, true);
    ASSERT_TRUE(FramesUntil([&] {
        auto it = effect->matLoadItemDic.begin();
        return it != effect->matLoadItemDic.end() && it->second->loadState == kelvo::LanguageEffect::LoadState::LOADED;
    }));
    const auto languagePage = hero->atlas()->PageTexture(0);
    ASSERT_NE(languagePage, ownPage);
    EXPECT_EQ(kelvo::Assets::_assets.count("assets/artresources/role/texture/i18n/lang_3/hero.png"), 1u);
    const std::vector<uint8_t> three = shoot();

    LanguageMgr::Instance().UpdateLanguageType(0, true);
    EXPECT_EQ(hero->atlas()->PageTexture(0), ownPage);
    const std::vector<uint8_t> zero = shoot();

    std::string error;
    if (std::getenv("KELVO_WRITE_EXPECTED")) {
        ASSERT_TRUE(WritePng(DataPath("i18n/hero-lang3.png"), 320, 240, three, &error)) << error;
        GTEST_SKIP() << "wrote the expected picture";
    }
    EXPECT_EQ(Compare(three, 320, 240, DataPath("i18n/hero-lang3.png")), "");
    EXPECT_EQ(Compare(zero, 320, 240, DataPath("skeleton/idle.png")), "") << "language 0 draws exactly what it drew before";
    // Whatever the stored pictures say, the title must differ between the two.
    int differing = 0;
    for (size_t p = 0; p + 3 < three.size(); p += 4)
        differing += std::abs(int(three[p]) - int(zero[p])) + std::abs(int(three[p + 1]) - int(zero[p + 1])) > 60;
    EXPECT_GT(differing, 30) << "the language-3 page shows nearly what the original shows";
}

}  // namespace
