#pragma once
// Registers BlurImg, DualBlurFeature, FlareSource and FlareBatch with the component factories, so
// templates and scenes can hold them. Idempotent. Main thread.
namespace kelvo {

void RegisterEffectsComponents();

}  // namespace kelvo
