// LanguageEffect on each kind of visual it handles (the table: skeletal graphic, sprite renderer,
// mesh renderer, particle renderer, image, other graphic), then what does not depend on the kind:
// the pooled load items, the error lines, skeletons sharing one atlas, authored templates and the
// placeholder's own load.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/assets/AssetRequestAsync.h"
#include "client/i18n/LanguageMgr.h"
#include "client/util/EnvConfig.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiFields.h"
#include "tests/client/i18n/LanguageEffectFixture.h"

namespace kelvo::test {
namespace {

using engine::SceneObject;

// A request already in the registry that completes only when the test says so.
class HeldTexture : public AssetRequestAsync {
public:
    explicit HeldTexture(const std::string& key) : AssetRequestAsync(key, engine::AssetType::Texture2D) {}
    // Does nothing, so the request stays open until Finish is called.
    void Load() override {}
    // Reports more work for as long as the request is not done, which keeps it waiting across
    // frames.
    bool Update() override { return !isDone(); }
    void Finish(std::shared_ptr<engine::Texture2D> texture) {
        // The asset is stored before the state changes, so that whoever reacts to the completion
        // finds the texture there.
        asset = std::move(texture);
        SetLoadState(LoadState::Loaded);
    }
};

// Runs each test below once for every row of VisualKinds.
class LanguageEffectKinds : public LanguageEffectTest, public ::testing::WithParamInterface<VisualKind> {
protected:
    const VisualKind& kind() const { return GetParam(); }
    // Every copy of a material the effect made for its first visual.
    std::vector<std::shared_ptr<engine::Material>> Copies(const LanguageEffect& effect) const {
        // Some kinds keep their copies in a list and others in a single field, so both are
        // collected and nulls skipped. The order is stable, which lets two results be compared
        // directly. An effect without visuals makes at() throw.
        const auto& made = effect.dataList.at(0)->newObj;
        std::vector<std::shared_ptr<engine::Material>> copies;
        for (const auto& m : made.materials)
            if (m) copies.push_back(m);
        if (made.material) copies.push_back(made.material);
        return copies;
    }
};

TEST_P(LanguageEffectKinds, ShowsThePlaceholderThenTheLanguageTextureAndPutsTheOriginalBackInLanguage0) {
    // Has to be loaded before the switch, or there would be no placeholder to show while the
    // language texture is on its way.
    ProvidePlaceholder();
    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    EXPECT_TRUE(effect->isStart);
    EXPECT_EQ(v.shown(), v.original.get()) << "language 0 at the start: nothing to do";
    EXPECT_TRUE(effect->matLoadItemDic.empty());

    SwitchLanguage(3);
    // Checked without running a frame: the placeholder is applied during the switch itself.
    EXPECT_EQ(v.shown(), LanguageEffect::alphaTexture().get()) << "the placeholder while the language texture loads";
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    const auto three = Loaded(Path(0, 3, "title"));
    EXPECT_EQ(v.shown(), three.get()) << "shown in the frame its load completed";
    // Holding a reference lets the test ask after the switch whether the sprite was destroyed or
    // merely released.
    std::shared_ptr<engine::Sprite> threeSprite = v.sprite ? v.sprite() : nullptr;

    SwitchLanguage(0);
    EXPECT_EQ(v.shown(), v.original.get());
    // The request is still registered at this point; only its count has dropped to zero.
    EXPECT_EQ(Registered(Path(0, 3, "title"))->refCount, 0) << "the language-3 load was released";
    if (threeSprite) {
        EXPECT_FALSE(threeSprite->IsDestroyed()) << "the language-3 sprite is only let go";
    }

    // The same copies serve the next language; the originals were never written.
    const auto copies = Copies(*effect);
    SwitchLanguage(4);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), Loaded(Path(0, 4, "title")).get());
    EXPECT_EQ(Copies(*effect), copies);
    SwitchLanguage(0);
    EXPECT_EQ(v.shown(), v.original.get());
}

