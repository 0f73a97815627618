#pragma once
// The asynchronous plain request: loaded by a load executor, its listeners called by the
// completion dispatcher.
#include "client/assets/AssetRequest.h"

namespace kelvo {

class AssetRequestAsync : public AssetRequest {
public:
    using AssetRequest::AssetRequest;
    bool isAsync() const override { return true; }
};

}  // namespace kelvo
