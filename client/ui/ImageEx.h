#pragma once
// The image control of the Lua-built screens: the stock image plus pictures by name through the
// asset manager (a sprite of a sprite atlas, a dynamic PNG or JPG texture, a per-language picture),
// pictures from a file or from the content server by URL, graying, and the release of everything
// it loaded when it goes.
//
// Ownership: `request` is the one asset request that holds the picture set by name, by file or by
// language; every new load of that kind releases the previous request first. `urlTexture` is the
// last picture downloaded by URL, destroyed when replaced or when the control goes.
//
// A per-language picture hides the control (transparent) while it loads; when it arrives the colour
// comes back and every fade authored on the image (TweenAnimation) starts again from it.
//
// URL pictures: every SetTextureByUrl call takes a new token. An answer that arrives after a later
// call on the same control is dropped: its texture is destroyed, the picture stays, and its
// callback gets 0. Only the latest call hides the control while it loads. The download goes on
// while the control's object is inactive (its picture is there when the screen opens again, and a
// hidden control shows again); a control destroyed meanwhile is not called back.
//
// Main thread only. Completion listeners and the URL routine run in later frames; a completion for a
// control destroyed meanwhile does nothing (a downloaded texture is destroyed).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/assets/AssetRequest.h"
#include "client/i18n/CallbackList.h"
#include "engine/packs/Sprite.h"
#include "engine/packs/Texture2D.h"
#include "engine/ui/Image.h"

namespace kelvo {

class ImageEx : public engine::Image {
    KELVO_COMPONENT(ImageEx)
public:
    static constexpr const char* kAtlasRoot = "Assets/UI/Atlas/";
    static constexpr const char* kAtlasExtension = ".spriteatlas";
    static constexpr const char* kTextureDynamicRoot = "Assets/UI/TextureDynamic/";
    // Seconds a URL picture may take before the call fails (0 waits for ever).
    static inline int urlTimeoutSeconds = 30;

    // (this control, 1 on success or 0 on failure)
    using UrlCallback = std::function<void(ImageEx*, int)>;

    std::shared_ptr<AssetRequest> request;
    std::string spriteName;
    bool isSetNativeSize = false;
    std::optional<engine::Color> tempSpriteColor;
    std::string atlasName;
    std::shared_ptr<engine::Sprite> originSprite;
    bool isJpg = false;
    std::shared_ptr<engine::Texture2D> urlTexture;

    using engine::Image::SetSprite;
    // Language-aware: the per-language texture of that name when the language has one, else the
    // sprite of the atlas.
    void SetSprite(const std::string& spriteName, const std::string& atlasName, bool async);
    void SetSpriteNew(const std::string& spriteName, const std::string& atlasName, bool async, int loadPriority);
    void SetTexture(const std::string& texName) { SetTextureNew(texName, true, 1); }
    void SetTextureNew(const std::string& texName, bool async, int loadPriority);
    void SetTextureJPG(const std::string& texName) { SetTextureJPGNew(texName, true, 1); }
    void SetTextureJPGNew(const std::string& texName, bool async, int loadPriority);
    void SetExternalTexture(const std::string& path);
    // Resizes to the picture now and once more when a load under way completes.
    void SetNativeSize() override;
    void SetGraying(bool isGraying, bool isGrayChildren);
    void SetTextureByUrl(const std::string& name, bool isLoadHide, UrlCallback backCall);
    void UnloadUrl();
    void Unload();
    void OnLoadImage(AssetRequest& loaded);
    void MakeSpriteUpdate();
    void OnLanguageValueChanged() { MakeSpriteUpdate(); }

    // The token of the latest SetTextureByUrl call (0 before the first).
    uint64_t urlToken() const { return m_urlToken; }

    void Awake() override;
    void OnDestroy() override;

private:
    void LoadTexture(const std::string& texName, bool jpg, bool async, int loadPriority);
    // Registers OnLoadImage on `request`, or calls it now when a synchronous load already finished.
    void ListenOrComplete(bool calledSynchronously);
    void Show(std::shared_ptr<engine::Sprite> sprite);
    const AssetCallback& LoadListener();
    static engine::Routine UrlRoutine(engine::Ref<ImageEx> self, uint64_t token, std::string url, std::string name,
                                      bool isLoadHide, UrlCallback backCall);
    void FinishUrl(uint64_t token, std::shared_ptr<engine::Texture2D> texture, bool isLoadHide, const UrlCallback& backCall);

    AssetCallback m_onLoadImage;
    CallbackList::Handle m_languageListener;
    uint64_t m_urlToken = 0;
    // The URL call whose hiding is in force (0: none).
    uint64_t m_urlHiddenBy = 0;
};

}  // namespace kelvo
