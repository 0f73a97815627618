#pragma once
// The build side of shader and material sources: each is decoded exactly as the client will decode
// it, so a fault (bad JSON, a pass without stages, an unknown blend factor) fails the build with the
// file's name instead of failing on a device, and the entry is written in its normalised form.
#include <string>

#include "engine/packs/Asset.h"

// Checks and normalises the bytes of a Shader or Material source; other types pass unchanged.
// False with `error` when the source does not decode.
bool PrepareRenderSource(engine::AssetType type, const std::string& entryName, std::string* bytes, std::string* error);
