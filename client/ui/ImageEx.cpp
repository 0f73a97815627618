/*
 * Loads pictures by name, file, language or URL and puts them on a stock image. Loads through the
 * asset manager share one path: Unload drops the old request, a new one is stored, and
 * ListenOrComplete brings its result to OnLoadImage, which shows it and restores size and colour.
 * URL pictures take a separate path, a routine that downloads and decodes, then hands over to
 * FinishUrl, where a token tells whether the answer is still wanted. Awake keeps the authored
 * sprite, and MakeSpriteUpdate uses it to follow the language when no picture name is set.
 */
#include "client/ui/ImageEx.h"

#include "client/assets/Assets.h"
#include "client/i18n/LanguageMgr.h"
#include "client/ui/AuthoredTweens.h"
#include "client/util/EnvConfig.h"
#include "client/util/Utility.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/http/WebRequest.h"
#include "engine/packs/SpriteAtlas.h"
#include "engine/tween/TweenAnimation.h"

namespace kelvo {

namespace {

// The atlas name serves as both folder and file: "common" gives
// "Assets/UI/Atlas/common/common.spriteatlas".
std::string AtlasPath(const std::string& atlasName) {
    return std::string(ImageEx::kAtlasRoot) + atlasName + "/" + atlasName + ImageEx::kAtlasExtension;
}

}  // namespace

// The listener is built once and reused, because Unload must hand RemoveListener the same object
// that was added. It captures a handle, so it neither keeps the control alive nor touches a
// destroyed one.
const AssetCallback& ImageEx::LoadListener() {
    if (!m_onLoadImage) {
        engine::Ref<ImageEx> self(this);
        m_onLoadImage = std::make_shared<const AssetCallbackFn>([self](AssetRequest& loaded) {
            if (ImageEx* image = self.get()) image->OnLoadImage(loaded);
        });
    }
    return m_onLoadImage;
}

void ImageEx::ListenOrComplete(bool calledSynchronously) {
    if (!request) return;
    // A finished synchronous load is shown before the setter returns, so the caller sees the
    // picture at once; otherwise the listener delivers it.
    if (calledSynchronously && request->isDone()) {
        OnLoadImage(*request);
        return;
    }
    request->AddListener(LoadListener());
}

void ImageEx::SetSprite(const std::string& name, const std::string& atlas, bool async) {
    if (LanguageMgr::Instance().languageType() >= 1 && Assets::CheckExistPath(LanguageMgr::GetI18NUITexturePath(name))) {
        // The asset manager puts the language's texture in place of the dynamic texture's path.
        atlasName = atlas;
        SetTextureNew(name, async, 1);
        return;
    }
    SetSpriteNew(name, atlas, async, 1);
}

void ImageEx::SetSpriteNew(const std::string& name, const std::string& atlas, bool async, int loadPriority) {
    if (name == spriteName) return;
    Unload();
    // The name must be stored before the load starts: OnLoadImage uses it to pick the sprite out
    // of the atlas, and a synchronous load gets there inside ListenOrComplete.
    spriteName = name;
    atlasName = atlas;
    request = Assets::LoadAsset(AtlasPath(atlas), engine::AssetType::SpriteAtlas, async, loadPriority);
    ListenOrComplete(!async);
}

void ImageEx::SetTextureNew(const std::string& texName, bool async, int loadPriority) {
    LoadTexture(texName, false, async, loadPriority);
}

void ImageEx::SetTextureJPGNew(const std::string& texName, bool async, int loadPriority) {
    LoadTexture(texName, true, async, loadPriority);
}

void ImageEx::LoadTexture(const std::string& texName, bool jpg, bool async, int loadPriority) {
    if (texName == spriteName) return;
    Unload();
    spriteName = texName;
    // An empty atlas name together with the JPG flag tells MakeSpriteUpdate which kind of picture
    // the stored name stands for.
    atlasName.clear();
    isJpg = jpg;
    const std::string path = std::string(kTextureDynamicRoot) + texName + (jpg ? ".jpg" : ".png");
    request = Assets::LoadAsset(path, engine::AssetType::Sprite, async, loadPriority);
    ListenOrComplete(!async);
}

void ImageEx::SetExternalTexture(const std::string& path) {
    Unload();
    // The file arrives as a texture, which OnLoadImage wraps in a sprite.
    request = Assets::LoadExternalAsset(path, engine::AssetType::Texture2D, 1);
    ListenOrComplete(false);
}

void ImageEx::SetNativeSize() {
    // The flag stays set until OnLoadImage uses it, so with nothing loading it applies to the next
    // asset load. URL pictures do not use it.
    isSetNativeSize = true;
    engine::Image::SetNativeSize();
}

// The member is emptied before the request is released, and the listener is taken off first so
// that a superseded load cannot put its picture on the control. The listener does not exist yet if
// every load so far completed synchronously.
void ImageEx::Unload() {
    if (!request) return;
    std::shared_ptr<AssetRequest> held = std::move(request);
    request.reset();
    if (m_onLoadImage) held->RemoveListener(m_onLoadImage);
    Assets::UnloadAsset(held);
}

void ImageEx::UnloadUrl() {
    if (!urlTexture) return;
    std::shared_ptr<engine::Texture2D> texture = std::move(urlTexture);
    urlTexture.reset();
    engine::Object::DestroyImmediate(texture.get());
}

void ImageEx::Show(std::shared_ptr<engine::Sprite> sprite) { engine::Image::SetSprite(std::move(sprite)); }

// Runs for failed loads too: a missing asset clears the picture, yet the size and colour steps
// below still happen, so a control made transparent for a language load does not stay so.
void ImageEx::OnLoadImage(AssetRequest& loaded) {
    if (IsDestroyed() || !sceneObject()) return;
    const std::shared_ptr<engine::Object>& asset = loaded.asset;
    if (!asset || asset->IsDestroyed()) {
        Show(nullptr);
    } else if (auto atlas = std::dynamic_pointer_cast<engine::SpriteAtlas>(asset)) {
        // When the atlas lacks the sprite, the picture shown before stays and an error is logged.
        if (auto sprite = atlas->GetSprite(spriteName)) Show(std::move(sprite));
        else engine::Log::Error(loaded.name + "图集中获取Sprite为空:" + spriteName);
    } else if (auto texture = std::dynamic_pointer_cast<engine::Texture2D>(asset)) {
        Show(engine::Sprite::FromTexture(texture));
    } else if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(asset)) {
        Show(std::move(sprite));
    } else {
        Show(nullptr);
    }
    if (isSetNativeSize) {
        engine::Image::SetNativeSize();
        isSetNativeSize = false;
    }
    // The saved colour outlives the request it was saved for: if a load by name replaces a
    // language load, that load's completion restores it.
    if (tempSpriteColor) {
        SetColor(*tempSpriteColor);
        tempSpriteColor.reset();
        // A fade authored on the image starts again from the restored colour.
        RecreateAuthoredTweens(sceneObject(), [this](const engine::TweenAnimation& tween) {
            return tween.kind == engine::TweenAnimation::Kind::Fade && tween.targetComponent() == this;
        });
    }
}

