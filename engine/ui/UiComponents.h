#pragma once
// Registers every UI component type with the component factories, so templates and scenes can
// hold them. Idempotent; call once at start-up before loading UI data.
namespace engine {
void RegisterUiComponents();
}
