#include "client/assets/WebBundleRequest.h"

#include "engine/core/Log.h"
#include "engine/http/WebRequest.h"
#include "engine/packs/Pack.h"
#include "engine/packs/PackLoadOperation.h"

namespace kelvo {

float WebBundleRequest::progress() const {
    if (isDone()) return 1.0f;
    if (loadState() == LoadState::Init) return 0.0f;
    return _request ? _request->downloadProgress() : 1.0f;
}

void WebBundleRequest::Load() {
    if (loadState() != LoadState::Init) return;
    _request = engine::WebRequest::Get(name);
    _request->SendWebRequest();
    SetLoadState(LoadState::LoadAssetBundle);
}

bool WebBundleRequest::Update() {
    if (isDone()) return false;
    if (loadState() == LoadState::Init) return true;
    if (!_request) {
        OnError("request == null:" + name);
        return false;
    }
    if (m_open) {
        if (!m_open->isDone()) return true;
        assetBundle = m_open->pack();
        asset = assetBundle;
        m_open.reset();
        if (!assetBundle) engine::Log::Warning(name + " AB包为空");
        SetLoadState(LoadState::Loaded);
        return false;
    }
    if (!_request->isDone()) return true;
    if (_request->result() != engine::WebRequestResult::Success) {
        std::string transferError = _request->error();
        engine::Log::Error(transferError + " 网络问题或文件缺失 " + name);
        OnError(transferError);
        return false;
    }
    // Parsed off the main thread; the URL names the pack for the engine's "already open" rule.
    m_open = engine::Pack::LoadFromMemoryAsync(std::make_shared<const std::string>(_request->text()), name);
    return true;
}

void WebBundleRequest::Unload() {
    if (_request) {
        _request->Dispose();
        _request.reset();
    }
    if (m_open) {
        // As for a local pack: a running open frees the URL's identity at once, a finished one not
        // yet taken is closed below.
        m_open->Abandon();
        if (!assetBundle) assetBundle = m_open->pack();
        m_open.reset();
    }
    BundleRequest::Unload();
}

}  // namespace kelvo
