#pragma once
// The binary form of a skeleton as packs store it (entry type SkeletonData; layout in
// docs/formats/skeleton.md). The content build encodes what the source reader produced; the client
// decodes it on a pack worker. Decoding trusts nothing: every count is bounded by the bytes left,
// every index and number is checked (ValidateSkeleton), and a damaged entry is an error sentence,
// never a crash or an absurd allocation. Any thread.
#include <string>
#include <string_view>

#include "engine/skeleton/SkeletonDesc.h"

namespace engine {

class SkeletonBinary {
public:
    static constexpr char kMagic[4] = {'K', 'S', 'K', 'L'};
    static constexpr uint16_t kVersion = 1;

    static std::string Encode(const SkeletonDesc& desc);
    // False with `error` when the bytes are not a valid skeleton of this version.
    static bool Decode(std::string_view bytes, SkeletonDesc* desc, std::string* error);
};

}  // namespace engine
