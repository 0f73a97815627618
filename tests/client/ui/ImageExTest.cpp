// The extended image: pictures by name (atlas sprites, dynamic PNG and JPG textures, files), the
// language rules, native size, graying, the authored picture in other languages, URL pictures with
// their per-call tokens, and what it releases when it goes.
#include <fstream>
#include <functional>

#include "client/ui/ImageEx.h"
#include "client/util/EnvConfig.h"
#include "engine/packs/Material.h"
#include "engine/packs/Shader.h"
#include "engine/packs/SpriteAtlas.h"
#include "engine/tween/TweenAnimation.h"
#include "tests/client/ui/WidgetsFixture.h"
#include "tests/support/HttpTestServer.h"

namespace kelvo::test {
namespace {

using engine::AssetType;

// Builds asset packs in memory, places ImageEx components on a canvas and checks what they show,
// mostly by the width and height of the sprite. Asynchronous pack loads are driven by running
// player frames until the image's request is done and has no listeners left; synchronous ones are
// checked straight after the call. AuthoredPicture adds images that wake with a sprite already
// set, and UrlPictures loads from a loopback server and collects the callback results. Tests for
// another language set it before they create the image concerned.
class ImageExTest : public WidgetsTest {
protected:
    // The sizes tell the sources apart. "btn" is 32 x 32 in the atlas but 24 x 12 in lang_2, and
    // "banner" is 40 x 20 or 44 x 22. "icon" has no lang_2 texture, "hero" has nothing but one,
    // and no pack serves language 3. Changing a size here changes the numbers the tests expect.
    ImageExTest() {
        AddPack("ui/atlas_common.qpak",
                {{"Assets/UI/Atlas/common/common.spriteatlas", AssetType::SpriteAtlas,
                  AtlasJson("Assets/UI/Atlas/common/common.png", {{"btn", 0, 0, 32, 32}, {"icon", 32, 0, 16, 16}})},
                 {"Assets/UI/Atlas/common/common.png", AssetType::Texture2D, ColorPng(64, 32, 200, 200, 200)}});
        AddPack("ui/texturedynamic.qpak",
                {{"Assets/UI/TextureDynamic/banner.png", AssetType::Texture2D, ColorPng(40, 20, 255, 0, 0)},
                 {"Assets/UI/TextureDynamic/photo.jpg", AssetType::Texture2D, ColorJpg(30, 10, 0, 0, 255)}});
        AddPack("ui/i18n_2.qpak",
                {{"Assets/UI/i18N/lang_2/btn.png", AssetType::Texture2D, ColorPng(24, 12, 0, 255, 0)},
                 {"Assets/UI/i18N/lang_2/banner.png", AssetType::Texture2D, ColorPng(44, 22, 0, 255, 0)},
                 {"Assets/UI/i18N/lang_2/hero.png", AssetType::Texture2D, ColorPng(50, 25, 0, 255, 0)}});
    }

