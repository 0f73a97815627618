#pragma once
// How scripts hear pointer events on any UI object: each event kind below has one callback slot
// (assigning replaces), called with the listener's object and the event data. The stock trigger's
// own entries are not run for these kinds; the other kinds (drop, scroll, deselect, submit, cancel)
// behave as the stock trigger does.
//
// A listener whose drag slots are all empty does not keep drags to itself: unless another drag
// handler shares its object, the press, begin-drag, drag and end-drag go on to the nearest drag
// handler above it (the scroll view a cell sits in), and
// once such a drag begins the press no longer ends in a click. The mouse wheel likewise goes on up
// when the stock trigger has no scroll entries. So a list of tappable cells still scrolls.
//
// Click gating for scripts and diagnostics: `CanClickGo` says whether a tap at a screen point would
// reach an object first once overlays of the given names are ignored, `GetClickUiNames` lists the
// objects under a point as hierarchy paths. Both ray cast through the current event system into one
// shared result list (so they are not re-entrant) and clear it afterwards.
//
// Callbacks are held until replaced or cleared; a callback may clear or replace its own slot, or
// destroy the object, while it runs. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/EventData.h"
#include "engine/ui/EventTrigger.h"

namespace kelvo {

class EventTriggerListener : public engine::EventTrigger {
    KELVO_COMPONENT(EventTriggerListener)
public:
    using VoidDelegate = std::function<void(engine::SceneObject* go, engine::PointerEvent* eventData)>;
    using BaseDelegate = std::function<void(engine::SceneObject* go, engine::BaseEventData* eventData)>;
    using AxisEventDelegate = std::function<void(engine::SceneObject* go, engine::AxisEventData* eventData)>;

    // One callback; calling it keeps it alive for the call even if the slot changes meanwhile.
    template <class F>
    class Slot {
    public:
        void Set(F f) { m_fn = f ? std::make_shared<const F>(std::move(f)) : nullptr; }
        void Clear() { m_fn.reset(); }
        explicit operator bool() const { return m_fn != nullptr; }
        const F* get() const { return m_fn.get(); }
        template <class... A>
        void operator()(A&&... args) const {
            if (std::shared_ptr<const F> fn = m_fn) (*fn)(std::forward<A>(args)...);
        }

    private:
        std::shared_ptr<const F> m_fn;
    };

    Slot<VoidDelegate> onClick, onDown, onEnter, onExit, onUp, onDrag, onBeginDrag, onEndDrag;
    Slot<BaseDelegate> onSelect, onUpdateSelect;
    Slot<AxisEventDelegate> onMove;

    // A tunable value for scripts; the listener itself does not read it.
    static inline float TestLongTime = 0.01f;

    // The object's listener, attached first when it has none; null for a null or destroyed object.
    static EventTriggerListener* Get(engine::SceneObject* go);
    // With a stock button on the object: adds a click listener calling call(object, no data) (a
    // second AddClick adds a second one). Otherwise sets the listener's onClick.
    static void AddClick(engine::SceneObject* go, VoidDelegate call);
    // Button: removes every click listener (also those added by others); otherwise clears the
    // listener's onClick, attaching a listener when the object has none.
    static void RemoveClick(engine::SceneObject* go);

    bool CanClick(engine::Vector2 screenPos, const std::vector<std::string>* ignoreUIName = nullptr);
    static bool CanClickGo(engine::SceneObject* target, engine::Vector2 screenPos, const std::vector<std::string>* ignoreUIName = nullptr);
    // Paths ("/Root/Panel/Button") of the objects under the point, front first, but those named in
    // the ignore list; none at all when nothing is under the point.
    static std::optional<std::vector<std::string>> GetClickUiNames(engine::Vector2 screenPos,
                                                                   const std::vector<std::string>* ignoreUIName = nullptr);

    void OnPointerClick(engine::PointerEvent& e) override;
    void OnPointerDown(engine::PointerEvent& e) override;
    void OnPointerEnter(engine::PointerEvent& e) override;
    void OnPointerExit(engine::PointerEvent& e) override;
    void OnPointerUp(engine::PointerEvent& e) override;
    void OnSelect(engine::BaseEventData& e) override;
    void OnUpdateSelected(engine::BaseEventData& e) override;
    void OnMove(engine::AxisEventData& e) override;
    void OnInitializePotentialDrag(engine::PointerEvent& e) override;
    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;
    void OnScroll(engine::PointerEvent& e) override;

private:
    bool TakesDrags() const { return onDrag || onBeginDrag || onEndDrag; }
    // The nearest drag handler above this object, for drags the listener does not take.
    engine::SceneObject* DragParent() const;
    engine::Ref<engine::SceneObject> m_forward;  // where the current drag goes on to
};

}  // namespace kelvo
