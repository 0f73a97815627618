/*
 * Enters the interaction widgets into the engine's component registry under their type names. Each
 * type goes through one small template that asks the registry about the name first, and this check
 * is what lets the function run more than once.
 */
#include "client/ui/InteractionWidgets.h"

#include "client/ui/AutoSorting.h"
#include "client/ui/ButtonDOScale.h"
#include "client/ui/CanvasAdapt.h"
#include "client/ui/ChatLinkListener.h"
#include "client/ui/ChildScrollRect.h"
#include "client/ui/ClickAnimation.h"
#include "client/ui/DropDownEx.h"
#include "client/ui/DynamicCircularScrollView.h"
#include "client/ui/EventTriggerListener.h"
#include "client/ui/FontGradient.h"
#include "client/ui/GuideMask.h"
#include "client/ui/RotateTransform.h"
#include "client/ui/SceneScroll.h"
#include "client/ui/SceneScrollChild.h"
#include "client/ui/ScrollNesting.h"
#include "client/ui/ScrollPageControl.h"
#include "client/ui/UICircularScrollView.h"
#include "client/ui/UIRef.h"
#include "client/ui/UIRefRoot.h"
#include "engine/core/ComponentRegistry.h"

namespace kelvo {

namespace {
// T must provide kTypeName and be a type the registry accepts. The check goes by name alone, so a
// type whose name is already taken is skipped silently and the earlier registration stays.
template <class T>
void Add() {
    if (!engine::ComponentRegistry::Has(T::kTypeName)) engine::ComponentRegistry::Register<T>();
}
}  // namespace

void RegisterInteractionWidgets() {
    Add<CircularScrollView::UICircularScrollView>();
    Add<CircularScrollView::DynamicCircularScrollView>();
    Add<EventTriggerListener>();
    Add<GuideMask>();
    Add<ScrollPageControl>();
    Add<ChildScrollRect>();
    Add<ScrollNesting>();
    Add<SceneScroll>();
    Add<SceneScrollChild>();
    Add<DropDownEx>();
    Add<ChatLinkListener>();
    Add<ButtonDOScale>();
    Add<ClickAnimation>();
    Add<CanvasAdapt>();
    Add<AutoSorting>();
    Add<FontGradient>();
    Add<RotateTransform>();
    Add<UIRef>();
    Add<UIRefRoot>();
}

}  // namespace kelvo