    // The 100 x 100 rectangle matches none of the pictures, so a rectangle resized to its picture
    // can be told from one left alone.
    ImageEx* NewImage(const std::string& name = "img", engine::SceneObject* parent = nullptr) {
        return PlaceUi(parent ? parent : canvasObject, name, {100, 100})->AddComponent<ImageEx>();
    }
    // Width and height of the picture shown (0 x 0 for none).
    static std::pair<float, float> Shown(const ImageEx* image) {
        if (!image->sprite()) return {0, 0};
        return {image->sprite()->rect().width, image->sprite()->rect().height};
    }
    // Returns true as well for an image that has no request, after running all the frames. A true
    // result therefore does not prove that a picture was loaded, and callers check the size or the
    // sprite afterwards.
    bool Frames(const ImageEx* image, int frames = 30) {
        for (int i = 0; i < frames; ++i) {
            // Being done is not enough: the image shows its picture from a listener on the
            // request, so the wait goes on until the listeners have been called and removed. A
            // load that is already complete returns here without running a frame.
            if (image->request && image->request->isDone() && image->request->listenerCount() == 0) return true;
            player.Frame();
        }
        // Once the frames are used up, a finished request is accepted even if listeners remain on
        // it.
        return !image->request || image->request->isDone();
    }
};

TEST_F(ImageExTest, EveryNamedSetterShowsItsPicture) {
    const std::string file = dir.str() + "outside.png";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before any case reads it.
    std::ofstream(file, std::ios::binary) << ColorPng(12, 7, 9, 9, 9);
    struct Case {
        const char* what;
        std::function<void(ImageEx*)> call;
        float w, h;
        const char* atlas;
        bool jpg;
    };
    // The calls are stored and run later in this test. The last one captures the local file path
    // by reference, which holds because the path is declared before the table and outlives it.
    const Case cases[] = {
        {"an atlas sprite, synchronously", [](ImageEx* i) { i->SetSpriteNew("btn", "common", false, 1); }, 32, 32, "common", false},
        {"an atlas sprite, asynchronously", [](ImageEx* i) { i->SetSpriteNew("icon", "common", true, 1); }, 16, 16, "common", false},
        {"SetSprite in the base language", [](ImageEx* i) { i->SetSprite("icon", "common", true); }, 16, 16, "common", false},
        {"a dynamic PNG", [](ImageEx* i) { i->SetTexture("banner"); }, 40, 20, "", false},
        {"a dynamic JPG", [](ImageEx* i) { i->SetTextureJPG("photo"); }, 30, 10, "", true},
        {"a file outside the packs", [&](ImageEx* i) { i->SetExternalTexture(file); }, 12, 7, "", false},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so no picture, atlas name or JPG flag carries over from the
        // case before.
        ImageEx* image = NewImage(c.what);
        c.call(image);
        ASSERT_TRUE(Frames(image, 120)) << c.what;
        EXPECT_EQ(Shown(image), std::make_pair(c.w, c.h)) << c.what;
        EXPECT_EQ(image->atlasName, c.atlas) << c.what;
        EXPECT_EQ(image->isJpg, c.jpg) << c.what;
    }
}

TEST_F(ImageExTest, ASynchronousAtlasLoadShowsTheSpriteBeforeTheCallReturnsAndAnEqualNameIsIgnored) {
    ImageEx* image = NewImage();
    image->SetSpriteNew("btn", "common", false, 1);
    EXPECT_EQ(Shown(image), std::make_pair(32.0f, 32.0f)) << "no frame needed";
    std::shared_ptr<AssetRequest> request = image->request;
    ASSERT_TRUE(request);
    // The count is taken as a baseline and not compared with a fixed number, so the checks below
    // hold whoever else has a reference to the atlas request.
    const int references = request->refCount;

    // The same sprite name returns before unloading anything, even with another atlas.
    image->SetSpriteNew("btn", "elsewhere", false, 1);
    EXPECT_EQ(image->request, request);
    EXPECT_EQ(request->refCount, references);
    EXPECT_EQ(image->atlasName, "common");

    // Another sprite of the same atlas shares the request: one reference for this image still.
    image->SetSpriteNew("icon", "common", false, 1);
    EXPECT_EQ(image->request, request);
    // Taking a reference for "icon" without giving back the one for "btn" would leave the count
    // one higher here.
    EXPECT_EQ(request->refCount, references);
    EXPECT_EQ(Shown(image), std::make_pair(16.0f, 16.0f));
}

TEST_F(ImageExTest, AMissingSpriteKeepsThePictureAndAMissingAtlasClearsIt) {
    ImageEx* image = NewImage();
    image->SetSpriteNew("btn", "common", false, 1);
    // Has to come before the call: the load is synchronous and logs its message before it returns.
    // The text says that the sprite got from the atlas is empty. The path in the full message is
    // in lower case, although the pack was registered with capitals.
    log.Expect("图集中获取Sprite为空:nothing");
    image->SetSpriteNew("nothing", "common", false, 1);
    EXPECT_EQ(log.Count("assets/ui/atlas/common/common.spriteatlas图集中获取Sprite为空:nothing"), 1) << log.Dump();
    EXPECT_EQ(Shown(image), std::make_pair(32.0f, 32.0f));

    log.Expect("asset request error");
    // "btn" is still the picture on screen, but this call is not ignored as a repeat, because the
    // failed request for "nothing" came in between. The warning counted below says that the
    // resource path was not found.
    image->SetSpriteNew("btn", "missing", true, 1);
    ASSERT_TRUE(Frames(image));
    EXPECT_EQ(log.Count("找不到资源路径 assets/ui/atlas/missing/missing.spriteatlas", engine::LogType::Warning), 1);
    EXPECT_FALSE(image->sprite()) << "a request without an asset clears the picture";
}

TEST_F(ImageExTest, SetSpritePrefersTheLanguagesTextureOnlyOutsideTheBaseLanguage) {
    ImageEx* base = NewImage("base");
    // Synchronous, so the size can be checked without running a frame. It gives 32 x 32 from the
    // atlas and not 24 x 12 from lang_2.
    base->SetSprite("btn", "common", false);
    EXPECT_EQ(Shown(base), std::make_pair(32.0f, 32.0f)) << "language 0 takes the atlas even when lang_2 has the name";

    SetLanguageType(2);
    ImageEx* localized = NewImage("localized");
    localized->SetSprite("btn", "common", true);
    ASSERT_TRUE(Frames(localized));
    EXPECT_EQ(Shown(localized), std::make_pair(24.0f, 12.0f)) << "the language's texture of that name";
    EXPECT_EQ(localized->spriteName, "btn");
    // A name the language has no texture of comes from the atlas.
    ImageEx* icon = NewImage("icon");
    // Together with the case above this covers both branches in language 2: "btn" exists in lang_2
    // and wins over the atlas, while "icon" does not and falls back to it.
    icon->SetSprite("icon", "common", true);
    ASSERT_TRUE(Frames(icon));
    EXPECT_EQ(Shown(icon), std::make_pair(16.0f, 16.0f));
    // The dynamic texture path is replaced by the language's texture as well.
    ImageEx* banner = NewImage("banner");
    banner->SetTexture("banner");
    ASSERT_TRUE(Frames(banner));
    EXPECT_EQ(Shown(banner), std::make_pair(44.0f, 22.0f));
}

TEST_F(ImageExTest, NativeSizeAskedBeforeAnAsynchronousLoadIsAppliedOnceWhenThePictureArrives) {
    ImageEx* image = NewImage();
    auto* rect = image->rectTransform();
    image->SetSpriteNew("icon", "common", true, 1);
    // Called while the request is still running, so the wish is only remembered in
    // isSetNativeSize. The arriving picture then sets the rectangle to 16 x 16 and clears the
    // flag.
    image->SetNativeSize();
    EXPECT_TRUE(image->isSetNativeSize);
    EXPECT_EQ(rect->sizeDelta().x, 100) << "nothing to size to yet";
    ASSERT_TRUE(Frames(image));
    EXPECT_EQ(rect->sizeDelta().x, 16);
    EXPECT_EQ(rect->sizeDelta().y, 16);
    EXPECT_FALSE(image->isSetNativeSize);

    // 70 is neither the first picture's 16 nor the next one's 40, so a second resize could not go
    // unnoticed.
    rect->SetSizeDelta({70, 70});
    image->SetTexture("banner");
    ASSERT_TRUE(Frames(image));
    EXPECT_EQ(Shown(image), std::make_pair(40.0f, 20.0f));
    EXPECT_EQ(rect->sizeDelta().x, 70) << "the request was used up by the first picture";
}

TEST_F(ImageExTest, GrayingSharesOneGrayMaterialWithEveryExtendedImageBelowAndUngrayingClearsIt) {
    ImageEx* parent = NewImage("panel");
    ImageEx* child = NewImage("child", parent->sceneObject());
    ImageEx* hidden = NewImage("hidden", parent->sceneObject());
    // Made inactive before the graying, so the walk down from the parent has to visit inactive
    // objects to reach it.
    hidden->sceneObject()->SetActive(false);
    auto* plain = PlaceUi(parent->sceneObject(), "plain", {10, 10})->AddComponent<engine::Image>();

    parent->SetGraying(true, true);
    const std::shared_ptr<engine::Material> gray = parent->material();
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->name(), "cloneMat");
    ASSERT_TRUE(gray->shader());
    EXPECT_EQ(gray->shader()->name(), "Custom/UIGray") << "the built-in gray shader without a shader pack";
    // Compares the material pointers, not just the names: the children use the parent's instance
    // and make no copy of their own.
    EXPECT_EQ(child->material(), gray);
    EXPECT_EQ(hidden->material(), gray) << "inactive extended images are grayed too";
    EXPECT_FALSE(plain->material()) << "only extended images follow their parent";

