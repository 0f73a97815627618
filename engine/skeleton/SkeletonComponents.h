#pragma once
// Makes the skeletal runtime known to the rest of the engine: the component factories of
// SkeletalGraphic and SkeletalRenderer (so templates and scenes can hold them) and the pack codec
// of SkeletonData entries (so packs and the asset manager load them). Idempotent; call once at
// start-up, before loading data that holds skeletons.
namespace engine {
void RegisterSkeletonComponents();
}