// Chooses by what is known about the picture: a name with an atlas, a name alone (PNG or JPG), or
// else the authored sprite. With none of these it does nothing.
void ImageEx::MakeSpriteUpdate() {
    if (!spriteName.empty() && !atlasName.empty()) {
        SetSprite(spriteName, atlasName, true);
        return;
    }
    if (!spriteName.empty()) {
        if (isJpg) SetTextureJPG(spriteName);
        else SetTexture(spriteName);
        return;
    }
    if (!originSprite) return;
    // A per-language load still under way (another language) holds the authored colour: cancelling
    // it gives that colour back, so the control is never left transparent.
    auto cancelPendingLanguageLoad = [this] {
        Unload();
        if (tempSpriteColor) {
            SetColor(*tempSpriteColor);
            tempSpriteColor.reset();
        }
    };
    if (LanguageMgr::Instance().languageType() == 0) {
        cancelPendingLanguageLoad();
        Show(originSprite);
        return;
    }
    const std::string& name = originSprite->name();
    const std::string path = LanguageMgr::GetI18NUITexturePath(name);
    if (name.empty() || !Assets::CheckExistPath(path)) {
        if (tempSpriteColor) {
            cancelPendingLanguageLoad();
            Show(originSprite);
        }
        return;
    }
    Unload();
    Show(nullptr);
    // Only the first hiding saves the colour. If the language changes again before the picture
    // arrives, the current colour already has alpha 0, and saving that would leave the control
    // transparent for good.
    if (!tempSpriteColor) tempSpriteColor = color();
    engine::Color clear = color();
    clear.a = 0;
    SetColor(clear);
    request = Assets::LoadAsset(path, engine::AssetType::Texture2D, true, 0);
    ListenOrComplete(false);
}

void ImageEx::SetGraying(bool isGraying, bool isGrayChildren) {
    std::vector<engine::Image*> targets{this};
    // Only ImageEx controls are gathered from the children, so a plain stock image below keeps its
    // look.
    if (isGrayChildren)
        if (engine::SceneObject* o = sceneObject())
            for (ImageEx* child : o->GetComponentsInChildren<ImageEx>(true)) targets.push_back(child);
    Utility::GrayImages(targets, isGraying);
}

void ImageEx::SetTextureByUrl(const std::string& name, bool isLoadHide, UrlCallback backCall) {
    // The first call gets token 1, which leaves 0 free to mean that no call is hiding the control.
    const uint64_t token = ++m_urlToken;
    // Visibility follows the latest call: an earlier call that hid the control gives way to this one.
    if (isLoadHide) {
        m_urlHiddenBy = token;
        SetEnabled(false);
    } else if (m_urlHiddenBy != 0) {
        // If call 1 hid the control and call 2 does not ask for hiding, the control shows at once,
        // still with its old picture, and call 1's answer no longer affects visibility.
        m_urlHiddenBy = 0;
        SetEnabled(true);
    }
    EnvConfig* config = EnvConfig::Instance();
    std::string url = (config ? config->cdnUrl() : std::string()) + name;
    // Not hosted on the control: a routine on it would stop when its screen closes, leaving the
    // control hidden for good. This one finishes, and finds the control through its handle.
    engine::Player::Current().StartRoutine(
        UrlRoutine(engine::Ref<ImageEx>(this), token, std::move(url), name, isLoadHide, std::move(backCall)));
}