    parent->SetGraying(false, true);
    for (ImageEx* i : {parent, child, hidden}) EXPECT_FALSE(i->material()) << i->sceneObject()->name();

    // The child has no images below it, so what this checks is the other direction: graying a
    // child does not climb to its parent.
    child->SetGraying(true, false);
    EXPECT_TRUE(child->material());
    EXPECT_FALSE(parent->material());
}

class AuthoredPicture : public ImageExTest {
protected:
    // An image whose template gave it the picture "hero" and a colour, woken in the current language.
    ImageEx* Authored() {
        engine::SceneObject* o = PlaceUi(canvasObject, "authored", {100, 100});
        // Inactive while it is put together, so the image wakes with its picture and colour in
        // place. The name "hero" leads to the lang_2 texture, and 8 x 8 against 50 x 25 shows
        // which of the two is on screen. The colour channels differ so that each can be checked
        // after a restore.
        o->SetActive(false);
        auto* image = o->AddComponent<ImageEx>();
        auto texture = std::make_shared<engine::Texture2D>("hero", 8, 8, std::make_shared<std::vector<uint8_t>>(8 * 8 * 4, 255));
        image->SetSprite(engine::Sprite::Create("hero", texture, {0, 0, 8, 8}));
        image->SetColor({1, 0.5f, 0.25f, 1});
        o->SetActive(true);
        return image;
    }
    static engine::Color Colour(const ImageEx* i) { return i->color(); }
};

TEST_F(AuthoredPicture, KeepsItsPictureAndColourInALanguageWithoutItsTexture) {
    SetLanguageType(3);
    ImageEx* image = Authored();
    player.Frames(3);
    EXPECT_EQ(Shown(image), std::make_pair(8.0f, 8.0f));
    EXPECT_EQ(Colour(image).a, 1);
    // No load is even started when the language has no texture of that name, so the picture is
    // never hidden and there is nothing to wait for.
    EXPECT_FALSE(image->request);
    ASSERT_TRUE(image->originSprite);
}

TEST_F(AuthoredPicture, IsReplacedByTheLanguagesTextureAndComesBackInTheBaseLanguage) {
    SetLanguageType(2);
    ImageEx* image = Authored();
    EXPECT_FALSE(image->sprite()) << "hidden while the language's picture loads";
    EXPECT_EQ(Colour(image).a, 0);
    ASSERT_TRUE(Frames(image));
    EXPECT_EQ(Shown(image), std::make_pair(50.0f, 25.0f));
    EXPECT_EQ(Colour(image).g, 0.5f);
    EXPECT_EQ(Colour(image).a, 1) << "the colour comes back with the picture";

    // No frame runs between this call and the checks: the authored picture is put back and the
    // request dropped inside the language change itself.
    LanguageMgr::Instance().UpdateLanguageType(0, true);
    EXPECT_EQ(Shown(image), std::make_pair(8.0f, 8.0f));
    EXPECT_FALSE(image->request) << "the language's picture is released";
}

TEST_F(AuthoredPicture, AnAuthoredFadeStartsAgainFromTheRestoredColour) {
    SetLanguageType(2);
    engine::SceneObject* o = PlaceUi(canvasObject, "faded", {100, 100});
    o->SetActive(false);
    auto* image = o->AddComponent<ImageEx>();
    auto texture = std::make_shared<engine::Texture2D>("hero", 8, 8, std::make_shared<std::vector<uint8_t>>(8 * 8 * 4, 255));
    image->SetSprite(engine::Sprite::Create("hero", texture, {0, 0, 8, 8}));
    auto* fade = o->AddComponent<engine::TweenAnimation>();
    fade->kind = engine::TweenAnimation::Kind::Fade;
    fade->endValue[0] = 0;
    fade->duration = 1;
    // Linear, so that half the duration means half the alpha: 0.5 s of 1 s gives about 0.5. The
    // bounds at the end allow 0.2 either way for the time spent in frames before and after the
    // restart.
    fade->ease = engine::Ease::Linear;
    auto* other = o->AddComponent<engine::TweenAnimation>();  // a move: left alone
    other->kind = engine::TweenAnimation::Kind::LocalMove;
    other->duration = 5;
    o->SetActive(true);
    player.Frame();  // the tweens start while the picture loads, the image still transparent
    // Taken before the picture arrives, so that the comparison below shows the move kept the same
    // tween and was not started again.
    const engine::Tween moving = other->tween();
    ASSERT_TRUE(Frames(image));
    ASSERT_TRUE(image->sprite());
    EXPECT_NE(fade->tween(), engine::Tween{}) << "made again";
    EXPECT_TRUE(fade->tween().IsPlaying());
    EXPECT_EQ(other->tween(), moving);
    player.Seconds(0.5);
    // From the restored alpha 1 towards 0: half way. Without the restart the fade from the
    // transparent start would have held it at 0.
    EXPECT_GT(image->color().a, 0.3f);
    EXPECT_LT(image->color().a, 0.7f);
}

TEST_F(AuthoredPicture, ALanguageChangeWhileItsPictureLoadsNeverLeavesItTransparent) {
    SetLanguageType(2);
    ImageEx* image = Authored();
    ASSERT_EQ(Colour(image).a, 0);
    // Back to the base language before the picture arrives, then to a language without it.
    LanguageMgr::Instance().UpdateLanguageType(0, true);
    EXPECT_EQ(Colour(image).a, 1);
    EXPECT_EQ(Shown(image), std::make_pair(8.0f, 8.0f));
    // Both changes happen without a frame between them, so the language 2 load is still under way
    // when language 3 takes over. The ten frames then give that load time to finish.
    LanguageMgr::Instance().UpdateLanguageType(2, true);
    LanguageMgr::Instance().UpdateLanguageType(3, true);
    player.Frames(10);
    EXPECT_EQ(Colour(image).a, 1);
    EXPECT_EQ(Colour(image).b, 0.25f);
    EXPECT_EQ(Shown(image), std::make_pair(8.0f, 8.0f)) << "the language-2 picture arriving late is not shown in language 3";
}

TEST_F(ImageExTest, GoingAwayReleasesItsRequestAndALateCompletionDoesNothing) {
    ImageEx* image = NewImage();
    image->SetSpriteNew("icon", "common", true, 1);
    // This shared pointer keeps the request alive after the image is gone, so its count and
    // listeners can still be read.
    std::shared_ptr<AssetRequest> request = image->request;
    ASSERT_TRUE(request);
    const int references = request->refCount;
    engine::Object::DestroyImmediate(image->sceneObject());
    EXPECT_EQ(request->refCount, references - 1);
    // With no listener left, the completion cannot reach the destroyed image. The load itself is
    // not cancelled, and the request still becomes done a few frames later.
    EXPECT_EQ(request->listenerCount(), 0u);
    player.Frames(10);
    EXPECT_TRUE(request->isDone());
}

// The server outlives the player, whose end closes the connections kept open for reuse (the
// server's stop would otherwise wait for them to time out).
struct ContentServer {
    // Kept in a base class because bases are built in order and destroyed in reverse. Listed first
    // in UrlPictures, it is destroyed after ImageExTest and its player. A plain member of
    // UrlPictures would be destroyed before them.
    HttpTestServer server;
};

// URL pictures against a loopback server standing in for the content server.
class UrlPictures : public ContentServer, public ImageExTest {
protected:
    // The tests ask for "a.png" and the server sees "/Android/a.png": ImageEx adds the platform
    // folder to the configured address. Widths 6 and 9 tell the two pictures apart. The garbage
    // file downloads normally but cannot be decoded, unlike "missing.png", which the server does
    // not have.
    UrlPictures() {
        server.Put("/Android/a.png", ColorPng(6, 6, 255, 0, 0));
        server.Put("/Android/b.png", ColorPng(9, 9, 0, 0, 255));
        server.Put("/Android/garbage.png", "this is not a picture");
        auto config = std::make_shared<EnvConfig>();
        config->resServerUrl = server.BaseUrl() + "/";
        EnvConfig::SetInstance(config);
        // Frames run faster than the clock they advance: no time-out but the one a test sets.
        ImageEx::urlTimeoutSeconds = 0;
    }
    // The time-out is static and shared by every ImageEx, so it has to be put back for the tests
    // that run afterwards.
    ~UrlPictures() override { ImageEx::urlTimeoutSeconds = 30; }
    // Runs frames until the callback has been called `count` times.
    bool UntilCalls(size_t count) {
        return player.Until([&] { return calls.size() >= count; }, 20);
    }
    // The enabled state is stored at the moment of the callback, since it can change right after
    // it. The tag is copied because the callback runs long after the call that made it has
    // returned.
    ImageEx::UrlCallback Record(const std::string& tag) {
        return [this, tag](ImageEx* image, int ok) { calls.emplace_back(tag, ok, image->enabled()); };
    }