TEST_P(LanguageEffectKinds, LanguageThreeTexturesArrivingAfterTheSwitchToFourChangeNothing) {
    ProvidePlaceholder();
    // The key has to be the one the asset manager will look up, so it comes from the manager
    // itself.
    const std::string key = Assets::GetExistPath(Path(0, 3, "title"), false);
    auto held = std::make_shared<HeldTexture>(key);
    held->Retain();  // the test's own reference keeps the request and its listeners alive
    // The request goes into both the map and the key list, as a regular one would, before the
    // switch, so that the effect picks it up instead of starting a real load.
    Assets::_assets[key] = held;
    Assets::_assetsKeys.push_back(key);

    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    SwitchLanguage(3);
    // A few frames change nothing, because only Finish can complete this request.
    player.Frames(3);
    ASSERT_EQ(effect->matLoadItemDic.size(), 1u);
    EXPECT_EQ(effect->matLoadItemDic.begin()->second->request, held);
    EXPECT_EQ(v.shown(), LanguageEffect::alphaTexture().get());

    // Moves on while language 3 is still open, so the effect has to let go of the held request.
    SwitchLanguage(4);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    const auto four = Loaded(Path(0, 4, "title"));
    EXPECT_EQ(v.shown(), four.get());

    // The late arrival: had the effect kept listening, this texture would replace the one for
    // language 4.
    held->Finish(Picture("title", 200));
    player.Frames(3);
    EXPECT_EQ(v.shown(), four.get()) << "a late language-3 completion must not replace language 4";
    EXPECT_EQ(held->refCount, 1) << "only the test still holds the language-3 request";
}

TEST_P(LanguageEffectKinds, AnUnknownLocationLoadsFromTheEffectFamily) {
    ProvidePlaceholder();
    Visual v;
    // 7 is none of the three families, 0 to 2, so the texture has to come from family 0.
    LanguageEffect* effect = MakeEffect(kind(), "title", &v, 7);
    player.Frame();
    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), Loaded(Path(0, 3, "title")).get());
    // A lookup that tried the other families would have left a request behind under their paths.
    EXPECT_EQ(Registered(Path(1, 3, "title")), nullptr);
    EXPECT_EQ(Registered(Path(2, 3, "title")), nullptr);

    // The other families by their numbers, for comparison; made in language 3, they load at their start.
    Visual role, scene;
    LanguageEffect* roleEffect = MakeEffect(kind(), "banner", &role, 1);
    LanguageEffect* sceneEffect = MakeEffect(kind(), "banner", &scene, 2);
    // No switch is needed here, since the language is already 3 when these two effects start.
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*roleEffect) && LoadsDone(*sceneEffect); }));
    EXPECT_EQ(role.shown(), Loaded(Path(1, 3, "banner")).get());
    EXPECT_EQ(scene.shown(), Loaded(Path(2, 3, "banner")).get());
}

TEST_P(LanguageEffectKinds, ASingleLanguageBuildInLanguage0ListensToNothingAndLoadsNothing) {
    // Set before the effect exists, because the check that follows is on what it does when it
    // starts.
    EnvConfig::Instance()->isSingleLanguage = true;
    // Counted before the effect is made, so an added listener would show as a difference.
    const size_t listeners = LanguageMgr::Instance().onLanguageTypeChanged.size();
    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    EXPECT_EQ(LanguageMgr::Instance().onLanguageTypeChanged.size(), listeners);

    SwitchLanguage(3);
    player.Frames(5);
    EXPECT_EQ(Registered(Path(0, 3, "title")), nullptr);
    // The placeholder was not provided in this test, so a request here could only come from the
    // effect.
    EXPECT_EQ(LanguageEffect::alphaRequest(), nullptr);
    EXPECT_EQ(v.shown(), v.original.get());
    EXPECT_TRUE(effect->matLoadItemDic.empty());
}

TEST_P(LanguageEffectKinds, AMissingLanguageTextureKeepsThePlaceholder) {
    ProvidePlaceholder();
    // Announced ahead of the failing load, which is expected to log it.
    log.Expect("asset request error");
    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    SwitchLanguage(5);  // no pack has language 5
    // The failed load still completes its item, so this wait ends, and the placeholder is not
    // replaced by an empty texture.
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), LanguageEffect::alphaTexture().get());
}

// Differs from the test above in leaving the placeholder out: with nothing to cover the visual
// during the load, what it showed before stays when the load fails.
TEST_P(LanguageEffectKinds, WithoutThePlaceholderAMissingTextureLeavesThePreviousLanguage) {
    log.Expect("asset request error");
    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), Loaded(Path(0, 3, "title")).get());
    SwitchLanguage(5);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), Loaded(Path(0, 3, "title")).get());
}

