#pragma once
// Language-specific textures on scene objects: art with text baked into it (effect, character and
// scene textures) changes with the language. Authors put a LanguageEffect on an object with the list
// of visuals under it whose textures must change (`dataList`) and the texture family to load from
// (`location`). In a language other than 0 it loads, for each listed texture slot, the texture of
// the same name from that language's directory of the family and puts it in place; back in language
// 0 it puts back exactly what each visual had. While a language texture loads, the slot shows the
// shared placeholder (once that has loaded itself).
//
// Five kinds of visual, tried in this order on each entry's object: the skeletal UI graphic (the
// materials of its data's first atlas), the sprite renderer, any renderer with shared materials
// (meshes, particles), the UI image, any other UI graphic with a material.
//
// Ownership and lifetime:
//  - What the visuals had (`originalObj`) is held until the component is destroyed, which puts it
//    back. What the component made (`newObj`: copies of materials) is made once per visual, reused
//    for every later language and destroyed with the component. Sprites made over loaded textures
//    belong to their visual: a sprite replaced by a later language's is destroyed, one replaced by
//    the original (language 0) is only let go.
//  - Loads are asset requests of the asset manager (one reference each, released at the next
//    change of language or when the component goes). A load that completes after its language was
//    left changes nothing. Load items are pooled (at most 200 free ones).
//  - The placeholder texture and its request are process-wide (LoadAlphaTexture, also run by the
//    asset manager's game-start hook, which the client wiring connects).
//
// Failures: a language texture that does not exist or fails to load leaves the placeholder (or the
// previous language's texture) in place, and this component logs nothing about it. An error while
// handling one visual is logged naming the objects, and the other visuals are still handled.
//
// Main thread only, like every component.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequest.h"
#include "client/i18n/CallbackList.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/packs/Material.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"

namespace engine {
class Graphic;
class Image;
class Renderer;
class SceneObject;
class SkeletalGraphic;
class SkeletonAtlas;
class SpriteRenderer;
}  // namespace engine

namespace kelvo {

class LanguageEffect : public engine::Component {
    KELVO_COMPONENT(LanguageEffect)

public:
    // One texture slot of a visual.
    struct LangEff_Mat {
        int32_t matIndexs = 0;     // index into the materials array; ignored for other graphics
        std::string propertyName;  // the material's texture property
        // File name of the texture without extension; when empty it is taken from the texture in
        // the slot at the first load, and then kept.
        std::string textureName;
    };

    // What a visual had, or what this component made for it: a sprite (images, sprite renderers),
    // a materials array (renderers, skeletal graphics) or one material (other graphics).
    struct LangEff_Obj {
        std::shared_ptr<engine::Sprite> sprite;
        std::vector<std::shared_ptr<engine::Material>> materials;
        std::shared_ptr<engine::Material> material;
    };

    // One visual.
    struct LangEff_Data {
        enum class Kind { None, Skeletal, SpriteRenderer, Renderer, Image, Graphic };

        engine::Ref<engine::SceneObject> go;
        // Path of `go` relative to the component's object, as authored in templates; resolved once
        // the object tree exists (and again while it finds nothing).
        std::string goPath;
        std::vector<std::shared_ptr<LangEff_Mat>> effMats;

        // The visual found on `go` (at most one is set) and its kind, which stays when the visual
        // is destroyed, so that is told apart from "not found yet".
        Kind kind = Kind::None;
        engine::Ref<engine::SkeletalGraphic> spineObj;
        engine::Ref<engine::SpriteRenderer> spriteRendererObj;
        engine::Ref<engine::Renderer> rendererObj;
        engine::Ref<engine::Image> imageObj;
        engine::Ref<engine::Graphic> graphicObj;
        // The atlas whose materials a skeletal graphic's entry replaces (its data's first).
        std::shared_ptr<engine::SkeletonAtlas> spineAtlas;
        LangEff_Obj originalObj;
        LangEff_Obj newObj;
        // Sprites this component made for the visual, so that only those are ever destroyed.
        std::vector<std::weak_ptr<engine::Sprite>> madeSprites;

        bool found() const { return kind != Kind::None; }
        // Forgets the visual and what it had (not what was made for it).
        void Forget();
    };

    enum class LoadState : int { NOLOAD = 0, LOADING = 1, LOADED = 2 };

    // One texture load.
    struct LoadItem : std::enable_shared_from_this<LoadItem> {
        engine::Ref<LanguageEffect> langEff;
        int32_t languageType = -1;  // -1 while free or once released
        int32_t location = 0;
        std::shared_ptr<LangEff_Data> le;
        std::shared_ptr<LangEff_Mat> effMat;
        LoadState loadState = LoadState::NOLOAD;
        std::shared_ptr<AssetRequest> request;
        AssetCallback listener;