    std::vector<std::tuple<std::string, int, bool>> calls;  // tag, result, enabled during the call
};

TEST_F(UrlPictures, HiddenWhileLoadingAndShownAfterwardsWhateverTheOutcome) {
    struct Case {
        const char* name;
        int ok;
        float shown;
    };
    const Case cases[] = {{"a.png", 1, 6}, {"missing.png", 0, 0}, {"garbage.png", 0, 0}};
    for (const Case& c : cases) {
        ImageEx* image = NewImage(c.name);
        // Without this the record of the previous case would satisfy the wait at once, and its
        // result would be checked in place of this one's.
        calls.clear();
        image->SetTextureByUrl(c.name, true, Record(c.name));
        EXPECT_FALSE(image->enabled()) << c.name;
        ASSERT_TRUE(UntilCalls(1)) << c.name;
        EXPECT_EQ(std::get<1>(calls[0]), c.ok) << c.name;
        EXPECT_TRUE(image->enabled()) << c.name;
        EXPECT_EQ(Shown(image).first, c.shown) << c.name;
        EXPECT_EQ(bool(image->urlTexture), c.ok == 1) << c.name;
    }
}

TEST_F(UrlPictures, ALateAnswerForAnEarlierCallNeverReplacesTheLaterCallsPicture) {
    server.SetFault("/Android/a.png", {.hold = true});
    ImageEx* image = NewImage();
    image->SetTextureByUrl("a.png", true, Record("a"));
    // Waits until the request has really reached the server. Otherwise the second call could be
    // made before the first download was under way, and the two would not overlap.
    ASSERT_TRUE(player.Until([&] { return server.Held("/Android/a.png") == 1; }, 20));
    // The second call does not hide: the control shows again at once, the first call's hiding gives way.
    image->SetTextureByUrl("b.png", false, Record("b"));
    EXPECT_TRUE(image->enabled());
    ASSERT_TRUE(UntilCalls(1));
    EXPECT_EQ(calls[0], std::make_tuple(std::string("b"), 1, true));
    EXPECT_EQ(Shown(image).first, 9);
    std::shared_ptr<engine::Texture2D> b = image->urlTexture;

    server.Release("/Android/a.png");
    ASSERT_TRUE(UntilCalls(2));
    EXPECT_EQ(calls[1], std::make_tuple(std::string("a"), 0, true)) << "the dropped answer reports no picture";
    EXPECT_EQ(Shown(image).first, 9) << "b stays";
    EXPECT_EQ(image->urlTexture, b);
    EXPECT_EQ(image->sprite()->texture(), b);
    // A new picture destroys the one before it, so a late answer wrongly taken as new would have
    // destroyed b even if the size still looked right.
    EXPECT_FALSE(b->IsDestroyed());
}

TEST_F(UrlPictures, ANewPictureDestroysThePreviousOneAndGoingAwayDestroysTheLast) {
    ImageEx* image = NewImage();
    image->SetTextureByUrl("a.png", false, Record("a"));
    ASSERT_TRUE(UntilCalls(1));
    // Holding the pointer keeps the C++ object, so it can still be asked whether the engine has
    // destroyed the texture.
    std::shared_ptr<engine::Texture2D> a = image->urlTexture;
    ASSERT_TRUE(a);
    image->SetTextureByUrl("b.png", false, Record("b"));
    ASSERT_TRUE(UntilCalls(2));
    EXPECT_TRUE(a->IsDestroyed());
    std::shared_ptr<engine::Texture2D> b = image->urlTexture;
    engine::Object::DestroyImmediate(image->sceneObject());
    EXPECT_TRUE(b->IsDestroyed());
}

TEST_F(UrlPictures, ACallThatOutlivesItsTimeOutFailsAndShowsTheControlAgain) {
    ImageEx::urlTimeoutSeconds = 5;
    server.SetFault("/Android/a.png", {.hold = true});
    ImageEx* image = NewImage();
    image->SetTextureByUrl("a.png", true, Record("a"));
    ASSERT_TRUE(player.Until([&] { return server.Held("/Android/a.png") == 1; }, 20));
    // One second past the limit of 5. The server is still holding its answer, so only the time-out
    // can have ended the call.
    player.Seconds(6);  // of the player's clock
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("a"), 0, false)) << "called back, then shown again";
    EXPECT_TRUE(image->enabled());
    EXPECT_FALSE(image->sprite());
    server.Release("/Android/a.png");
}

