#pragma once
// Registration of the widgets that take the player's touches (the recycling lists, pointer routing,
// the guide mask, the scroll helpers and the small widgets), so templates and scenes can name them.
// Idempotent; RegisterUiWidgets calls it.
namespace kelvo {

void RegisterInteractionWidgets();

}  // namespace kelvo