        // Asks the asset manager for the slot's texture of `languageType` in the family of
        // `location` (asynchronous, priority 0). On completion the item is LOADED and, unless it was
        // released meanwhile, the texture is applied.
        void Load();
        // Releases the request and the references; the item goes back to the free queue unless it
        // is still loading (then it is dropped, and its completion ignored) or the queue is full.
        void Push();
    };

    static constexpr int kMaxFreeLoadItems = 200;
    static constexpr const char* kAlphaTexturePath = "Assets/UI/TextureDynamic/bg/ui_common_bg_alpha0.png";
    // By `location`: 0 effect, 1 role, 2 scene ({0} the language type, {1} the texture name).
    static const std::vector<std::string> s_pAssetPathRedirects;

    LanguageEffect();
    ~LanguageEffect() override;

    // Authored: the texture family (0 effect, 1 role, 2 scene; anything else counts as 0) and the
    // visuals. The component never fills them itself.
    int32_t location = 0;
    std::vector<std::shared_ptr<LangEff_Data>> dataList;

    bool isStart = false;
    int32_t lastLanguageType = 0;
    // The load in flight or finished, by texture slot (compared by identity).
    std::map<std::shared_ptr<LangEff_Mat>, std::shared_ptr<LoadItem>> matLoadItemDic;

    // True in a single-language build while the language is 0: the component then does nothing.
    static bool IsCloseLanguageEffect();
    // Applies a language to every listed visual (nothing when it is the language applied last).
    void LoadLanguageImage(int32_t languageType);
    // The language manager's listener: applies its current language.
    void OnLanguageTypeChanged();

    // Cached engine id of a shader property name.
    static int GetShaderPropertyId(const std::string& propertyName);
    // Starts loading the shared placeholder unless it is loaded or loading. A request that ends
    // without a texture is released and forgotten, so a later call tries again.
    static void LoadAlphaTexture();
    static const std::shared_ptr<engine::Texture2D>& alphaTexture() { return s_alphaTexture; }
    static const std::shared_ptr<AssetRequest>& alphaRequest() { return s_alphaRequest; }
    // The asset path a slot loads from: the family of `location`, the language, the texture name.
    static std::string LanguageTexturePath(int32_t location, int32_t languageType, const std::string& textureName);
    static std::size_t freeLoadItemCount() { return s_freeLoadItems.size(); }
    // Drops the placeholder, the free items and the property cache (tests).
    static void ResetForTests();

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }

    // "location"; the visuals as indexed keys: "dataList.<i>.go" (path of the object relative to
    // this one), "dataList.<i>.effMats.<j>.matIndexs", ".propertyName", ".textureName".
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    friend struct LoadItem;
    enum class Handled { No, Yes };

    void ResolveObjects();
    void ReleaseLoads();
    void StartLoadTexture(const std::shared_ptr<LangEff_Data>& data, const std::shared_ptr<LangEff_Mat>& effMat,
                          int32_t languageType);
    void LoadTextureFinish(const LoadItem& item, const std::shared_ptr<engine::Texture2D>& texture);
    void ApplyTexture(LangEff_Data& data, const LangEff_Mat& effMat, const std::shared_ptr<engine::Texture2D>& texture);
    // Puts back what the visual had. When the component goes, a shared atlas is only given back
    // while it still shows this component's copies.
    void RestoreOriginal(LangEff_Data& data, bool destroying);
    void DestroyMade(LangEff_Data& data);
    // The visual went while its object stayed: gives back what can be, forgets it.
    void Abandon(LangEff_Data& data);
    std::string ObjectName() const;
    static const char* KindName(LangEff_Data::Kind kind);
    static bool VisualAlive(const LangEff_Data& data);
    static bool MadeByUs(LangEff_Data& data, const engine::Sprite* sprite);
    static std::vector<std::shared_ptr<engine::Material>> OriginalAtlasMaterials(const engine::SkeletonAtlas& atlas);

    // The handlers; each says whether it recognised the entry's visual.
    Handled HandleSkeletal(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    Handled HandleSpriteRenderer(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    Handled HandleRenderer(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    Handled HandleImage(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    Handled HandleGraphic(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    // The slots of a materials array (renderers, skeletal graphics): clones once, then loads.
    void LoadMaterialSlots(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);
    void LoadSpriteSlot(const std::shared_ptr<LangEff_Data>& data, int32_t languageType);

    CallbackList::Handle m_listener;

    static inline std::shared_ptr<engine::Texture2D> s_alphaTexture;
    static inline std::shared_ptr<AssetRequest> s_alphaRequest;
    static inline std::deque<std::shared_ptr<LoadItem>> s_freeLoadItems;
    static inline std::map<std::string, int> shaderPropertyID;
    static inline std::vector<LanguageEffect*> s_live;
};

// Registers LanguageEffect with the component factories, so templates and scenes can hold it.
void RegisterLanguageEffect();

}  // namespace kelvo