TEST_F(UrlPictures, AControlWhoseScreenClosesDuringTheDownloadGetsItsPictureAndShowsAgain) {
    server.SetFault("/Android/a.png", {.hold = true});
    ImageEx* image = NewImage();
    image->SetTextureByUrl("a.png", true, Record("a"));
    ASSERT_TRUE(player.Until([&] { return server.Held("/Android/a.png") == 1; }, 20));
    // The object goes inactive while the answer is held, so the download has to finish and deliver
    // its picture without the object being active.
    image->sceneObject()->SetActive(false);
    server.Release("/Android/a.png");
    ASSERT_TRUE(UntilCalls(1));
    EXPECT_EQ(std::get<1>(calls[0]), 1);
    image->sceneObject()->SetActive(true);
    EXPECT_TRUE(image->enabled());
    EXPECT_EQ(Shown(image).first, 6);

    // A call made while the screen is closed runs too.
    image->sceneObject()->SetActive(false);
    image->SetTextureByUrl("b.png", false, Record("b"));
    ASSERT_TRUE(UntilCalls(2));
    // The recorded true is the component's own enabled flag. It stays set although its object is
    // inactive, because this call did not ask to hide.
    EXPECT_EQ(calls[1], std::make_tuple(std::string("b"), 1, true));
    EXPECT_EQ(Shown(image).first, 9);
}

TEST_F(UrlPictures, AControlDestroyedDuringTheDownloadIsNotCalledBack) {
    server.SetFault("/Android/a.png", {.hold = true});
    ImageEx* image = NewImage();
    image->SetTextureByUrl("a.png", true, Record("a"));
    ASSERT_TRUE(player.Until([&] { return server.Held("/Android/a.png") == 1; }, 20));
    engine::Object::DestroyImmediate(image->sceneObject());
    server.Release("/Android/a.png");
    // There is no event to wait for when nothing should happen, so a fixed number of frames gives
    // the released answer time to arrive.
    player.Frames(30);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace kelvo::test
