#pragma once
// Layer names: every scene object is on one of 32 layers (its `layer`, 0..31); cameras draw the
// layers in their culling mask and ray casts test the layers in theirs (bit n = layer n). The
// names come from the settings file (client/util Settings installs them); until then, and when the
// file names none, layer 0 is "Default" and layer 5 is "UI". Names are case-sensitive; a layer may
// have no name.
//
// Threads: any. Names are read under a lock; they are set at start and when settings change.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Layers {
public:
    static constexpr int kCount = 32;
    using Names = std::array<std::string, kCount>;

    // "Default" at 0, "UI" at 5, the rest unnamed.
    static Names Defaults();
    static void SetNames(const Names& names);
    static Names names();

    // The layer called `name`; -1 when no layer has that name (an empty name included).
    static int NameToLayer(std::string_view name);
    // The name of `layer`; empty when it has none or is not within 0..31.
    static std::string LayerToName(int layer);
    // The mask with the bits of the named layers. Names no layer has add nothing; they are listed
    // in `unknown` when given.
    static uint32_t GetMask(const std::vector<std::string>& names, std::vector<std::string>* unknown = nullptr);
};

}  // namespace engine