TEST_P(LanguageEffectKinds, DestroyingTheEffectPutsTheOriginalBackAndDestroysItsCopies) {
    ProvidePlaceholder();
    Visual v;
    LanguageEffect* effect = MakeEffect(kind(), "title", &v);
    player.Frame();
    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(v.shown(), Loaded(Path(0, 3, "title")).get());
    // Collected beforehand, since the effect can't be asked once it is destroyed; the references
    // also keep the copies readable for the checks below.
    const auto copies = Copies(*effect);
    engine::Object::DestroyImmediate(effect);
    EXPECT_EQ(v.shown(), v.original.get());
    for (const auto& copy : copies) EXPECT_TRUE(copy->IsDestroyed()) << copy->name();
    EXPECT_EQ(Registered(Path(0, 3, "title"))->refCount, 0);

    // Gone means gone: a later switch reaches no listener of it.
    SwitchLanguage(4);
    // Gives a load that was wrongly started time to appear in the registry.
    player.Frames(3);
    EXPECT_EQ(v.shown(), v.original.get());
    EXPECT_EQ(Registered(Path(0, 4, "title")), nullptr);
}

// The kind's name becomes part of the test name, so it must be unique in the table and made of
// characters GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Visuals, LanguageEffectKinds, ::testing::ValuesIn(VisualKinds()),
                         [](const ::testing::TestParamInfo<VisualKind>& info) { return std::string(info.param.name); });

// ---- independent of the kind ----

TEST_F(LanguageEffectTest, FreeLoadItemsArePooledUpToTwoHundredAndLoadingOnesAreDropped) {
    ProvidePlaceholder();
    SceneObject* root = SceneObject::Create("many");
    auto* effect = root->AddComponent<LanguageEffect>();
    // 250 is 50 more than the pool may hold, so both the limit and the surplus are seen.
    for (int i = 0; i < 250; ++i) {
        auto data = std::make_shared<LanguageEffect::LangEff_Data>();
        data->go = SceneObject::Create("image", root);
        // All the pictures share one name and so ask for the same language texture, yet each
        // visual has a load item of its own.
        data->go->AddComponent<engine::Image>()->SetSprite(engine::Sprite::FromTexture(Picture("title", 1)));
        effect->dataList.push_back(data);
    }
    player.Frame();
    // LoadsDone would be too weak here: all 250 items must be present as well as finished.
    auto allLoaded = [&] {
        for (const auto& [slot, item] : effect->matLoadItemDic)
            if (item->loadState != LanguageEffect::LoadState::LOADED) return false;
        return effect->matLoadItemDic.size() == 250;
    };
    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil(allLoaded));
    // Nothing had been released before the first switch, so the pool starts empty.
    EXPECT_EQ(LanguageEffect::freeLoadItemCount(), 0u);

    SwitchLanguage(4);  // 250 finished items released: 200 kept, and the new loads take them
    EXPECT_EQ(LanguageEffect::freeLoadItemCount(), 0u);
    EXPECT_EQ(effect->matLoadItemDic.size(), 250u);
    // No frame has run since the switch to 4, so all 250 items are still loading. If any had been
    // pooled, a late completion could reach an item already in use for another load.
    SwitchLanguage(3);  // released while loading: dropped, never reused
    EXPECT_EQ(LanguageEffect::freeLoadItemCount(), 0u);
    ASSERT_TRUE(FramesUntil(allLoaded));
    SwitchLanguage(0);
    // All 250 had finished: 200 go to the pool and the other 50 are dropped.
    EXPECT_EQ(LanguageEffect::freeLoadItemCount(), size_t(LanguageEffect::kMaxFreeLoadItems));
    EXPECT_TRUE(effect->matLoadItemDic.empty());
}

