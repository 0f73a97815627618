/*
 * Fills the component registry with the UI types, one Add per type, each looked up by its
 * kTypeName first.
 */
#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/Outline.h"
#include "engine/ui/TextureImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiRect.h"

namespace engine {

namespace {
// Skips a name the registry already holds, so a repeated call adds nothing and an earlier
// registration under that name stays in place.
template <class T>
void Add() {
    if (!ComponentRegistry::Has(T::kTypeName)) ComponentRegistry::Register<T>();
}
}  // namespace

// A new UI component type needs its own line here; ToggleGroup has one although it shares a header
// with Toggle.
void RegisterUiComponents() {
    Add<UiRect>();
    Add<Canvas>();
    Add<CanvasScaler>();
    Add<CanvasGroup>();
    Add<GraphicRaycaster>();
    Add<Image>();
    Add<TextureImage>();
    Add<Text>();
    Add<RectMask>();
    Add<Mask>();
    Add<EventSystem>();
    Add<EventTrigger>();
    Add<Button>();
    Add<Toggle>();
    Add<ToggleGroup>();
    Add<Slider>();
    Add<ScrollRect>();
    Add<Dropdown>();
    Add<Outline>();
}

}  // namespace engine