// The parameters are taken by value because the routine outlives its caller: they live in the
// coroutine's own frame across each wait, where references would dangle.
engine::Routine ImageEx::UrlRoutine(engine::Ref<ImageEx> self, uint64_t token, std::string url, std::string name,
                                    bool isLoadHide, UrlCallback backCall) {
    std::shared_ptr<engine::WebRequest> web = engine::WebRequest::Get(url);
    web->SetTimeout(urlTimeoutSeconds);
    co_await web->SendWebRequest();
    std::shared_ptr<engine::Texture2D> texture;
    const long status = web->responseCode();
    // Local files answer 200 too; anything else (an error page, a redirect loop) is no picture.
    if (web->result() == engine::WebRequestResult::Success && status >= 200 && status < 300) {
        // Decoding a picture costs milliseconds: done off the main thread so no frame waits for it.
        struct Decoded {
            std::shared_ptr<engine::Texture2D> texture;
            std::string error;
            bool done = false;
        };
        // The worker and this routine share the result through one block, and the routine reads
        // texture and error only after done is set.
        auto decoded = std::make_shared<Decoded>();
        auto body = std::make_shared<const std::string>(web->text());
        engine::Async::Run([decoded, body, name] { decoded->texture = engine::Texture2D::Decode(*body, name, &decoded->error); },
                           [decoded] { decoded->done = true; });
        auto finished = [decoded] { return decoded->done; };
        co_await engine::WaitUntil{finished};
        texture = decoded->texture;
        if (!texture) engine::Log::Warning("ImageEx: the picture at " + url + " cannot be decoded: " + decoded->error);
    } else {
        engine::Log::Warning("ImageEx: no picture from " + url + ": " +
                             (web->error().empty() ? "status " + std::to_string(status) : web->error()));
    }
    web->Dispose();
    if (ImageEx* image = self.get()) {
        image->FinishUrl(token, std::move(texture), isLoadHide, backCall);
    } else if (texture) {
        engine::Object::DestroyImmediate(texture.get());
    }
}

void ImageEx::FinishUrl(uint64_t token, std::shared_ptr<engine::Texture2D> texture, bool isLoadHide, const UrlCallback& backCall) {
    const bool latest = token == m_urlToken;
    bool ok = false;
    if (texture && latest) {
        Show(engine::Sprite::FromTexture(texture));
        // The old texture is destroyed only after the new sprite is on the control, so the image
        // is never left drawing a destroyed texture.
        UnloadUrl();
        urlTexture = std::move(texture);
        ok = true;
    } else if (texture) {
        // A later call owns the control now: this answer never reaches the screen.
        engine::Object::DestroyImmediate(texture.get());
    }
    if (backCall) {
        // A throwing callback is logged rather than passed on; otherwise the control would stay
        // hidden, as the step that shows it comes afterwards.
        try {
            backCall(this, ok ? 1 : 0);
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("ImageEx: SetTextureByUrl callback failed: ") + e.what());
        }
    }
    // The callback may have destroyed this control, so that is checked before anything else is
    // touched.
    if (IsDestroyed()) return;
    // A failed download shows the control again too. The callback may have started a new hiding
    // call; the hiding token then differs from this one and the control stays hidden for the newer
    // call.
    if (isLoadHide && latest && m_urlHiddenBy == token) {
        m_urlHiddenBy = 0;
        SetEnabled(true);
    }
}

void ImageEx::Awake() {
    engine::Image::Awake();
    // An authored sprite named by path is resolved now, so it can serve as the original picture.
    PrepareAssets();
    // With a picture name set, the authored sprite is not kept, since the name decides what is
    // shown.
    if (sprite() && spriteName.empty()) originSprite = sprite();
    engine::Ref<ImageEx> self(this);
    m_languageListener = LanguageMgr::Instance().AddUpdateListener([self] {
        if (ImageEx* image = self.get()) image->OnLanguageValueChanged();
    });
    // Comes last because it needs the original sprite found above; it brings the control to the
    // current language without waiting for a change.
    MakeSpriteUpdate();
}

// A URL download still running is not cancelled here; its routine finds the control gone and
// destroys the texture itself.
void ImageEx::OnDestroy() {
    engine::Image::OnDestroy();
    Unload();
    UnloadUrl();
    originSprite.reset();
    if (m_languageListener) {
        LanguageMgr::Instance().RemoveUpdateListener(m_languageListener);
        m_languageListener.reset();
    }
}

}  // namespace kelvo