TEST_F(LanguageEffectTest, AVisualDestroyedUnderItsObjectIsLoggedAndTheOthersGoOn) {
    ProvidePlaceholder();
    Visual first, second;
    LanguageEffect* effect = MakeEffect(VisualKinds()[4], "title", &first);  // an image
    // The log lines checked below contain this name.
    effect->sceneObject()->SetName("Panel");
    second = VisualKinds()[5].make(effect->sceneObject(), "banner");  // and another graphic
    auto data = std::make_shared<LanguageEffect::LangEff_Data>();
    data->go = second.go;
    data->effMats.push_back(std::make_shared<LanguageEffect::LangEff_Mat>(LanguageEffect::LangEff_Mat{0, "_MainTex", ""}));
    effect->dataList.push_back(data);
    player.Frame();

    SwitchLanguage(3);
    // Both messages are announced before the image is destroyed: one comes when the pending load
    // finishes, the other at the next switch.
    log.Expect("LoadTextureFinish error");
    log.Expect("LoadLanguageImage error");
    // Only the component goes; its object stays, so the effect still has a valid object whose
    // visual is missing. The load for it is under way at this moment.
    engine::Object::DestroyImmediate(first.go->GetComponent<engine::Image>());
    // The item of the destroyed image must reach LOADED as well, or this wait would run out.
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(log.Count("LoadTextureFinish error Panel , image\nits Image has been destroyed"), 1) << log.Dump();
    EXPECT_EQ(second.shown(), Loaded(Path(0, 3, "banner")).get()) << "the other visual is still handled";

    SwitchLanguage(4);
    // Already logged when the switch returns, before any frame.
    EXPECT_EQ(log.Count("LoadLanguageImage error Panel , image\nits Image has been destroyed"), 1) << log.Dump();
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*effect); }));
    EXPECT_EQ(second.shown(), Loaded(Path(0, 4, "banner")).get());

    // A new image on the object is found at the next change.
    auto* image = first.go->AddComponent<engine::Image>();
    // The name "title" decides which language texture the new image will get.
    image->SetSprite(engine::Sprite::FromTexture(Picture("title", 5)));
    SwitchLanguage(3);
    // Waits for the picture itself, which shows that the new component was taken up in place of
    // the destroyed one.
    ASSERT_TRUE(FramesUntil([&] { return image->sprite()->texture() == Loaded(Path(0, 3, "title")); }));
}

TEST_F(LanguageEffectTest, SkeletonsSharingAnAtlasGetItsOwnMaterialsBackAndKeepALanguageWhileOneStillShowsIt) {
    ProvidePlaceholder();
    const auto page = Picture("badge_page", 9);
    const auto data = OnePartSkeleton(page);
    // Remembered before any effect has touched the atlas, as the state that has to come back at
    // the end.
    const auto own = data->atlas()->materials();
    std::vector<LanguageEffect*> effects;
    for (const char* name : {"left", "right"}) {
        SceneObject* o = SceneObject::Create(name);
        // Both graphics get the same skeleton data, so either effect changes what the other one
        // draws.
        o->AddComponent<engine::SkeletalGraphic>()->SetSkeletonData(data);
        auto* effect = o->AddComponent<LanguageEffect>();
        auto entry = std::make_shared<LanguageEffect::LangEff_Data>();
        entry->go = o;
        entry->effMats.push_back(std::make_shared<LanguageEffect::LangEff_Mat>(LanguageEffect::LangEff_Mat{0, "_MainTex", ""}));
        effect->dataList.push_back(entry);
        effects.push_back(effect);
    }
    player.Frame();
    auto shows = [&] { return data->atlas()->PageTexture(0); };

    auto bothDone = [&] { return LoadsDone(*effects[0]) && LoadsDone(*effects[1]); };
    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil(bothDone));
    EXPECT_EQ(shows(), Loaded(Path(0, 3, "badge_page")));
    SwitchLanguage(0);
    // The effect that came second found the first one's copies on the atlas. If it took those for
    // the originals, they would be put back here.
    EXPECT_EQ(data->atlas()->materials(), own) << "the atlas's own materials, not the other component's copies";
    EXPECT_EQ(shows(), page);

    SwitchLanguage(3);
    ASSERT_TRUE(FramesUntil(bothDone));
    EXPECT_EQ(shows(), Loaded(Path(0, 3, "badge_page")));
    // Destroy the component whose copies the atlas shows: the other one is still in language 3.
    auto holder = std::find_if(effects.begin(), effects.end(),
                               [&](LanguageEffect* e) { return e->dataList[0]->newObj.materials == data->atlas()->materials(); });
    ASSERT_NE(holder, effects.end());
    // Picked before the holder is destroyed: if the holder is the first entry this is the second,
    // and the other way round.
    LanguageEffect* remaining = effects[holder == effects.begin() ? 1 : 0];
    engine::Object::DestroyImmediate(*holder);
    EXPECT_EQ(shows(), Loaded(Path(0, 3, "badge_page")));
    // The atlas must pass to the survivor's copies, because those of the destroyed effect are gone
    // with it.
    EXPECT_EQ(data->atlas()->materials(), remaining->dataList[0]->newObj.materials);
    // With the last user gone, nothing needs the language page any more and the atlas returns to
    // its own materials.
    engine::Object::DestroyImmediate(remaining);
    EXPECT_EQ(data->atlas()->materials(), own);
}

