/*
 * Hands the two battle component types to the engine's registry, with one templated call for each.
 */
#include "client/battle/BattleComponents.h"

#include "client/battle/CallEnd.h"
#include "client/battle/FighterPause.h"
#include "engine/core/ComponentRegistry.h"

namespace kelvo {

void RegisterBattleComponents() {
    engine::ComponentRegistry::Register<FighterPause>();
    engine::ComponentRegistry::Register<CallEnd>();
}

}  // namespace kelvo
