#pragma once
// A recycling list of cells of varying size in one column (vertical) or one row (horizontal): the
// script calls `Clear` and then `AddTextItem(text, template)` once per item; an item's cell is cloned
// from one of several templates, and a template carrying a DynamicTextItem sizes the cell to the
// item's text (CalSize). Only the items that intersect the view hold a cell object; the others are
// parked in one stack per template and reused. Each time an object is placed on an item it is
// renamed "<clone>#<item>" and the cell callback tells the script what it now shows (cell, clone
// number, 1-based item, template, width, height).
//
// Cost: a scroll step costs the items that enter or leave the view, not the list's length: the
// first and last items in view are found by binary search over the items' positions (the same items
// a walk from the first would find). An item that leaves the view gives its object back on both
// sides of the view, also when the view shrank on both ends at once.
//
// Failures: `AddTextItem` with a template index outside the list throws std::out_of_range and with a
// missing or destroyed template std::invalid_argument (nothing is added); `MoveToIndex` below 1
// throws std::out_of_range (above the count it does nothing). A template destroyed later leaves the
// items that need a new cell without one (logged once). Calls made from inside a cell callback that
// would rebuild the view (`UpdateItem`, `MoveToIndex`) run once the current one is done; `Clear`
// from a callback stops the step under way.
//
// Main thread only. Cells stay children of the content and go with it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/CellInfo.h"
#include "client/ui/CircularScrollViewDirection.h"
#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/UiRect.h"

namespace kelvo::CircularScrollView {

class DynamicCircularScrollView : public engine::Component,
                                  public engine::IBeginDragHandler,
                                  public engine::IDragHandler,
                                  public engine::IEndDragHandler {
    KELVO_COMPONENT(DynamicCircularScrollView)
public:
    using CellCallback =
        std::function<void(engine::SceneObject* cell, int instance, int item, int templateIndex, float width, float height)>;
    using FloatCallback = std::function<void(float)>;
    using Callback = std::function<void()>;

    static constexpr int kMaxItems = 10'000'000;

    // Authored.
    e_Direction m_Direction = e_Direction::Vertical;
    float m_SpacingH = 0, m_SpacingV = 0;
    float m_StartX = 0, m_StartY = 0;
    int templateCount() const { return int(m_templates.size()); }
    // Template `index`; null when the index is outside the list or the template is gone.
    engine::SceneObject* CellTemplate(int index) const;
    void SetCellTemplates(const std::vector<engine::SceneObject*>& templates);

    // Set by scripts.
    void SetScrollValue(FloatCallback f) { m_ScrollValue = Share(std::move(f)); }
    void SetEndDrag(Callback f) { endDrag = Share(std::move(f)); }
    void SetStartDrag(Callback f) { startDrag = Share(std::move(f)); }
    void SetMovePos(FloatCallback f) { MovePos = Share(std::move(f)); }
    FloatCallback GetScrollValue() const { return m_ScrollValue ? *m_ScrollValue : FloatCallback{}; }
    Callback GetEndDrag() const { return endDrag ? *endDrag : Callback{}; }
    Callback GetStartDrag() const { return startDrag ? *startDrag : Callback{}; }
    FloatCallback GetMovePos() const { return MovePos ? *MovePos : FloatCallback{}; }

    // Read-only state.
    engine::UiRect* rectTrans() const { return m_rect.get(); }
    const std::vector<int>& cellNumList() const { return m_cellNumList; }
    float m_ContentWidth = 0, m_ContentHeight = 0;
    engine::ScrollRect* m_ScrollRect() const { return m_scrollRect.get(); }
    engine::SceneObject* m_Content() const { return m_contentRect ? m_contentRect->sceneObject() : nullptr; }
    engine::UiRect* m_ContentRectTrans() const { return m_contentRect.get(); }
    bool m_isInited = false;
    const std::vector<CellInfo>& m_CellInfos() const { return m_cellInfos; }
    int m_MinIndex = -1, m_MaxIndex = -1;
    int pooledCount(int index) const;

    // Stores the cell callback (replacing any earlier one) and the scroll-value callback; the first
    // call also finds the content, prepares the templates and listens to the scroll view. False when
    // the scroll view or its content is missing (logged).
    virtual bool Init(CellCallback callBack, FloatCallback callBack1 = {});
    void Clear();
    virtual void AddTextItem(const std::string& text, int index);
    virtual void ScrollRectListener(engine::Vector2 value);
    virtual engine::SceneObject* GetPoolsObj(int index);
    virtual void SetPoolsObj(engine::SceneObject* cell, int index);
    void OnBeginDrag(engine::PointerEvent& e) override;
    void OnDrag(engine::PointerEvent& e) override;
    void OnEndDrag(engine::PointerEvent& e) override;

    void MoveToIndex(int num);
    void UpdateItem();
    // The incremental form of UpdateItem for scripts: moves each end of the visible range by at
    // most one item.
    void UpdateCheck();
    bool IsOutRange(engine::Vector2 pos, float len) const;
    // Calls func with the numbers read from the object's name and its item's template and size;
    // nothing when func is empty. A name outside the scheme, or an item outside the list, is logged.
    void Func(const CellCallback& func, engine::SceneObject* selectObject);
    void DisposeAll();

    void OnDestroy() override;
    uint32_t WantedCallbacks() const override { return 0; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    template <class F>
    static std::shared_ptr<const F> Share(F f) {
        return f ? std::make_shared<const F>(std::move(f)) : nullptr;
    }
    struct Busy;
    void UpdateItemNow();
    void RunPending();
    bool InRange(const CellInfo& c, engine::Vector2 p) const;
    bool Before(const CellInfo& c, engine::Vector2 p) const;
    bool After(const CellInfo& c, engine::Vector2 p) const;
    void Place(CellInfo& info);
    void Release(int i);
    // Gives entry i an object and runs the callback; false when the list went away or was cleared.
    bool Fill(int i);
    bool RunCallback(engine::SceneObject* cell);

    std::shared_ptr<const CellCallback> m_FuncCallBackFunc;
    std::shared_ptr<const FloatCallback> m_ScrollValue, MovePos;
    std::shared_ptr<const Callback> endDrag, startDrag;
    std::vector<engine::ObjectField<engine::UiRect>> m_templates;
    std::vector<int> m_cellNumList;
    std::vector<std::vector<engine::Ref<engine::SceneObject>>> m_pools;
    engine::Ref<engine::UiRect> m_rect, m_contentRect;
    engine::Ref<engine::ScrollRect> m_scrollRect;
    engine::UiEvent<engine::Vector2>::Id m_listener = 0;
    std::vector<CellInfo> m_cellInfos;
    // Entries that may hold an object.
    int m_liveLo = 0, m_liveHi = -1;
    uint64_t m_generation = 0;  // bumped by Clear
    bool m_sorted = true;       // every item lies further along than the one before
    int m_depth = 0;
    bool m_pending = false;
    bool m_runningPending = false;
    bool m_warnedTemplate = false;
};

}  // namespace kelvo::CircularScrollView
