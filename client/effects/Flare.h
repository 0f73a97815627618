#pragma once
// One element of a lens flare: a picture of a FlareAtlas placed along the line from its source
// through the screen centre, scaled and faded by how far the source is from that centre.
//
// A source's element list is authored as a JSON text asset ("*.flares" by convention):
//   { "flares": [ { "comment": "core glow", "active": true,
//                   "atlas": "Assets/Fx/Flares/flares.flareatlas", "index": 0,
//                   "scaleRange": [1, 1.4], "color": [1, 0.9, 0.7, 1], "rotation": 0,
//                   "rotateWith": false, "pixelPerUnit": 0, "distance": 0 } ] }
// Every key is optional (defaults below); "pixelPerUnit" above 0 overrides the source's. An atlas
// that cannot be loaded leaves the element without one (it draws nothing and says so once).
// Held by std::shared_ptr; main thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/FlareAtlas.h"
#include "engine/core/Math.h"

namespace kelvo {

class Flare {
public:
    static constexpr float DistanceAmount = 10;

    std::string Comment;
    bool IsActive = true;
    std::shared_ptr<FlareAtlas> Atlas;
    int Index = 0;
    engine::Vector2 ScaleRange{1, 1};
    engine::Color Color{1, 1, 1, 1};
    float Rotation = 0;  // degrees
    bool RotateWith = false;
    bool OverridePixelPerUnit = false;
    float PixelPerUnit = 0;
    float Distance = 0;

    float DistanceAspect() const { return Distance / DistanceAmount; }
    // Atlas.SubTextures[Index]; null without an atlas or when Index is past its list.
    const FlareTexture* Texture() const { return Atlas ? Atlas->SubTexture(Index) : nullptr; }

    // Set once the element has said why it draws nothing, so it says it once.
    bool reported = false;

    // The authored list; empty with `error` when it is not valid (nothing of it is kept then).
    static std::vector<std::shared_ptr<Flare>> ParseList(std::string_view json, std::string* error);
    // The list at `path` (a text asset) through engine::AssetResolver.
    static std::vector<std::shared_ptr<Flare>> LoadList(const std::string& path, std::string* error);
};

}  // namespace kelvo
