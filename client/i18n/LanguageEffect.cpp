/*
 * Replaces the textures that a component's listed objects show with the copies for the current
 * language, and puts the originals back for type 0. Start, OnEnable and the language listener lead
 * to LoadLanguageImage, whose Handle methods find each entry's visual, record its original once
 * and start a LoadItem per slot. An arriving texture goes through LoadTextureFinish to
 * ApplyTexture, which puts it on a copied material or a new sprite, never on the original. The
 * placeholder texture, the pool of load items and the list of live components are static and
 * shared by the instances. Originals must be recorded before anything is applied, because
 * RestoreOriginal depends on them.
 */
#include "client/i18n/LanguageEffect.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "client/assets/Assets.h"
#include "client/i18n/LanguageMgr.h"
#include "client/util/EnvConfig.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/render/PropertyId.h"
#include "engine/render/Renderer.h"
#include "engine/skeleton/SkeletalGraphic.h"
#include "engine/skeleton/SkeletonAtlas.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

namespace {

using engine::Material;
using engine::Sprite;
using engine::Texture2D;

// Authored lists are bounded, so a damaged template cannot make the component allocate without end.
constexpr size_t kMaxAuthoredIndex = 1024;

// "dir/name.png" -> "name": texture names are file names without extension.
std::string TextureStem(std::string_view name) {
    if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Cuts the last extension only, so "dir/a.b.png" gives "a.b"; a name that merely starts with a
    // dot stays whole.
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// The name of the texture a material shows in `property` (an object or a path), or "".
std::string CurrentTextureName(const Material& material, const std::string& property) {
    // A texture object wins over a path, even when the material has both.
    if (auto texture = material.GetTexture(property)) return TextureStem(texture->name());
    if (auto path = material.GetTexturePath(property); path && !path->empty()) return TextureStem(*path);
    return {};
}

std::string NameOf(const engine::SceneObject* object) { return object ? object->name() : std::string("null"); }

std::string Describe(const LanguageEffect::LangEff_Obj& o) {
    if (o.sprite) return o.sprite->name();
    if (o.material) return o.material->name();
    std::string text = "[";
    for (size_t i = 0; i < o.materials.size(); ++i) {
        if (i) text += ", ";
        text += o.materials[i] ? o.materials[i]->name() : std::string("null");
    }
    return text + "]";
}

// Parses a decimal index below kMaxAuthoredIndex at the start of `text`, followed by '.' or the end.
bool ReadIndex(std::string_view& text, size_t* index) {
    size_t end = text.find('.');
    std::string_view digits = text.substr(0, end);
    // Four digits are enough for an index below 1024, and the limit keeps the parsed number small.
    if (digits.empty() || digits.size() > 4) return false;
    size_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pointer check refuses trailing characters such as "1x". `index` and `text` are written
    // only on success: "12.go" gives 12 and leaves "go".
    if (ec != std::errc() || ptr != digits.data() + digits.size() || value >= kMaxAuthoredIndex) return false;
    *index = value;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return true;
}

}  // namespace

// An entry's row is chosen by `location`; {0} takes the language type and {1} the texture name.
// Location 1, type 2 and "title" give Assets/ArtResources/Role/Texture/i18N/lang_2/title.png.
const std::vector<std::string> LanguageEffect::s_pAssetPathRedirects = {
    "Assets/ArtResources/Effect/Texture/i18N/lang_{0}/{1}.png",
    "Assets/ArtResources/Role/Texture/i18N/lang_{0}/{1}.png",
    "Assets/ArtResources/Scene/Texture/i18N/lang_{0}/{1}.png",
};

// ---- entries ----

void LanguageEffect::LangEff_Data::Forget() {
    // Drops the visual and the recorded original, so the next change of language searches again.
    // The copies in newObj are left alone: the callers run DestroyMade afterwards, and it still
    // has to reach them.
    spineObj.Reset();
    spriteRendererObj.Reset();
    rendererObj.Reset();
    imageObj.Reset();
    graphicObj.Reset();
    spineAtlas.reset();
    kind = Kind::None;
    originalObj = {};
}

// ---- load items ----

void LanguageEffect::LoadItem::Load() {
    loadState = LoadState::LOADING;
    // An item that still holds a request gives it up first; the listener goes before the request
    // is unloaded, so the old load cannot report to this item.
    if (request) {
        if (listener) request->RemoveListener(listener);
        Assets::UnloadAsset(request);
        request.reset();
        listener.reset();
    }
    const std::string path = LanguageTexturePath(location, languageType, effMat ? effMat->textureName : std::string());
    request = Assets::LoadAsset(path, engine::AssetType::Texture2D, true, Assets::LOADPRIORITY_HEIGHT);
    if (!request) {
        // Without a request no callback will come, so the item counts as finished and the visual
        // keeps what it shows now.
        loadState = LoadState::LOADED;
        return;
    }
    // The request's listener list must not keep the item (and through it the request) alive.
    std::weak_ptr<LoadItem> weak = weak_from_this();
    listener = request->AddListener([weak](AssetRequest& done) {
        // The table in the component or the pool owns the item; if neither does any more, the lock
        // fails and the result is dropped.
        auto self = weak.lock();
        if (!self) return;
        self->loadState = LoadState::LOADED;
        // Push marks an item it takes back with -1, so a callback that still reached such an item
        // would apply nothing.
        if (self->languageType == -1) return;
        if (LanguageEffect* owner = self->langEff.get())
            owner->LoadTextureFinish(*self, std::dynamic_pointer_cast<Texture2D>(done.asset));
    });
}

// Takes the item out of use: cancels its request, drops its references to the component, entry and
// slot, and offers it to the pool. It needs an owning shared_ptr because of shared_from_this.
void LanguageEffect::LoadItem::Push() {
    if (request) {
        if (listener) request->RemoveListener(listener);
        Assets::UnloadAsset(request);
    }
    request.reset();
    listener.reset();
    langEff.Reset();
    le.reset();
    effMat.reset();
    languageType = -1;
    // An item whose load had not finished is not reused, and the pool has a fixed limit. In both
    // cases the item simply dies with its last reference.
    if (loadState == LoadState::LOADING || s_freeLoadItems.size() >= size_t(kMaxFreeLoadItems)) return;
    loadState = LoadState::NOLOAD;
    s_freeLoadItems.push_back(shared_from_this());
}

// ---- statics ----

bool LanguageEffect::IsCloseLanguageEffect() {
    // Without a published record the build counts as single-language, as the record's default says.
    const EnvConfig* env = EnvConfig::Instance();
    const bool singleLanguage = env ? env->isSingleLanguage : true;
    // A single-language build showing the base language needs no replacement, so the callers
    // return before they record originals or load anything.
    return singleLanguage && LanguageMgr::Instance().languageType() == 0;
}

int LanguageEffect::GetShaderPropertyId(const std::string& propertyName) {
    auto it = shaderPropertyID.find(propertyName);
    // The engine is asked once per name; later calls answer from the table.
    if (it == shaderPropertyID.end()) it = shaderPropertyID.emplace(propertyName, engine::ShaderPropertyId(propertyName)).first;
    return it->second;
}

std::string LanguageEffect::LanguageTexturePath(int32_t location, int32_t languageType, const std::string& textureName) {
    const std::string& format =
        s_pAssetPathRedirects[location >= 0 && size_t(location) < s_pAssetPathRedirects.size() ? size_t(location) : 0];
    std::string path;
    path.reserve(format.size() + textureName.size() + 8);
    for (size_t i = 0; i < format.size(); ++i) {
        // The pattern is walked once and inserted text is not scanned again, so a texture name
        // containing "{0}" stays as it is. Adding 2 here and 1 in the loop skips the three
        // characters of the mark.
        if (format.compare(i, 3, "{0}") == 0) {
            path += std::to_string(languageType);
            i += 2;
        } else if (format.compare(i, 3, "{1}") == 0) {
            path += textureName;
            i += 2;
        } else {
            path += format[i];
        }
    }
    return path;
}

void LanguageEffect::LoadAlphaTexture() {
    // One load serves all components; a call while it is running or after it succeeded does
    // nothing.
    if (s_alphaTexture || s_alphaRequest) return;
    std::shared_ptr<AssetRequest> request =
        Assets::LoadAsset(kAlphaTexturePath, engine::AssetType::Texture2D, true, Assets::LOADPRIORITY_NORMAL);
    if (!request) return;
    // Has to be stored before the listener is added, because the listener compares the finished
    // request with it.
    s_alphaRequest = request;
    request->AddListener([](AssetRequest& done) {
        if (s_alphaRequest.get() != &done) return;  // forgotten meanwhile (a reset)
        if (auto texture = std::dynamic_pointer_cast<Texture2D>(done.asset)) {
            // The request stays in s_alphaRequest after success. Slots whose load began before
            // this moment are not revisited, so they get no placeholder.
            s_alphaTexture = std::move(texture);
            return;
        }
        // Moving the request out clears the way for a new attempt by the next StartLoadTexture.
        std::shared_ptr<AssetRequest> failed = std::move(s_alphaRequest);
        s_alphaRequest.reset();
        Assets::UnloadAsset(failed);
        // A failed request left in the registry would answer the next call with the same failure.
        if (failed->refCount <= 0) Assets::UnloadAssetNow(failed);
    });
}

void LanguageEffect::ResetForTests() {
    s_alphaTexture.reset();
    s_alphaRequest.reset();
    s_freeLoadItems.clear();
    shaderPropertyID.clear();
}

// ---- lifecycle ----

LanguageEffect::LanguageEffect() { s_live.push_back(this); }

// OnDestroy normally removed the entry already, and erasing again finds nothing. This covers an
// instance destroyed without that call, whose pointer would otherwise dangle in s_live.
LanguageEffect::~LanguageEffect() { std::erase(s_live, this); }

void LanguageEffect::Awake() { ResolveObjects(); }

void LanguageEffect::Start() {
    // Set before the early return, so a later OnEnable knows it may load by itself. An OnEnable
    // before Start registers the listener and leaves the first load to Start.
    isStart = true;
    if (IsCloseLanguageEffect()) return;
    LoadLanguageImage(LanguageMgr::Instance().languageType());
}

void LanguageEffect::OnEnable() {
    if (IsCloseLanguageEffect()) return;
    // Catches up with a language change that happened while the component was disabled; for an
    // unchanged type LoadLanguageImage returns at once.
    if (isStart) LoadLanguageImage(LanguageMgr::Instance().languageType());
    if (m_listener) return;
    // The callback holds a Ref instead of a bare `this`, so it finds null once the component is
    // gone.
    engine::Ref<LanguageEffect> self(this);
    m_listener = LanguageMgr::Instance().AddUpdateListener([self] {
        if (LanguageEffect* effect = self.get()) effect->OnLanguageTypeChanged();
    });
}

void LanguageEffect::OnDisable() {
    // Disabling ends the notifications only: textures already shown stay, and running loads still
    // finish.
    if (!m_listener) return;
    LanguageMgr::Instance().RemoveUpdateListener(m_listener);
    m_listener.reset();
}

void LanguageEffect::OnDestroy() {
    // Running loads go first, so no texture can arrive after an original has been put back.
    ReleaseLoads();
    for (const std::shared_ptr<LangEff_Data>& data : dataList) {
        if (!data || !data->found()) continue;
        const std::string go = NameOf(data->go.get());
        // Restoring and destroying are guarded separately: a failure to restore one entry is
        // logged and neither keeps its copies alive nor stops the entries after it.
        try {
            RestoreOriginal(*data, true);
        } catch (const std::exception& e) {
            engine::Log::Error("_RestoreOriginal error " + ObjectName() + " , " + go + " , " + Describe(data->originalObj) + "\n" +
                               e.what());
        }
        try {
            data->Forget();
            // Comes after the restore, so the visual no longer shows the copies when they are
            // destroyed.
            DestroyMade(*data);
        } catch (const std::exception& e) {
            engine::Log::Error("lang effect destroy error " + ObjectName() + " , " + go + "\n" + e.what());
        }
    }
    // From here on other components no longer consider this one's copies when they look for the
    // owner of a shared atlas.
    std::erase(s_live, this);
}

void LanguageEffect::OnLanguageTypeChanged() { LoadLanguageImage(LanguageMgr::Instance().languageType()); }

std::string LanguageEffect::ObjectName() const { return NameOf(sceneObject()); }

void LanguageEffect::ResolveObjects() {
    // Only entries without an object are looked up. A path that finds nothing now is tried again
    // at the next change of language, since LoadLanguageImage calls this each time it applies one.
    for (const std::shared_ptr<LangEff_Data>& data : dataList)
        if (data && !data->go && !data->goPath.empty())
            if (engine::SceneObject* object = engine::uifields::FindRelative(sceneObject(), data->goPath)) data->go = object;
}

void LanguageEffect::ReleaseLoads() {
    // Push may hand items back to the shared queue: take the table first.
    auto items = std::move(matLoadItemDic);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    matLoadItemDic.clear();
    for (auto& [slot, item] : items)
        if (item) item->Push();
}

// ---- applying a language ----

void LanguageEffect::LoadLanguageImage(int32_t languageType) {
    if (IsCloseLanguageEffect()) return;
    // Start and OnEnable may both ask for the same type; the second request ends here and starts
    // no loads.
    if (languageType == lastLanguageType) return;
    // Loads of the previous language are dropped first, or a late texture of it could replace one
    // of the new language.
    ReleaseLoads();
    // Other components read this value in RestoreOriginal to learn whether this one shows a
    // language on a shared atlas.
    lastLanguageType = languageType;
    ResolveObjects();
    // A copy: the list may be replaced (from Lua) while a visual is handled.
    const std::vector<std::shared_ptr<LangEff_Data>> list = dataList;
    for (const std::shared_ptr<LangEff_Data>& data : list) {
        if (!data || !data->go) continue;
        try {
            // An entry without a kind has simply not found its visual yet, which is no error. One
            // with a kind has lost it, so it is cleaned up and reported now, and the next change
            // starts afresh.
            if (data->kind != LangEff_Data::Kind::None && !VisualAlive(*data)) {
                const char* kind = KindName(data->kind);
                Abandon(*data);
                throw std::runtime_error(std::string("its ") + kind + " has been destroyed");
            }
            // The first handler to answer Yes owns the entry, and the kind it records makes the
            // others answer No from then on. For an object that several would accept the order
            // decides, so SpriteRenderer comes before Renderer and Image before Graphic. Yes can
            // also mean that there is nothing to do yet.
            if (HandleSkeletal(data, languageType) == Handled::Yes) continue;
            if (HandleSpriteRenderer(data, languageType) == Handled::Yes) continue;
            if (HandleRenderer(data, languageType) == Handled::Yes) continue;
            if (HandleImage(data, languageType) == Handled::Yes) continue;
            HandleGraphic(data, languageType);
        } catch (const std::exception& e) {
            engine::Log::Error("LoadLanguageImage error " + ObjectName() + " , " + NameOf(data->go.get()) + "\n" + e.what());
        }
    }
}

const char* LanguageEffect::KindName(LangEff_Data::Kind kind) {
    switch (kind) {
        case LangEff_Data::Kind::Skeletal: return "SkeletalGraphic";
        case LangEff_Data::Kind::SpriteRenderer: return "SpriteRenderer";
        case LangEff_Data::Kind::Renderer: return "Renderer";
        case LangEff_Data::Kind::Image: return "Image";
        case LangEff_Data::Kind::Graphic: return "Graphic";
        case LangEff_Data::Kind::None: break;
    }
    return "visual";
}

// Checks the reference that belongs to the recorded kind. None counts as not alive, which is why
// LoadLanguageImage tests for None before it asks.
bool LanguageEffect::VisualAlive(const LangEff_Data& data) {
    switch (data.kind) {
        case LangEff_Data::Kind::Skeletal: return bool(data.spineObj);
        case LangEff_Data::Kind::SpriteRenderer: return bool(data.spriteRendererObj);
        case LangEff_Data::Kind::Renderer: return bool(data.rendererObj);
        case LangEff_Data::Kind::Image: return bool(data.imageObj);
        case LangEff_Data::Kind::Graphic: return bool(data.graphicObj);
        case LangEff_Data::Kind::None: break;
    }
    return false;
}

void LanguageEffect::Abandon(LangEff_Data& data) {
    // The visual went while its object stayed: what remains of ours is the shared atlas, which may
    // still hold our copies; the next change of language looks for a visual again.
    RestoreOriginal(data, true);
    // RestoreOriginal reads the kind, the atlas and the originals, so it has to run before they
    // are cleared here.
    data.Forget();
    DestroyMade(data);
}

std::vector<std::shared_ptr<Material>> LanguageEffect::OriginalAtlasMaterials(const engine::SkeletonAtlas& atlas) {
    // Skeletons of one data share its atlas. When another component's copies are in it now, what
    // the atlas had before is that component's original, not its copies.
    const auto& current = atlas.materials();
    // Without this search a second component on the same atlas would record the first one's copies
    // as its originals, and could put them back after the first had destroyed them.
    for (const LanguageEffect* other : s_live)
        for (const std::shared_ptr<LangEff_Data>& d : other->dataList)
            if (d && d->kind == LangEff_Data::Kind::Skeletal && d->spineAtlas.get() == &atlas && !d->newObj.materials.empty() &&
                d->newObj.materials == current)
                return d->originalObj.materials;
    return current;
}

LanguageEffect::Handled LanguageEffect::HandleSkeletal(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    using Kind = LangEff_Data::Kind;
    if (data->kind != Kind::None && data->kind != Kind::Skeletal) return Handled::No;
    engine::SkeletalGraphic* graphic = data->kind == Kind::Skeletal ? data->spineObj.get() : data->go->GetComponent<engine::SkeletalGraphic>();
    if (!graphic) return Handled::No;
    const std::shared_ptr<engine::SkeletonData>& skeleton = graphic->skeletonData();
    // Answers Yes without recording a kind: no other handler takes the object, and the next change
    // of language looks at the skeleton again.
    if (!skeleton || skeleton->atlases().empty() || !skeleton->atlases().front()) return Handled::Yes;
    if (data->kind == Kind::None) {
        data->kind = Kind::Skeletal;
        data->spineObj = graphic;
        // Works on the first atlas only. The entry shares ownership of it, so the materials can
        // still be put back when the graphic itself is gone.
        data->spineAtlas = skeleton->atlases().front();
        data->originalObj.materials = OriginalAtlasMaterials(*data->spineAtlas);
    }
    if (data->effMats.empty() || data->originalObj.materials.empty()) return Handled::Yes;
    if (languageType == 0) {
        // The copies stay in newObj and are used again when another language is chosen.
        data->spineAtlas->SetMaterials(data->originalObj.materials);
        graphic->Initialize(true);
        return Handled::Yes;
    }
    LoadMaterialSlots(data, languageType);
    return Handled::Yes;
}

LanguageEffect::Handled LanguageEffect::HandleSpriteRenderer(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    using Kind = LangEff_Data::Kind;
    if (data->kind != Kind::None && data->kind != Kind::SpriteRenderer) return Handled::No;
    engine::SpriteRenderer* renderer =
        data->kind == Kind::SpriteRenderer ? data->spriteRendererObj.get() : data->go->GetComponent<engine::SpriteRenderer>();
    if (!renderer) return Handled::No;
    if (data->kind == Kind::None) {
        std::shared_ptr<Sprite> sprite = renderer->EnsureSprite();
        // Without a sprite there is nothing to name the texture by; the next change looks again.
        if (!sprite) return Handled::Yes;
        data->kind = Kind::SpriteRenderer;
        data->spriteRendererObj = renderer;
        // Recorded once, on the way from None. A later pass must not read it again, because the
        // renderer may then be showing a sprite made by ApplyTexture.
        data->originalObj.sprite = std::move(sprite);
    }
    if (languageType == 0) {
        renderer->SetSprite(data->originalObj.sprite);
        return Handled::Yes;
    }
    LoadSpriteSlot(data, languageType);
    return Handled::Yes;
}

LanguageEffect::Handled LanguageEffect::HandleImage(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    using Kind = LangEff_Data::Kind;
    if (data->kind != Kind::None && data->kind != Kind::Image) return Handled::No;
    engine::Image* image = data->kind == Kind::Image ? data->imageObj.get() : data->go->GetComponent<engine::Image>();
    if (!image) return Handled::No;
    if (data->kind == Kind::None) {
        std::shared_ptr<Sprite> sprite = image->EnsureSprite();
        if (!sprite) return Handled::Yes;
        data->kind = Kind::Image;
        data->imageObj = image;
        data->originalObj.sprite = std::move(sprite);
    }
    if (languageType == 0) {
        image->SetSprite(data->originalObj.sprite);
        return Handled::Yes;
    }
    LoadSpriteSlot(data, languageType);
    return Handled::Yes;
}

// A sprite has no material index or property, so only the first slot counts, and it is created
// when the author gave none. An authored texture name wins; otherwise the original sprite's
// texture names the file, so "ui/title.png" loads "title" from the language's directory.
void LanguageEffect::LoadSpriteSlot(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    const std::shared_ptr<Sprite>& original = data->originalObj.sprite;
    const std::string name = original && original->texture() ? TextureStem(original->texture()->name()) : std::string();
    if (data->effMats.empty()) {
        auto slot = std::make_shared<LangEff_Mat>();
        slot->textureName = name;
        data->effMats.push_back(std::move(slot));
    } else if (!data->effMats.front()) {
        data->effMats.front() = std::make_shared<LangEff_Mat>();
        data->effMats.front()->textureName = name;
    } else if (data->effMats.front()->textureName.empty()) {
        data->effMats.front()->textureName = name;
    }
    StartLoadTexture(data, data->effMats.front(), languageType);
}

LanguageEffect::Handled LanguageEffect::HandleRenderer(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    using Kind = LangEff_Data::Kind;
    if (data->kind != Kind::None && data->kind != Kind::Renderer) return Handled::No;
    engine::Renderer* renderer = data->kind == Kind::Renderer ? data->rendererObj.get() : data->go->GetComponent<engine::Renderer>();
    if (!renderer) return Handled::No;
    if (data->kind == Kind::None) {
        // A renderer without materials yet is looked at again at the next change.
        if (renderer->sharedMaterials.empty()) return Handled::Yes;
        data->kind = Kind::Renderer;
        data->rendererObj = renderer;
        // Copies the list of pointers, not the materials. ApplyTexture later assigns a list of
        // clones, so the materials recorded here are not changed by it.
        data->originalObj.materials = renderer->sharedMaterials;
    }
    if (renderer->sharedMaterials.empty() || data->effMats.empty()) return Handled::Yes;
    if (languageType == 0) {
        renderer->sharedMaterials = data->originalObj.materials;
        return Handled::Yes;
    }
    LoadMaterialSlots(data, languageType);
    return Handled::Yes;
}

void LanguageEffect::LoadMaterialSlots(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    std::vector<std::shared_ptr<Material>>& clones = data->newObj.materials;
    // The clones are made once per entry and reused for later languages. They match the originals
    // index for index, a null staying null, so matIndexs is valid for both lists.
    if (clones.empty()) {
        const auto& original = data->originalObj.materials;
        clones.resize(original.size());
        for (size_t i = 0; i < original.size(); ++i)
            if (original[i]) clones[i] = original[i]->Clone(original[i]->name());
    }
    // A copy: starting a load may apply the placeholder, which never changes the slots.
    const std::vector<std::shared_ptr<LangEff_Mat>> slots = data->effMats;
    for (const std::shared_ptr<LangEff_Mat>& slot : slots) {
        // A slot that points outside the materials, or at an empty place, is skipped silently; the
        // other slots still load.
        if (!slot || slot->matIndexs < 0 || size_t(slot->matIndexs) >= clones.size()) continue;
        const std::shared_ptr<Material>& clone = clones[size_t(slot->matIndexs)];
        if (!clone || slot->propertyName.empty()) continue;
        if (slot->textureName.empty()) {
            // Stored in the slot before a load for it begins. Later languages reuse this name
            // instead of reading it from a texture that was put there since.
            slot->textureName = CurrentTextureName(*clone, slot->propertyName);
            if (slot->textureName.empty()) continue;
        }
        StartLoadTexture(data, slot, languageType);
    }
}

LanguageEffect::Handled LanguageEffect::HandleGraphic(const std::shared_ptr<LangEff_Data>& data, int32_t languageType) {
    using Kind = LangEff_Data::Kind;
    if (data->kind != Kind::None && data->kind != Kind::Graphic) return Handled::No;
    engine::Graphic* graphic = data->kind == Kind::Graphic ? data->graphicObj.get() : data->go->GetComponent<engine::Graphic>();
    if (!graphic) return Handled::No;
    if (data->kind == Kind::None) {
        data->kind = Kind::Graphic;
        data->graphicObj = graphic;
        // Recorded before any copy is set, and also what type 0 sets again. Unlike the material
        // lists, the copy is not made here but by ApplyTexture when the first texture arrives.
        data->originalObj.material = graphic->EnsureMaterial();
    }
    if (languageType == 0) {
        graphic->SetMaterial(data->originalObj.material);
        return Handled::Yes;
    }
    const std::shared_ptr<Material> material = graphic->EnsureMaterial();
    if (!material) return Handled::Yes;
    const std::vector<std::shared_ptr<LangEff_Mat>> slots = data->effMats;
    // A graphic has one material, so matIndexs plays no part and slots differ by property name
    // alone.
    for (const std::shared_ptr<LangEff_Mat>& slot : slots) {
        if (!slot || slot->propertyName.empty()) continue;
        if (slot->textureName.empty()) {
            slot->textureName = CurrentTextureName(*material, slot->propertyName);
            if (slot->textureName.empty()) continue;
        }
        StartLoadTexture(data, slot, languageType);
    }
    return Handled::Yes;
}

void LanguageEffect::StartLoadTexture(const std::shared_ptr<LangEff_Data>& data, const std::shared_ptr<LangEff_Mat>& effMat,
                                      int32_t languageType) {
    std::shared_ptr<LoadItem> item;
    if (!s_freeLoadItems.empty()) {
        // A pooled item comes back from Push with its references cleared, so each field a load
        // depends on is set again below.
        item = std::move(s_freeLoadItems.front());
        s_freeLoadItems.pop_front();
    } else {
        item = std::make_shared<LoadItem>();
    }
    item->langEff = engine::Ref<LanguageEffect>(this);
    item->languageType = languageType;
    item->le = data;
    item->effMat = effMat;
    item->location = location;
    item->loadState = LoadState::NOLOAD;

    // Shows the placeholder at once when it is there, so the previous picture does not stay up
    // during the load. Otherwise its load is only started, for the benefit of later slots.
    if (s_alphaTexture) LoadTextureFinish(*item, s_alphaTexture);
    else LoadAlphaTexture();

    // One load per slot: a slot listed twice keeps its latest load only.
    if (auto it = matLoadItemDic.find(effMat); it != matLoadItemDic.end() && it->second != item) {
        std::shared_ptr<LoadItem> previous = std::move(it->second);
        // The new item takes the place in the table before the old one is pushed, so the table
        // never refers to an item that is back in the pool.
        it->second = item;
        previous->Push();
    } else {
        matLoadItemDic[effMat] = item;
    }
    // Comes last, when the table holds the item: the request's listener has just a weak pointer,
    // so the table is what keeps the item alive until the texture arrives.
    item->Load();
}

void LanguageEffect::LoadTextureFinish(const LoadItem& item, const std::shared_ptr<Texture2D>& texture) {
    // Used for the placeholder and for the loaded texture alike. A failed load, or an asset of
    // another type, arrives as null and leaves the visual as it is.
    if (!item.le || !item.effMat || !texture) return;
    LangEff_Data& data = *item.le;
    // The entry's object is gone: nothing of it is on screen any more.
    if (!data.go) return;
    // Errors are logged here so that they do not escape into the asset request that is calling its
    // listeners.
    try {
        if (!VisualAlive(data)) throw std::runtime_error(std::string("its ") + KindName(data.kind) + " has been destroyed");
        ApplyTexture(data, *item.effMat, texture);
    } catch (const std::exception& e) {
        engine::Log::Error("LoadTextureFinish error " + ObjectName() + " , " + NameOf(data.go.get()) + "\n" + e.what());
    }
}

bool LanguageEffect::MadeByUs(LangEff_Data& data, const Sprite* sprite) {
    // Clearing out expired entries on each question keeps the list from growing with every change
    // of language.
    std::erase_if(data.madeSprites, [](const std::weak_ptr<Sprite>& s) { return s.expired(); });
    for (const std::weak_ptr<Sprite>& made : data.madeSprites)
        if (made.lock().get() == sprite) return true;
    return false;
}

void LanguageEffect::ApplyTexture(LangEff_Data& data, const LangEff_Mat& effMat, const std::shared_ptr<Texture2D>& texture) {
    using Kind = LangEff_Data::Kind;
    switch (data.kind) {
        case Kind::SpriteRenderer:
        case Kind::Image: {
            // One of these two is set, according to the kind; LoadTextureFinish has already
            // checked that it is alive.
            engine::SpriteRenderer* renderer = data.spriteRendererObj.get();
            engine::Image* image = data.imageObj.get();
            // Typically the placeholder's sprite is current when the real texture arrives. It is
            // in madeSprites and is destroyed, whereas the original sprite is kept for type 0.
            std::shared_ptr<Sprite> current = renderer ? renderer->sprite() : image->sprite();
            // Only a sprite this component made is destroyed; one set by anybody else is theirs.
            if (current && current != data.originalObj.sprite && MadeByUs(data, current.get())) engine::Object::Destroy(current.get());
            std::string error;
            const engine::Rect whole{0, 0, float(texture->width()), float(texture->height())};
            std::shared_ptr<Sprite> sprite = Sprite::Create(texture->name(), texture, whole, {0.5f, 0.5f},
                                                            Sprite::kDefaultPixelsPerUnit, {}, &error);
            if (!sprite) throw std::runtime_error("no sprite can be made of texture '" + texture->name() + "': " + error);
            // Recorded so that the next texture recognises the sprite as ours. The weak pointer
            // does not keep it alive; the visual it is set on does.
            data.madeSprites.push_back(sprite);
            if (renderer) renderer->SetSprite(std::move(sprite));
            else image->SetSprite(std::move(sprite));
            return;
        }
        case Kind::Renderer: {
            engine::Renderer* renderer = data.rendererObj.get();
            auto& clones = data.newObj.materials;
            if (effMat.matIndexs >= 0 && size_t(effMat.matIndexs) < clones.size() && clones[size_t(effMat.matIndexs)])
                clones[size_t(effMat.matIndexs)]->SetTexture(effMat.propertyName, texture);
            // The whole list is assigned even though one slot changed. Materials whose texture has
            // not arrived yet show a clone that still looks like the original.
            renderer->sharedMaterials = clones;
            return;
        }
        case Kind::Graphic: {
            engine::Graphic* graphic = data.graphicObj.get();
            std::shared_ptr<Material>& made = data.newObj.material;
            if (!made) {
                const std::shared_ptr<Material>& base = graphic->material();
                // With no material there is nothing to copy and nowhere to put the texture.
                if (!base) return;
                made = base->Clone(base->name());
            }
            // Setting the same material again would not tell the canvas that it changed.
            if (graphic->material() == made) graphic->SetMaterial(nullptr);
            else if (graphic->material()) made->CopyPropertiesFromMaterial(*graphic->material());
            // Has to follow the property copy above, which would otherwise overwrite the new
            // texture with the one of the current material.
            made->SetTexture(effMat.propertyName, texture);
            graphic->SetMaterial(made);
            return;
        }
        case Kind::Skeletal: {
            engine::SkeletalGraphic* graphic = data.spineObj.get();
            auto& clones = data.newObj.materials;
            if (effMat.matIndexs >= 0 && size_t(effMat.matIndexs) < clones.size() && clones[size_t(effMat.matIndexs)])
                clones[size_t(effMat.matIndexs)]->SetTexture(effMat.propertyName, texture);
            // The atlas receives the copies before the graphic is initialised again. Other
            // skeletons with this atlas share the change, which is why RestoreOriginal checks
            // whose copies are in it.
            data.spineAtlas->SetMaterials(clones);
            graphic->Initialize(true);
            return;
        }
        case Kind::None: return;
    }
}

void LanguageEffect::RestoreOriginal(LangEff_Data& data, bool destroying) {
    using Kind = LangEff_Data::Kind;
    switch (data.kind) {
        case Kind::SpriteRenderer:
            // The visual may be gone already, as when Abandon calls this, so each kind tests its
            // reference and then has nothing to restore.
            if (auto* renderer = data.spriteRendererObj.get()) renderer->SetSprite(data.originalObj.sprite);
            return;
        case Kind::Image:
            if (auto* image = data.imageObj.get()) image->SetSprite(data.originalObj.sprite);
            return;
        case Kind::Renderer:
            if (auto* renderer = data.rendererObj.get()) renderer->sharedMaterials = data.originalObj.materials;
            return;
        case Kind::Graphic:
            if (auto* graphic = data.graphicObj.get()) graphic->SetMaterial(data.originalObj.material);
            return;
        case Kind::Skeletal: {
            // Other skeletons share the atlas: when it shows another component's copies now, they
            // are that component's to take back.
            if (!data.spineAtlas || data.originalObj.materials.empty()) return;
            if (!destroying) {
                data.spineAtlas->SetMaterials(data.originalObj.materials);
            } else {
                // Takes the atlas back only while it holds exactly this entry's copies; if not,
                // somebody else set it last.
                if (data.spineAtlas->materials() != data.newObj.materials) return;
                // Another component still showing a language on this atlas keeps it showing.
                const std::vector<std::shared_ptr<Material>>* successor = nullptr;
                for (const LanguageEffect* other : s_live) {
                    // Components on the base language are passed over, because they want the
                    // originals and not their unused copies.
                    if (other == this || other->lastLanguageType == 0) continue;
                    for (const std::shared_ptr<LangEff_Data>& d : other->dataList)
                        if (d && d.get() != &data && d->kind == LangEff_Data::Kind::Skeletal && d->spineAtlas == data.spineAtlas &&
                            !d->newObj.materials.empty())
                            successor = &d->newObj.materials;
                }
                // Example: A and B both show a language on one atlas and B applied last. When B is
                // destroyed, A's copies go in; with no such A, the originals do.
                data.spineAtlas->SetMaterials(successor ? *successor : data.originalObj.materials);
            }
            if (auto* graphic = data.spineObj.get()) graphic->Initialize(true);
            return;
        }
        case Kind::None: return;
    }
}

// Call it only after the visual or atlas has stopped using the copies. Emptying newObj makes the
// next use clone afresh, and makes a second call harmless.
void LanguageEffect::DestroyMade(LangEff_Data& data) {
    for (std::shared_ptr<Material>& clone : data.newObj.materials)
        if (clone) engine::Object::Destroy(clone.get());
    if (data.newObj.material) engine::Object::Destroy(data.newObj.material.get());
    data.newObj = {};
}

// ---- authored fields ----

void LanguageEffect::ApplyFields(const engine::FieldMap& fields) {
    location = int32_t(fields.GetInt("location", location));
    static constexpr std::string_view kPrefix = "dataList.";
    // Keyed by number, so entry 10 follows entry 2, which sorting the field names as text would
    // reverse.
    std::map<size_t, std::shared_ptr<LangEff_Data>> entries;
    std::map<std::pair<size_t, size_t>, std::shared_ptr<LangEff_Mat>> slots;
    bool any = false;
    for (const auto& [key, value] : fields.values) {
        std::string_view rest(key);
        if (rest.substr(0, kPrefix.size()) != kPrefix) continue;
        // Set even for a field that turns out to be unknown: one name with the prefix is enough to
        // replace the current list.
        any = true;
        rest.remove_prefix(kPrefix.size());
        size_t entry = 0, slot = 0;
        bool understood = ReadIndex(rest, &entry);
        if (understood) {
            // The entry exists from the moment its index is read, whatever follows.
            // "dataList.2.effMats.0.textureName" creates entry 2, then slot 0 of it, and leaves
            // "textureName" to be matched.
            auto& data = entries[entry];
            if (!data) data = std::make_shared<LangEff_Data>();
            if (rest == "go") {
                data->goPath = fields.GetString(key);
            } else if (rest.substr(0, 8) == "effMats." && (rest.remove_prefix(8), ReadIndex(rest, &slot))) {
                auto& mat = slots[{entry, slot}];
                if (!mat) mat = std::make_shared<LangEff_Mat>();
                if (rest == "matIndexs") mat->matIndexs = int32_t(fields.GetInt(key, mat->matIndexs));
                else if (rest == "propertyName") mat->propertyName = fields.GetString(key);
                else if (rest == "textureName") mat->textureName = fields.GetString(key);
                else understood = false;
            } else {
                understood = false;
            }
        }
        if (!understood)
            engine::Log::Warning("LanguageEffect: field '" + key + "' is not one of dataList.<i>.go or dataList.<i>.effMats.<j>." +
                                 "matIndexs / propertyName / textureName (indices below 1024); it is ignored");
    }
    // A template that does not mention the list changes only `location` and keeps the entries
    // already there.
    if (!any) return;
    // The entry is always present, since a slot is created only after its entry. Slots are
    // appended in index order and gaps close up: slots 0 and 5 become 0 and 1.
    for (auto& [key, mat] : slots) entries[key.first]->effMats.push_back(mat);
    dataList.clear();
    for (auto& [index, data] : entries) dataList.push_back(std::move(data));
}

// Writes the names ApplyFields reads. A null entry or slot is left out but still uses up its
// number; reading the fields back closes that gap.
void LanguageEffect::WriteFields(engine::FieldMap& fields) const {
    fields.values["location"] = int64_t{location};
    for (size_t i = 0; i < dataList.size(); ++i) {
        const std::shared_ptr<LangEff_Data>& data = dataList[i];
        if (!data) continue;
        const std::string entry = "dataList." + std::to_string(i) + ".";
        std::string path = data->goPath;
        // The path is worked out from the live object, so it is right even if the object was moved
        // or renamed since goPath was authored. Without an object the authored path is written
        // unchanged.
        if (const engine::SceneObject* go = data->go.get()) path = engine::uifields::RelativePath(sceneObject(), go);
        fields.values[entry + "go"] = path;
        for (size_t j = 0; j < data->effMats.size(); ++j) {
            const std::shared_ptr<LangEff_Mat>& mat = data->effMats[j];
            if (!mat) continue;
            const std::string slot = entry + "effMats." + std::to_string(j) + ".";
            fields.values[slot + "matIndexs"] = int64_t{mat->matIndexs};
            fields.values[slot + "propertyName"] = mat->propertyName;
            fields.values[slot + "textureName"] = mat->textureName;
        }
    }
}

void RegisterLanguageEffect() { engine::ComponentRegistry::Register<LanguageEffect>(); }

}  // namespace kelvo
