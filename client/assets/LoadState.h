#pragma once
// Where a request is on its way from creation to release. An errored request is Loaded with its
// error set; no request ever leaves Unload.
#include <cstdint>

namespace kelvo {

enum class LoadState : int32_t {
    Init = 0,
    LodOut = 1,           // waiting for a remote-pack fetch
    LoadAssetBundle = 2,  // waiting for packs
    LoadAsset = 3,        // engine load running
    Loaded = 4,
    Unload = 5,
};

}  // namespace kelvo
