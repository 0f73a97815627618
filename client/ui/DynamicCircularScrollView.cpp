/*
 * Lays out items of differing size one after another in a scroll content and lends cell objects to
 * those in view. AddTextItem measures and appends an item; scrolling reaches UpdateItem, which
 * finds the visible range, returns cells that left it to per-template pools and fills the items
 * that entered. Cell callbacks may call back into the list, so m_depth puts nested layouts off
 * until RunPending, and m_generation tells a running loop that the items were cleared. m_liveLo ..
 * m_liveHi encloses the items that may hold a cell. Init has to come before the first item.
 */
#include "client/ui/DynamicCircularScrollView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "client/ui/DynamicTextItem.h"
#include "client/ui/TextEx.h"
#include "client/ui/UIUtils.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

namespace kelvo::CircularScrollView {

using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
using engine::Vector3;

// Held while cell callbacks may run: at a depth above 0 UpdateItem only records the request. Being
// a scope object, it lowers the depth again on early returns and exceptions too.
struct DynamicCircularScrollView::Busy {
    DynamicCircularScrollView& list;
    explicit Busy(DynamicCircularScrollView& l) : list(l) { ++list.m_depth; }
    ~Busy() { --list.m_depth; }
};

namespace {
std::string Where(const engine::Component& c) {
    return std::string("DynamicCircularScrollView '") + (c.sceneObject() ? c.sceneObject()->Path() : std::string("?")) + "'";
}
}  // namespace

SceneObject* DynamicCircularScrollView::CellTemplate(int index) const {
    if (index < 0 || index >= int(m_templates.size())) return nullptr;
    UiRect* r = m_templates[size_t(index)].Get(sceneObject());
    return r ? r->sceneObject() : nullptr;
}

void DynamicCircularScrollView::SetCellTemplates(const std::vector<SceneObject*>& templates) {
    m_templates.clear();
    m_templates.resize(templates.size());
    // A null or destroyed template still takes up its slot, so the indices of the others do not
    // shift.
    for (size_t i = 0; i < templates.size(); ++i)
        if (!engine::Object::IsNullOrDestroyed(templates[i])) m_templates[i].Set(templates[i]->GetComponent<UiRect>());
    m_pools.resize(m_templates.size());
    m_cellNumList.resize(m_templates.size(), 0);
}

int DynamicCircularScrollView::pooledCount(int index) const {
    return index >= 0 && index < int(m_pools.size()) ? int(m_pools[size_t(index)].size()) : 0;
}

// The callbacks are replaced on each call, but the binding is done once: a call after a successful
// one returns true without touching items or layout. After a failure Init can be called again.
bool DynamicCircularScrollView::Init(CellCallback callBack, FloatCallback callBack1) {
    m_FuncCallBackFunc = Share(std::move(callBack));
    m_ScrollValue = Share(std::move(callBack1));
    if (m_isInited) return true;
    SceneObject* self = sceneObject();
    auto* scroll = self->GetComponent<engine::ScrollRect>();
    UiRect* own = self->GetComponent<UiRect>();
    UiRect* content = scroll ? scroll->content() : nullptr;
    if (!scroll || !content || !own) {
        engine::Log::Error(Where(*this) + ": Init needs a scroll view with a content on the list's own rectangle");
        return false;
    }
    m_scrollRect = engine::Ref<engine::ScrollRect>(scroll);
    m_contentRect = engine::Ref<UiRect>(content);
    m_pools.assign(m_templates.size(), {});
    m_cellNumList.assign(m_templates.size(), 0);
    for (size_t i = 0; i < m_templates.size(); ++i) {
        UiRect* t = m_templates[i].Get(self);
        if (!t) {
            engine::Log::Error(Where(*this) + ": cell template " + std::to_string(i) + " is missing");
            continue;
        }
        // With the pivot at the top left, an item's position is its top left corner, which the
        // position arithmetic and the range tests rely on.
        t->SetPivot({0, 1});
        cells::CheckAnchor(t, m_Direction);
        t->SetAnchoredPosition({0, 0});
    }
    m_rect = engine::Ref<UiRect>(own);
    content->SetPivot({0, 1});
    cells::CheckAnchor(content, m_Direction);
    // The content is sized through its size delta from now on, so that is what is recorded.
    const Vector2 size = content->sizeDelta();
    m_ContentWidth = size.x;
    m_ContentHeight = size.y;
    scroll->onValueChanged.RemoveAllListeners();
    // The listener holds a Ref instead of a bare this, so a scroll event after the list's
    // destruction finds null and does nothing.
    engine::Ref<engine::Component> me(this);
    m_listener = scroll->onValueChanged.AddListener([me](Vector2 v) {
        if (auto* list = static_cast<DynamicCircularScrollView*>(me.get())) list->ScrollRectListener(v);
    });
    // Items added before this point are discarded.
    Clear();
    m_isInited = true;
    return true;
}

// Cells are released before the items are erased, since Release needs each item's template index
// to find the pool. The content keeps its size until the next item is added.
void DynamicCircularScrollView::Clear() {
    m_MinIndex = m_MaxIndex = -1;
    for (int i = m_liveLo; i <= m_liveHi && i < int(m_cellInfos.size()); ++i) Release(i);
    m_cellInfos.clear();
    m_liveLo = 0;
    m_liveHi = -1;
    m_sorted = true;
    // Loops that are waiting on a callback compare this number and stop, because the item indices
    // they hold no longer mean anything.
    ++m_generation;
}

// Tests one item along the scrolling axis only. In a view 100 high with the content at y = 50, an
// item at y = -40 and 20 high gives v = 10, inside -100 .. 20, so it is in view; one at y = -160
// gives -110 and is out. A list that is not bound counts everything as out, so no cell is taken.
bool DynamicCircularScrollView::IsOutRange(Vector2 pos, float len) const {
    UiRect* content = m_contentRect.get();
    UiRect* own = m_rect.get();
    if (!content || !own) return true;
    const Vector2 p = content->anchoredPosition();
    const Vector2 view = own->size();
    if (m_Direction == e_Direction::Vertical) {
        const float v = p.y + pos.y;
        return v > len || v < -view.y;
    }
    const float v = p.x + pos.x;
    return v < -len || v > view.x;
}

// Before holds for items scrolled past the near edge, After for those not yet reached.
// UpdateItemNow's binary search relies on the two splitting the items into consecutive runs. The
// comparisons are strict, so an item that just touches the edge counts as in view.
bool DynamicCircularScrollView::Before(const CellInfo& c, Vector2 p) const {
    return m_Direction == e_Direction::Vertical ? p.y + c.pos.y > c.height : p.x + c.pos.x < -c.width;
}

bool DynamicCircularScrollView::After(const CellInfo& c, Vector2 p) const {
    const Vector2 view = m_rect ? m_rect->size() : Vector2{};
    return m_Direction == e_Direction::Vertical ? p.y + c.pos.y < -view.y : p.x + c.pos.x > view.x;
}

bool DynamicCircularScrollView::InRange(const CellInfo& c, Vector2 p) const { return !Before(c, p) && !After(c, p); }

// Takes a cell from the template's pool or clones a new one, then resets parent, scale and
// position and activates it. On null the caller leaves the item without a cell.
SceneObject* DynamicCircularScrollView::GetPoolsObj(int index) {
    if (index < 0 || index >= int(m_templates.size())) {
        engine::Log::Error(Where(*this) + ": there is no cell template " + std::to_string(index));
        return nullptr;
    }
    if (m_pools.size() < m_templates.size()) m_pools.resize(m_templates.size());
    if (m_cellNumList.size() < m_templates.size()) m_cellNumList.resize(m_templates.size(), 0);
    auto& pool = m_pools[size_t(index)];
    int& count = m_cellNumList[size_t(index)];
    SceneObject* cell = nullptr;
    // Cells destroyed while they lay in the pool come out as null and are skipped until a live one
    // turns up.
    while (!pool.empty() && !cell) {
        cell = pool.back().get();
        pool.pop_back();
    }
    UiRect* content = m_contentRect.get();
    if (cell) {
        // A pooled cell found before any was counted becomes instance 1, so the next clone gets 2.
        if (count == 0) {
            count = 1;
            cells::NameForInstance(cell, 1);
        }
    } else {
        SceneObject* tmpl = CellTemplate(index);
        if (!tmpl || !content) {
            // One flag serves all templates and keeps the log from filling up while the user
            // scrolls.
            if (!m_warnedTemplate)
                engine::Log::Error(Where(*this) + ": cell template " + std::to_string(index) +
                                   " is gone; items entering the view get no cell");
            m_warnedTemplate = true;
            return nullptr;
        }
        cell = engine::CloneObject(tmpl, content->sceneObject());
        if (!cell) return nullptr;
        cells::NameForInstance(cell, ++count);
    }
    if (content && cell->parent() != content->sceneObject()) cell->SetParent(content->sceneObject(), false);
    cell->localScale = Vector3::one();
    if (auto* r = cell->GetComponent<UiRect>()) r->SetAnchoredPosition({0, 0});
    cell->SetActive(true);
    return cell;
}

// The counterpart of GetPoolsObj: the cell is hidden but stays under its parent, ready for reuse.
// Destroyed cells are not pooled.
void DynamicCircularScrollView::SetPoolsObj(SceneObject* cell, int index) {
    if (engine::Object::IsNullOrDestroyed(cell)) return;
    if (index < 0 || index >= int(m_templates.size())) {
        engine::Log::Error(Where(*this) + ": there is no cell template " + std::to_string(index));
        return;
    }
    if (m_pools.size() < m_templates.size()) m_pools.resize(m_templates.size());
    m_pools[size_t(index)].emplace_back(cell);
    cell->SetActive(false);
}

// The item is recovered from the cell's name, so NameForItem must have run first. Item numbers
// start at 1: for the name "2#5" the callback gets instance 2, item 5 and the sizes in
// m_cellInfos[4].
void DynamicCircularScrollView::Func(const CellCallback& func, SceneObject* selectObject) {
    if (!func || engine::Object::IsNullOrDestroyed(selectObject)) return;
    int instance = 0, item = 0;
    if (!cells::ParseName(selectObject->name(), instance, item)) {
        engine::Log::Error(Where(*this) + ": cell name '" + selectObject->name() + "' is not <number>#<item> (format error)");
        return;
    }
    if (item < 1 || item > int(m_cellInfos.size())) {
        engine::Log::Error(Where(*this) + ": cell '" + selectObject->name() + "' names an item outside the list of " +
                           std::to_string(m_cellInfos.size()));
        return;
    }
    const CellInfo& info = m_cellInfos[size_t(item - 1)];
    func(selectObject, instance, item, info.index, info.width, info.height);
}

// False means that the callback destroyed or cleared the list; the caller must then return without
// using its item indices.
bool DynamicCircularScrollView::RunCallback(SceneObject* cell) {
    std::shared_ptr<const CellCallback> callback = m_FuncCallBackFunc;  // may be replaced while it runs
    if (!callback) return true;
    engine::Ref<engine::Component> self(this);
    const uint64_t generation = m_generation;
    Func(*callback, cell);
    return self && generation == m_generation;
}

void DynamicCircularScrollView::Place(CellInfo& info) {
    if (UiRect* r = info.rect.get()) {
        r->SetAnchoredPosition({info.pos.x, info.pos.y});
        r->SetSizeDelta({info.width, info.height});
    }
}

// An item without a cell passes through unchanged, so callers may run this over a range that has
// gaps.
void DynamicCircularScrollView::Release(int i) {
    CellInfo& info = m_cellInfos[size_t(i)];
    if (SceneObject* cell = info.obj.get()) SetPoolsObj(cell, info.index);
    info.obj.Reset();
    info.rect.Reset();
}

// False comes only from the callback having ended the list or its items. When no cell can be had
// the result is true, so that the caller's loop goes on with the next item.
bool DynamicCircularScrollView::Fill(int i) {
    SceneObject* cell = GetPoolsObj(m_cellInfos[size_t(i)].index);
    if (!cell) return true;
    CellInfo& info = m_cellInfos[size_t(i)];
    info.obj = engine::Ref<SceneObject>(cell);
    info.rect = engine::Ref<UiRect>(cell->GetComponent<UiRect>());
    // An upper end below the lower one means an empty range, which then starts at i; otherwise the
    // range is widened to take i in.
    if (m_liveHi < m_liveLo) m_liveLo = m_liveHi = i;
    else m_liveLo = std::min(m_liveLo, i), m_liveHi = std::max(m_liveHi, i);
    // This has to precede the callback, as Func reads the item number from the name.
    cells::NameForItem(cell, i + 1);
    return RunCallback(cell);
}

// Appends one item, measured on the template itself, so items out of view need no cell. The three
// checks throw before the item list is changed.
void DynamicCircularScrollView::AddTextItem(const std::string& text, int index) {
    if (index < 0 || index >= int(m_templates.size()))
        throw std::out_of_range("AddTextItem: there is no cell template " + std::to_string(index) + " (the list has " +
                                std::to_string(m_templates.size()) + ")");
    SceneObject* tmpl = CellTemplate(index);
    if (!tmpl) throw std::invalid_argument("AddTextItem: cell template " + std::to_string(index) + " is missing or destroyed");
    if (int(m_cellInfos.size()) >= kMaxItems)
        throw std::length_error("AddTextItem: the list holds " + std::to_string(kMaxItems) + " items, the most it takes");
    const bool vertical = m_Direction == e_Direction::Vertical;
    CellInfo info;
    info.index = index;
    // A DynamicTextItem measures the text along the scrolling axis and supplies its minimum across
    // it. A plain template gives its size delta whatever the text, and one with neither component
    // leaves the size at 0.
    if (auto* item = tmpl->GetComponent<DynamicTextItem>()) {
        const float measured = item->CalSize(text);
        info.width = vertical ? item->minWidth : measured;
        info.height = vertical ? measured : item->minHeight;
    } else if (auto* r = tmpl->GetComponent<UiRect>()) {
        info.width = r->sizeDelta().x;
        info.height = r->sizeDelta().y;
    }
    if (m_cellInfos.empty()) {
        info.pos = {m_StartX, -m_StartY, 0};
    } else {
        // The recorded content size is also the end of the last item. At height 130 with spacing
        // 10, a vertical item starts at y = -140; if it is 40 high, the content height becomes 40
        // + 140 = 180.
        const CellInfo& last = m_cellInfos.back();
        info.pos = vertical ? Vector3{last.pos.x, -m_ContentHeight - m_SpacingV, 0} : Vector3{m_ContentWidth + m_SpacingH, last.pos.y, 0};
        // Items that step backwards (a negative spacing larger than an item) break the order the
        // binary search relies on; such a list is searched item by item.
        const bool forward = vertical ? info.pos.y <= last.pos.y && info.pos.y - info.height <= last.pos.y - last.height
                                      : info.pos.x >= last.pos.x && info.pos.x + info.width >= last.pos.x + last.width;
        if (!forward) m_sorted = false;
    }
    if (vertical) m_ContentHeight = info.height - info.pos.y;
    else m_ContentWidth = info.width + info.pos.x;
    m_cellInfos.push_back(info);
    const int i = int(m_cellInfos.size()) - 1;
    if (UiRect* content = m_contentRect.get()) content->SetSizeDelta({m_ContentWidth, m_ContentHeight});
    // UpdateCheck does nothing while m_MinIndex is -1, so the first item has to lift it.
    if (m_MinIndex == -1) m_MinIndex = 0;
    if (IsOutRange({info.pos.x, info.pos.y}, vertical ? info.height : info.width)) return;
    m_MaxIndex = i;
    SceneObject* cell = GetPoolsObj(index);
    if (!cell) return;
    // The local info was copied into the list, so the cell must be recorded in the stored entry
    // for later layouts to find it.
    CellInfo& entry = m_cellInfos[size_t(i)];
    entry.obj = engine::Ref<SceneObject>(cell);
    entry.rect = engine::Ref<UiRect>(cell->GetComponent<UiRect>());
    if (m_liveHi < m_liveLo) m_liveLo = m_liveHi = i;
    else m_liveLo = std::min(m_liveLo, i), m_liveHi = std::max(m_liveHi, i);
    cells::NameForItem(cell, i + 1);
    Place(entry);
    Busy busy(*this);
    // Layouts requested by the callback were only recorded while busy is held; they are carried
    // out here.
    if (RunCallback(cell)) RunPending();
}

void DynamicCircularScrollView::ScrollRectListener(Vector2) {
    // The local shared pointer keeps the function alive if it replaces m_ScrollValue while it
    // runs.
    if (std::shared_ptr<const FloatCallback> f = m_ScrollValue; f && *f) {
        engine::Ref<engine::Component> self(this);
        engine::ScrollRect* scroll = m_scrollRect.get();
        (*f)(scroll ? scroll->horizontalNormalizedPosition() : 0.0f);
        // The callback may have destroyed the list, so members are not used before this test.
        if (!self) return;
    }
    UpdateItem();
}

// Lays out for the current scroll position. Called from within a cell callback it only sets
// m_pending, because the layout loop further up the stack is still using the range.
void DynamicCircularScrollView::UpdateItem() {
    if (m_depth > 0) {
        m_pending = true;
        return;
    }
    UpdateItemNow();
    RunPending();
}

// Works in three steps: find the range in view, release the cells outside it, then fill and place
// the items inside. It does not test m_depth itself, which lets RunPending call it while a Busy is
// held.
void DynamicCircularScrollView::UpdateItemNow() {
    UiRect* content = m_contentRect.get();
    m_MinIndex = m_MaxIndex = -1;
    if (!content || !m_rect) return;
    Busy busy(*this);
    engine::Ref<engine::Component> self(this);
    const uint64_t generation = m_generation;
    const Vector2 p = content->anchoredPosition();
    int first = -1, last = -1;
    if (m_sorted) {
        auto begin = m_cellInfos.begin(), end = m_cellInfos.end();
        // The first search skips the items already passed, the second stops at the first one not
        // yet reached. With items 100 high and no spacing, a view 200 high and the content at y =
        // 150, item 0 is passed and item 4 not reached, so first = 1 and last = 3.
        auto a = std::partition_point(begin, end, [&](const CellInfo& c) { return Before(c, p); });
        // Where the gap between two items is wider than the view, the search can land beyond it;
        // then no item is in view and both ends stay -1.
        if (a != end && !After(*a, p)) {
            auto b = std::partition_point(a, end, [&](const CellInfo& c) { return !After(c, p); });
            first = int(a - begin);
            last = int(b - begin) - 1;
        }
    } else {
        // The first item in view, then every following one while it is in view.
        for (int i = 0; i < int(m_cellInfos.size()); ++i) {
            const bool in = InRange(m_cellInfos[size_t(i)], p);
            if (first < 0) {
                if (in) first = last = i;
            } else if (in) {
                last = i;
            } else {
                break;
            }
        }
    }
    m_MinIndex = first;
    m_MaxIndex = last;
    // Items that left the view give their objects back, before the items entering it take theirs.
    for (int i = m_liveLo; i <= m_liveHi && i < int(m_cellInfos.size()); ++i)
        if (first < 0 || i < first || i > last) Release(i);
    m_liveLo = 0;
    m_liveHi = -1;
    if (first < 0) return;
    // Set ahead of the fills, so that a Clear made by a callback finds and releases the cells
    // handed out so far.
    m_liveLo = first;
    m_liveHi = last;
    for (int i = first; i <= last; ++i) {
        // self is tested first because the other conditions read members of the list.
        if (!self || generation != m_generation || i >= int(m_cellInfos.size())) return;
        // An item that stayed in view keeps its cell and gets no second callback; only newcomers
        // are filled.
        if (!m_cellInfos[size_t(i)].obj && !Fill(i)) return;
        // Done after Fill, so the list's position and size replace whatever the callback set on
        // the cell's rectangle.
        Place(m_cellInfos[size_t(i)]);
    }
}

// A cheaper step than UpdateItem: it starts from the last range and moves each end by at most one
// item. After a larger jump UpdateItem is the one that finds the range afresh.
void DynamicCircularScrollView::UpdateCheck() {
    if (m_cellInfos.empty() || m_MinIndex == -1) return;
    UiRect* content = m_contentRect.get();
    if (!content || !m_rect) return;
    Busy busy(*this);
    engine::Ref<engine::Component> self(this);
    const uint64_t generation = m_generation;
    const int count = int(m_cellInfos.size());
    // A callback that added items ends the pass as well, since count would no longer hold.
    auto alive = [&] { return self && generation == m_generation && int(m_cellInfos.size()) == count; };
    auto setCell = [&](int i) {
        if (!m_cellInfos[size_t(i)].obj && !Fill(i)) return false;
        if (!alive()) return false;
        Place(m_cellInfos[size_t(i)]);
        return true;
    };
    const Vector2 p = content->anchoredPosition();
    // Brings both ends inside the list. m_MaxIndex is still -1 when the items added so far were
    // all out of view, and would otherwise be used as an index.
    m_MinIndex = std::min(m_MinIndex, count - 1);
    m_MaxIndex = std::clamp(m_MaxIndex, 0, count - 1);
    // An end that left the view gives up its cell and moves inward by one; an end still in view
    // gets a cell if it has none.
    if (!InRange(m_cellInfos[size_t(m_MinIndex)], p)) {
        Release(m_MinIndex);
        m_MinIndex = std::min(count - 1, m_MinIndex + 1);
    } else if (!setCell(m_MinIndex)) {
        return;
    }
    if (!InRange(m_cellInfos[size_t(m_MaxIndex)], p)) {
        Release(m_MaxIndex);
        m_MaxIndex = std::max(0, m_MaxIndex - 1);
    } else if (!setCell(m_MaxIndex)) {
        return;
    }
    // Outward growth comes second, tested from the ends as just corrected.
    if (m_MinIndex - 1 >= 0 && InRange(m_cellInfos[size_t(m_MinIndex - 1)], p)) {
        --m_MinIndex;
        if (!setCell(m_MinIndex)) return;
    }
    if (m_MaxIndex + 1 < count && InRange(m_cellInfos[size_t(m_MaxIndex + 1)], p)) {
        ++m_MaxIndex;
        if (!setCell(m_MaxIndex)) return;
    }
    // The live range is only widened here. Items released above may remain inside it, which does
    // no harm because Release passes over items without a cell.
    if (m_liveHi < m_liveLo) m_liveLo = std::min(m_MinIndex, m_MaxIndex), m_liveHi = std::max(m_MinIndex, m_MaxIndex);
    else m_liveLo = std::min({m_liveLo, m_MinIndex, m_MaxIndex}), m_liveHi = std::max({m_liveHi, m_MinIndex, m_MaxIndex});
}

// Repeats the layout for as long as callbacks ask for another. A nested call returns at once and
// leaves its request to the loop already running.
void DynamicCircularScrollView::RunPending() {
    if (m_runningPending) return;
    m_runningPending = true;
    engine::Ref<engine::Component> self(this);
    int rounds = 0;
    while (self && m_pending) {
        // Eight layouts can run; a ninth request in a row is dropped, or callbacks that always ask
        // again would hang the frame.
        if (++rounds > 8) {
            engine::Log::Error(Where(*this) + ": its cell callbacks asked for a new layout 8 times in a row; the last request is dropped");
            m_pending = false;
            break;
        }
        m_pending = false;
        UpdateItemNow();
    }
    if (self) m_runningPending = false;
}

// Item numbers start at 1: below that it throws, while a number past the end is ignored.
void DynamicCircularScrollView::MoveToIndex(int num) {
    if (num < 1) throw std::out_of_range("MoveToIndex: item " + std::to_string(num) + " is outside the list");
    if (num > int(m_cellInfos.size())) return;
    UiRect* content = m_contentRect.get();
    UiRect* own = m_rect.get();
    if (!content || !own) return;
    const Vector3 pos = m_cellInfos[size_t(num - 1)].pos;
    const Vector2 view = own->size();
    if (m_Direction == e_Direction::Vertical) {
        // The farthest the content can scroll. Content 500 high in a view of 200 gives 300: an
        // item at y = -120 is brought to the top, one at y = -450 stops at 300. Content that fits
        // the view is not moved.
        const float range = m_ContentHeight - view.y;
        if (range <= 0) return;
        content->SetAnchoredPosition({0, std::min(std::fabs(pos.y), range)});
    } else {
        const float range = m_ContentWidth - view.x;
        if (range <= 0) return;
        const float distance = std::min(std::fabs(pos.x), range);
        // When MovePos is set it takes over the horizontal move: it receives the distance as a
        // positive number, and neither the content nor the cells are changed here.
        if (std::shared_ptr<const FloatCallback> f = MovePos; f && *f) {
            (*f)(distance);
            return;
        }
        content->SetAnchoredPosition({-distance, 0});
    }
    UpdateItem();
}

// Only the cell callback goes. Items, pools and the scroll listener stay, so scrolling still lays
// out cells but no longer reports them.
void DynamicCircularScrollView::DisposeAll() { m_FuncCallBackFunc.reset(); }

void DynamicCircularScrollView::OnBeginDrag(engine::PointerEvent&) {
    if (std::shared_ptr<const Callback> f = startDrag; f && *f) (*f)();
}
void DynamicCircularScrollView::OnDrag(engine::PointerEvent&) {}
void DynamicCircularScrollView::OnEndDrag(engine::PointerEvent&) {
    if (std::shared_ptr<const Callback> f = endDrag; f && *f) (*f)();
}

void DynamicCircularScrollView::OnDestroy() {
    DisposeAll();
    // The scroll view is a component of its own and may still raise events after this one is gone.
    if (auto* scroll = m_scrollRect.get()) scroll->onValueChanged.RemoveListener(m_listener);
}

void DynamicCircularScrollView::ApplyFields(const engine::FieldMap& f) {
    // 0 means horizontal, any other number vertical.
    m_Direction = f.GetInt("m_Direction", int(m_Direction)) == 0 ? e_Direction::Horizontal : e_Direction::Vertical;
    auto number = [&](const char* key, float fallback) {
        const double v = f.GetNumber(key, fallback);
        return std::isfinite(v) ? float(v) : fallback;
    };
    m_SpacingH = number("m_SpacingH", m_SpacingH);
    m_SpacingV = number("m_SpacingV", m_SpacingV);
    m_StartX = number("m_StartX", m_StartX);
    m_StartY = number("m_StartY", m_StartY);
    // A present key replaces the whole template list; without it the templates stay. The pools are
    // not resized here, as GetPoolsObj and SetPoolsObj grow them when needed.
    if (f.Has("m_CellGameObjectList")) {
        const std::vector<std::string> paths = f.GetStrings("m_CellGameObjectList");
        m_templates.clear();
        m_templates.resize(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) m_templates[i].SetPath(paths[i]);
    }
}

void DynamicCircularScrollView::WriteFields(engine::FieldMap& f) const {
    using engine::uifields::Put;
    Put(f, "m_Direction", int64_t(m_Direction));
    Put(f, "m_SpacingH", double(m_SpacingH));
    Put(f, "m_SpacingV", double(m_SpacingV));
    Put(f, "m_StartX", double(m_StartX));
    Put(f, "m_StartY", double(m_StartY));
    std::vector<std::string> paths;
    // Each template is written to a scratch map under one key to obtain its path. One entry is
    // stored per template, so the indices are the same when the list is read back.
    for (const auto& t : m_templates) {
        engine::FieldMap one;
        t.Write(one, "p", sceneObject());
        paths.push_back(one.GetString("p"));
    }
    f.values["m_CellGameObjectList"] = paths;
}

}  // namespace kelvo::CircularScrollView
