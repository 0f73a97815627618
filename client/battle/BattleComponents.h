#pragma once
// Registers FighterPause and CallEnd with the component factories, so templates and scenes can
// hold them. Idempotent. Main thread.
namespace kelvo {

void RegisterBattleComponents();

}  // namespace kelvo