TEST_F(LanguageEffectTest, TemplatesCarryTheLocationAndTheVisualsAndCopiesReferToTheirOwnParts) {
    // Components are created from their names in the template, so both registrations must come
    // before Instantiate.
    engine::RegisterUiComponents();
    RegisterLanguageEffect();
    ProvidePlaceholder();
    // The image's sprite is named by path in a pack that is open, as authored screens are.
    engine::PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/UI/Badge/title.png", engine::AssetType::Texture2D, ColourPng(4, 9, 9, 9)));
    ASSERT_TRUE(writer.WriteFile(dir.str() + "badge.qpak"));
    // Kept in a variable for the rest of the test, so the pack stays open while the sprite path is
    // resolved.
    auto pack = engine::Pack::LoadFromFile(dir.str() + "badge.qpak");
    ASSERT_TRUE(pack);

    engine::TemplateNode root;
    root.name = "Card";
    engine::ComponentData effect{"LanguageEffect", true, {}};
    // List members are written as dotted paths with their index. The one with "x" as index is
    // wrong on purpose: it must be logged once and add no entry, so the list ends with size 1.
    effect.fields.values = {{"location", int64_t{1}},
                            {"dataList.0.go", std::string("Badge")},
                            {"dataList.0.effMats.0.propertyName", std::string("_MainTex")},
                            {"dataList.x.go", std::string("Nothing")}};
    root.components.push_back(effect);
    engine::TemplateNode badge;
    badge.name = "Badge";
    badge.components.push_back({"Image", true, {{{"sprite", std::string("Assets/UI/Badge/title.png")}}}});
    root.children.push_back(badge);

    // Switched before the card exists, so its effect has to load the language texture when it
    // starts.
    SwitchLanguage(3);
    SceneObject* card = engine::Instantiate(root);
    EXPECT_EQ(log.Count("field 'dataList.x.go' is not one of"), 1) << log.Dump();
    auto* le = card->GetComponent<LanguageEffect>();
    ASSERT_EQ(le->dataList.size(), 1u);
    EXPECT_EQ(le->location, 1);
    // The template gives only the name "Badge"; after Instantiate the field must point to the
    // card's own child.
    EXPECT_EQ(le->dataList[0]->go.get(), card->FindChild("Badge"));
    auto* image = card->FindChild("Badge")->GetComponent<engine::Image>();
    ASSERT_TRUE(FramesUntil([&] { return LoadsDone(*le); }));
    EXPECT_EQ(image->sprite()->texture(), Loaded(Path(1, 3, "title"))) << "the role family, for location 1";

    // A plain copy of the field would still point into the first card, so the clone's reference is
    // compared with the clone's own child.
    SceneObject* copy = engine::CloneObject(card, nullptr);
    auto* copied = copy->GetComponent<LanguageEffect>();
    ASSERT_EQ(copied->dataList.size(), 1u);
    EXPECT_EQ(copied->location, 1);
    EXPECT_EQ(copied->dataList[0]->go.get(), copy->FindChild("Badge"));
    ASSERT_EQ(copied->dataList[0]->effMats.size(), 1u);
    EXPECT_EQ(copied->dataList[0]->effMats[0]->propertyName, "_MainTex");
}

TEST_F(LanguageEffectTest, APlaceholderThatFailsToLoadIsForgottenSoALaterCallTriesAgain) {
    log.Expect("asset request error");
    // No pack holds the placeholder yet, so this request is bound to fail.
    LanguageEffect::LoadAlphaTexture();
    // The reference kept here allows the count to be read after the effect has let the request go.
    const auto first = LanguageEffect::alphaRequest();
    ASSERT_TRUE(first);
    LanguageEffect::LoadAlphaTexture();
    EXPECT_EQ(LanguageEffect::alphaRequest(), first) << "one request at a time";
    // A failed request is dropped, not kept, so null here means that the next call is free to
    // start over.
    ASSERT_TRUE(FramesUntil([] { return LanguageEffect::alphaRequest() == nullptr; }));
    EXPECT_EQ(LanguageEffect::alphaTexture(), nullptr);
    EXPECT_EQ(first->refCount, 0);

    EXPECT_EQ(Registered(LanguageEffect::kAlphaTexturePath), nullptr) << "the failure is not kept to answer the next call";
    // Passing false only makes the pack available, leaving the second attempt to the test.
    ProvidePlaceholder(false);
    LanguageEffect::LoadAlphaTexture();
    ASSERT_TRUE(FramesUntil([] { return LanguageEffect::alphaTexture() != nullptr; }));
    // The placeholder picture is 2 x 2, so this width shows that the texture came from its pack.
    EXPECT_EQ(LanguageEffect::alphaTexture()->width(), 2);
}

}  // namespace
}  // namespace kelvo::test
