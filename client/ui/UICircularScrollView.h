#pragma once
// A recycling grid: `ShowList(n)` lays n equally sized cells out in the content of the stock scroll
// view on the same object, `m_Row` per row (vertical) or per column (horizontal), and only the
// cells that intersect the view hold an object. Objects are clones of one template, parked in a
// stack when their item leaves the view and reused for the next item that enters it; each time an
// object is placed on an item it is renamed "<clone>#<item>" and the cell callback tells the script
// which item it now shows (cell, clone number, 1-based item).
//
// Cost: a scroll step costs the cells that enter or leave the view, not the list's length: the
// items in view are found by binary search over the rows' positions, which gives the same items an
// item-by-item walk would. `ShowList` costs the whole list once.
//
// Failures: `UpdateCell` and `MoveToIndex` with an item outside the list throw std::out_of_range,
// `MoveToIndex` with a time that is not finite std::invalid_argument (Lua sees both as errors).
// `ShowList` refuses negative counts and counts above kMaxItems (logged; the list stays as it
// was). A cell whose template is missing or destroyed stays without an object (logged once). A
// cell callback that throws is the caller's wrapper's to report; the list goes on either way.
// Calls made from inside a cell callback that would rebuild the list (`ShowList`, `UpdateCheck`,
// `MoveToIndex`) run once the current rebuild is done.
//
// Main thread only. Cells stay children of the content and go with it.
#include <functional>
#include <memory>
#include <vector>

#include "client/ui/CellInfo.h"
#include "client/ui/CircularScrollViewDirection.h"
#include "engine/core/Component.h"
#include "engine/tween/Tween.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"

namespace kelvo::CircularScrollView {

class UICircularScrollView : public engine::Component,
                             public engine::IBeginDragHandler,
                             public engine::IDragHandler,
                             public engine::IEndDragHandler {
    KELVO_COMPONENT(UICircularScrollView)
public:
    using CellCallback = std::function<void(engine::SceneObject* cell, int instance, int item)>;
    using Callback = std::function<void()>;

    static constexpr int kMaxItems = 10'000'000;

    // Authored.
    e_Direction m_Direction = e_Direction::Vertical;
    int m_Row = 1;
    float m_SpacingH = 0, m_SpacingV = 0;
    float m_StartX = 0, m_StartY = 0;
    engine::SceneObject* m_CellGameObject() const;
    void SetCellGameObject(engine::SceneObject* cell);

    // Set by scripts and helpers.
    engine::Ref<engine::SceneObject> draggingCell;
    bool m_IsClearList = false;
    void SetEndDrag(Callback f) { endDrag = std::make_shared<const Callback>(std::move(f)); }
    void SetAnginDrag(Callback f) { AnginDrag = std::make_shared<const Callback>(std::move(f)); }
    Callback GetEndDrag() const { return endDrag ? *endDrag : Callback{}; }
    Callback GetAnginDrag() const { return AnginDrag ? *AnginDrag : Callback{}; }

    // Read-only state.
    engine::UiRect* rectTrans() const { return m_rect.get(); }
    int cellNum = 0;
    float m_PlaneWidth = 0, m_PlaneHeight = 0;
    float m_ContentWidth = 0, m_ContentHeight = 0;
    float m_CellObjectWidth = 0, m_CellObjectHeight = 0;
    engine::SceneObject* m_Content() const { return m_contentRect ? m_contentRect->sceneObject() : nullptr; }
    engine::UiRect* m_ContentRectTrans() const { return m_contentRect.get(); }
    engine::ScrollRect* m_ScrollRect() const { return m_scrollRect.get(); }
    bool m_isInited = false;
    bool isFirst = false;
    bool m_IsInited = false;
    int m_MaxCount = -1;
    int m_MinIndex = -1, m_MaxIndex = -1;
    const std::vector<CellInfo>& m_CellInfos() const { return m_cellInfos; }
    int pooledCount() const { return int(m_pool.size()); }

    // Stores the cell callback (replacing any earlier one); the first call also finds the content,
    // the template and the sizes and listens to the scroll view. False when the scroll view, its
    // content or the template is missing (logged).
    virtual bool Init(CellCallback callBack);
    virtual void UpdateList();
    virtual void ShowList(int num);
    virtual void ScrollRectListener(engine::Vector2 value);
    virtual engine::SceneObject* GetPoolsObj();
    virtual void SetPoolsObj(engine::SceneObject* cell);
    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;

    // Runs the callback for item `index` (1-based) when its cell is in view.
    void UpdateCell(int index);
    void MoveToIndex(int index);
    void MoveToIndex(int index, float time);
    void UpdateSize();
    void UpdateCheck();
    bool IsOutRange(float pos) const;
    // Calls func(obj, instance, item) with the numbers read from the object's name; nothing when
    // func is empty. A name outside the scheme is logged as a format error. `isUpdate` is accepted
    // for scripts that pass it and changes nothing.
    void Func(const CellCallback& func, engine::SceneObject* selectObject, bool isUpdate = false);
    void DisposeAll();

    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    struct Busy;
    void ShowListNow(int num);
    void UpdateCheckNow();
    void RunPending();
    engine::Vector3 PositionOf(int i) const;
    bool ContentPosition(engine::Vector2& p) const;
    // Items in view for the content at `p`: [first, last], or first > last when none.
    void VisibleRange(engine::Vector2 p, int& first, int& last) const;
    bool PlaceCell(int i);  // false when the list went away during the callback
    void ReturnCell(int i);
    bool RunCallback(engine::SceneObject* cell);
    void CheckRow();

    std::shared_ptr<const CellCallback> m_FuncCallBackFunc;
    std::shared_ptr<const Callback> endDrag, AnginDrag;
    engine::ObjectField<engine::UiRect> m_cellTemplate;
    engine::Ref<engine::UiRect> m_rect, m_contentRect;
    engine::Ref<engine::ScrollRect> m_scrollRect;
    engine::UiEvent<engine::Vector2>::Id m_listener = 0;
    std::vector<CellInfo> m_cellInfos;
    std::vector<engine::Ref<engine::SceneObject>> m_pool;
    // Entries that may hold an object: [m_liveLo, m_liveHi] and a dragged cell's entry kept out
    // of view (m_heldIndex), so a check visits those and the items in view only.
    int m_liveLo = 0, m_liveHi = -1, m_heldIndex = -1;
    engine::Tween m_moveTween;
    int m_depth = 0;
    bool m_pendingCheck = false;
    bool m_pendingShow = false;
    int m_pendingCount = 0;
    bool m_runningPending = false;
    bool m_warnedTemplate = false;
    bool m_warnedRow = false;
};

}  // namespace kelvo::CircularScrollView
