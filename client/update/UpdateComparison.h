#pragma once
// The resource comparison's decision for one record of the server's resource list: from what the
// look-ups found (the record is downloaded with its hash, downloaded with another hash, or not
// downloaded; the package ships it with its hash or not), its update type and whether built-in
// packs the package lacks go to the deferred list, whether the record is downloaded now, left for
// the deferred downloader, or left alone. Pure; any thread.
#include <cstdint>

#include "client/updatefiles/VFile.h"

namespace kelvo {

class UpdateComparison {
public:
    // What the look-ups found for a record; a set of these flags.
    enum Found : uint8_t {
        kInPlace = 1,       // downloaded with the record's hash: nothing else is asked
        kStale = 2,         // downloaded with another hash (the entry is taken out of the list)
        kBaseSameHash = 4,  // the package's base list ships it with the record's hash
    };

    enum class Action : uint8_t {
        Nothing,   // in place already, shipped by the package, or never scheduled by the update
        Download,  // queued on the main scheduler
        Defer,     // put on the deferred list
    };

    static constexpr Action Decide(uint8_t found, int32_t updateType, bool lackBuiltInToLater);
};

constexpr UpdateComparison::Action UpdateComparison::Decide(uint8_t found, int32_t updateType, bool lackBuiltInToLater) {
    constexpr int32_t builtIn = UpdateType::builtIn, update = UpdateType::update, laterUpdate = UpdateType::laterUpdate;
    if (found & kInPlace) return Action::Nothing;
    if (found & kBaseSameHash) return Action::Nothing;  // the package has this version
    const bool now = updateType == builtIn || updateType == update;
    if (found & kStale) {
        if (now) return Action::Download;
        return updateType == laterUpdate ? Action::Defer : Action::Nothing;
    }
    if (updateType == laterUpdate) return Action::Defer;
    if (lackBuiltInToLater) {
        if (updateType == update) return Action::Download;
        return updateType == builtIn ? Action::Defer : Action::Nothing;
    }
    return now ? Action::Download : Action::Nothing;
}

}  // namespace kelvo
