/*
 * Fetches the URL held in `name` and turns the body into what assetType asks for. Load starts the
 * transfer and Update polls it. Text and raw bytes are finished in the Update that sees the
 * transfer complete, while textures and audio clips go through StartDecode and finish in a later
 * one. The worker and the request share nothing but a Decoding block, and the request leaves its
 * result alone until `done` is set.
 */
#include "client/assets/WebAssetRequest.h"

#include "engine/core/MainThreadQueue.h"
#include "engine/http/WebRequest.h"
#include "engine/packs/AudioClip.h"
#include "engine/packs/Texture2D.h"

namespace kelvo {

namespace {
// Takes what follows the last slash and cuts it at the last dot, so "a/b/icon.big.png" gives
// "icon.big" and "a/b/icon" gives "icon". A URL ending in a slash gives an empty name.
std::string ObjectName(const std::string& url) {
    auto slash = url.find_last_of('/');
    std::string file = slash == std::string::npos ? url : url.substr(slash + 1);
    auto dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}
}  // namespace

// Shared with the worker that decodes; the request reads it only once `done` is set on the main thread.
struct WebAssetRequest::Decoding {
    std::shared_ptr<engine::Asset> asset;
    std::string error;
    bool done = false;
};

std::string WebAssetRequest::error() const {
    std::string own = AssetRequest::error();
    // The request's own error comes first, which covers a body that arrived intact but could not
    // be decoded.
    if (!own.empty()) return own;
    return _www ? _www->error() : std::string();
}

float WebAssetRequest::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    return _www ? _www->downloadProgress() : 1.0f;
}

void WebAssetRequest::Load() {
    if (loadState() != LoadState::Init) return;
    _www = engine::WebRequest::Get(name);
    _www->SendWebRequest();
    SetLoadState(LoadState::LoadAsset);
}

void WebAssetRequest::StartDecode(std::shared_ptr<const std::string> body) {
    // Both callbacks hold this block by shared pointer and capture nothing of the request itself,
    // so the request may be unloaded or destroyed while the worker is still decoding. The type and
    // the object name are copied for the same reason.
    auto decoding = std::make_shared<Decoding>();
    m_decoding = decoding;
    engine::AssetType type = assetType;
    std::string objectName = ObjectName(name);
    engine::Async::Run(
        [decoding, body, type, objectName] {
            if (type == engine::AssetType::Texture2D)
                decoding->asset = engine::Texture2D::Decode(*body, objectName, &decoding->error);
            else
                decoding->asset = engine::AudioClip::DecodeOgg(*body, objectName, &decoding->error);
            // A decode that yields no asset always leaves a text behind, so Update never passes an
            // empty error to OnError.
            if (!decoding->asset && decoding->error.empty()) decoding->error = "cannot decode " + objectName;
        },
        [decoding] { decoding->done = true; });
}

bool WebAssetRequest::Update() {
    if (isDone()) return false;
    if (loadState() != LoadState::LoadAsset) return true;
    // This test must come before the transfer's: the transfer remains complete during decoding,
    // and falling through would start a second decode every frame.
    if (m_decoding) {
        if (!m_decoding->done) return true;
        // Moving the pointer out clears the member, and the local copy keeps the result alive
        // until this step returns.
        auto decoding = std::move(m_decoding);
        if (!decoding->asset) {
            OnError(decoding->error);
            return false;
        }
        asset = decoding->asset;
        SetLoadState(LoadState::Loaded);
        return false;
    }
    if (!_www) {
        OnError("request == null:" + name);
        return false;
    }
    // The error is tested before completion, so a failed transfer ends the request whether or not
    // it also reports being done.
    std::string transferError = _www->error();
    if (!transferError.empty()) {
        OnError(transferError);
        return false;
    }
    if (!_www->isDone()) return true;
    // The body is copied out of the transfer because Unload may dispose of that while a worker is
    // still reading.
    std::string body(_www->text());
    switch (assetType) {
        case engine::AssetType::Texture2D:
        case engine::AssetType::AudioClip:
            StartDecode(std::make_shared<const std::string>(std::move(body)));
            // The request stays in LoadAsset, and later Updates wait on m_decoding.
            return true;
        case engine::AssetType::TextAsset:
            text = std::move(body);
            break;
        default:
            bytes = std::move(body);
            break;
    }
    SetLoadState(LoadState::Loaded);
    return false;
}

void WebAssetRequest::Unload() {
    if (_www) {
        _www->Dispose();
        _www.reset();
    }
    // Only this side's pointer goes; a worker still running keeps its own, and its result is
    // dropped when the callbacks are gone.
    m_decoding.reset();
    text.clear();
    bytes.clear();
    AssetRequest::Unload();
}

}  // namespace kelvo
