/*
 * Shows a long list in a scroll view with cell objects only for the items in view; cells that
 * leave go to a pool and serve the items that enter. Init must succeed first: it measures the
 * template and hooks the scroll view. ShowList then gives every item a position and fills the
 * view, and each scroll leads through UpdateCheck to a new visible range. The user's callback
 * fills a cell and may call back into the list or destroy it. ShowList and UpdateCheck calls made
 * meanwhile are therefore noted and run later by RunPending, and RunCallback reports whether the
 * list still exists.
 */
#include "client/ui/UICircularScrollView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "client/ui/UIUtils.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

namespace kelvo::CircularScrollView {

using engine::SceneObject;
using engine::UiRect;
using engine::Vector2;
using engine::Vector3;

// While one of these is alive m_depth is above 0, and ShowList and UpdateCheck only note their
// request. A counter rather than a flag, because such scopes nest, as when ShowListNow calls
// UpdateList inside RunPending.
struct UICircularScrollView::Busy {
    UICircularScrollView& list;
    explicit Busy(UICircularScrollView& l) : list(l) { ++list.m_depth; }
    ~Busy() { --list.m_depth; }
};

namespace {
std::string Where(const engine::Component& c) {
    return std::string("UICircularScrollView '") + (c.sceneObject() ? c.sceneObject()->Path() : std::string("?")) + "'";
}
}  // namespace

SceneObject* UICircularScrollView::m_CellGameObject() const {
    UiRect* r = m_cellTemplate.Get(sceneObject());
    return r ? r->sceneObject() : nullptr;
}

void UICircularScrollView::SetCellGameObject(SceneObject* cell) {
    m_cellTemplate.Set(engine::Object::IsNullOrDestroyed(cell) ? nullptr : cell->GetComponent<UiRect>());
}

// m_Row is a divisor in PositionOf and ShowListNow, so it has to be at least 1 before either runs.
// The warning comes once per list, though the value is corrected each time.
void UICircularScrollView::CheckRow() {
    if (m_Row >= 1) return;
    if (!m_warnedRow) engine::Log::Warning(Where(*this) + ": m_Row " + std::to_string(m_Row) + " is taken as 1");
    m_warnedRow = true;
    m_Row = 1;
}

bool UICircularScrollView::Init(CellCallback callBack) {
    // Stored before the early return, so calling Init again on a ready list swaps the callback and
    // leaves the layout and the scroll hook alone.
    m_FuncCallBackFunc = callBack ? std::make_shared<const CellCallback>(std::move(callBack)) : nullptr;
    if (m_isInited) return true;
    SceneObject* self = sceneObject();
    auto* scroll = self->GetComponent<engine::ScrollRect>();
    UiRect* own = self->GetComponent<UiRect>();
    UiRect* content = scroll ? scroll->content() : nullptr;
    if (!scroll || !content || !own) {
        engine::Log::Error(Where(*this) + ": Init needs a scroll view with a content on the list's own rectangle");
        return false;
    }
    UiRect* cell = m_cellTemplate.Get(self);
    // Without a template set, the first child of the content that has a rectangle serves as one.
    // The assignment inside the condition leaves `cell` null when no child has one.
    if (!cell)
        for (auto& child : content->sceneObject()->children())
            if ((cell = child->GetComponent<UiRect>())) break;
    if (!cell) {
        engine::Log::Error(Where(*this) + ": no cell template (m_CellGameObject is not set and the content has no child)");
        return false;
    }
    CheckRow();
    // The pivot is the top left corner, so an anchored position names that corner of a cell.
    // PositionOf, with y going down as negative numbers, and the range tests build on this.
    cell->SetPivot({0, 1});
    cells::CheckAnchor(cell, m_Direction);
    cell->SetAnchoredPosition({0, 0});
    const Vector2 cellSize = cell->size();
    const bool vertical = m_Direction == e_Direction::Vertical;
    // Rows that take no room would all sit in view at once: every item would hold a clone.
    if ((vertical ? cellSize.y + m_SpacingV : cellSize.x + m_SpacingH) <= 0) {
        engine::Log::Error(Where(*this) + ": the cell template and spacing take no room along the scrolling axis");
        return false;
    }
    m_cellTemplate.Set(cell);
    m_CellObjectWidth = cellSize.x;
    m_CellObjectHeight = cellSize.y;
    m_rect = engine::Ref<UiRect>(own);
    const Vector2 plane = own->size();
    m_PlaneWidth = plane.x;
    m_PlaneHeight = plane.y;
    content->SetPivot({0, 1});
    cells::CheckAnchor(content, m_Direction);
    const Vector2 contentSize = content->size();
    m_ContentWidth = contentSize.x;
    m_ContentHeight = contentSize.y;
    m_contentRect = engine::Ref<UiRect>(content);
    m_scrollRect = engine::Ref<engine::ScrollRect>(scroll);
    // Drops listeners that others added before Init; code that wants scroll events as well has to
    // add its own afterwards.
    scroll->onValueChanged.RemoveAllListeners();
    // The listener holds an engine reference rather than a bare pointer, so a scroll event after
    // the list's end finds null.
    engine::Ref<engine::Component> me(this);
    m_listener = scroll->onValueChanged.AddListener([me](Vector2 v) {
        if (auto* list = static_cast<UICircularScrollView*>(me.get())) list->ScrollRectListener(v);
    });
    m_isInited = true;
    return true;
}

// Position of the zero-based item i. m_Row is the number of items across the scrolling axis: per
// row in a vertical list, per column in a horizontal one. With m_Row 3, cells of 100 by 50,
// spacing 10 and 5 and no start offset, item 7 of a vertical list is in row 2, column 1, at (110,
// -110); in a horizontal list it is in row 1, column 2, at (220, -55).
Vector3 UICircularScrollView::PositionOf(int i) const {
    const int row = m_Direction == e_Direction::Vertical ? i / m_Row : i % m_Row;
    const int column = m_Direction == e_Direction::Vertical ? i % m_Row : i / m_Row;
    const float x = m_StartX + float(column) * m_CellObjectWidth + float(column) * m_SpacingH;
    const float y = -(float(row) * m_CellObjectHeight + float(row) * m_SpacingV) - m_StartY;
    return {x, y, 0};
}

bool UICircularScrollView::ContentPosition(Vector2& p) const {
    UiRect* content = m_contentRect.get();
    if (!content) return false;
    p = content->anchoredPosition();
    return true;
}

// `pos` is the entry's y in a vertical list and its x in a horizontal one. The sum with the
// content's position is the cell's leading edge measured from the view's. With cells 50 high and a
// view of 300, a vertical sum of 50 still counts as in view and 51 does not; at the other end -300
// is in and -301 is out. With the content gone, everything is out of range.
bool UICircularScrollView::IsOutRange(float pos) const {
    Vector2 p;
    if (!ContentPosition(p)) return true;
    if (m_Direction == e_Direction::Vertical) {
        const float v = p.y + pos;
        return v > m_CellObjectHeight || v < -m_PlaneHeight;
    }
    const float v = p.x + pos;
    return v < -m_CellObjectWidth || v > m_PlaneWidth;
}

// Uses the same limits as IsOutRange, and the two have to stay in step. With one column, a step of
// 55, cells 50 high, a view of 300 and the content at y = 160, items 0 and 1 lie before the view
// and those from 9 on after it, so the result is 2..8. When nothing is in view, last is first - 1.
void UICircularScrollView::VisibleRange(Vector2 p, int& first, int& last) const {
    // Along the scrolling axis the entries' positions only grow (or only shrink) with the index, so
    // "wholly before the view" holds for a prefix of the entries and "wholly after it" for a
    // suffix: two binary searches find the same entries the range test would pick one by one.
    const bool vertical = m_Direction == e_Direction::Vertical;
    auto before = [&](const CellInfo& c) {
        return vertical ? p.y + c.pos.y > m_CellObjectHeight : p.x + c.pos.x < -m_CellObjectWidth;
    };
    auto after = [&](const CellInfo& c) { return vertical ? p.y + c.pos.y < -m_PlaneHeight : p.x + c.pos.x > m_PlaneWidth; };
    auto begin = m_cellInfos.begin(), end = m_cellInfos.end();
    auto a = std::partition_point(begin, end, before);
    auto b = std::partition_point(a, end, [&](const CellInfo& c) { return !after(c); });
    first = int(a - begin);
    last = int(b - begin) - 1;
}

// Returns an active cell under the content, at scale one and the origin, or null when none can be
// made. The caller still has to place it, name it for its item and store it in an entry.
SceneObject* UICircularScrollView::GetPoolsObj() {
    SceneObject* cell = nullptr;
    // A pooled cell may have been destroyed in the meantime; its reference then gives null and the
    // next one is tried.
    while (!m_pool.empty() && !cell) {
        cell = m_pool.back().get();
        m_pool.pop_back();
    }
    UiRect* content = m_contentRect.get();
    if (cell) {
        // A pooled cell met before any clone was made takes number 1, so the first clone after it
        // gets 2.
        if (cellNum == 0) {
            cellNum = 1;
            cells::NameForInstance(cell, 1);
        }
    } else {
        UiRect* tmpl = m_cellTemplate.Get(sceneObject());
        if (!tmpl || !content) {
            // Reported once per list, since the search for a cell is repeated for every item that
            // enters the view.
            if (!m_warnedTemplate)
                engine::Log::Error(Where(*this) + ": the cell template is gone; items entering the view get no cell");
            m_warnedTemplate = true;
            return nullptr;
        }
        cell = engine::CloneObject(tmpl->sceneObject(), content->sceneObject());
        if (!cell) return nullptr;
        cells::NameForInstance(cell, ++cellNum);
    }
    if (content && cell->parent() != content->sceneObject()) cell->SetParent(content->sceneObject(), false);
    cell->localScale = Vector3::one();
    if (auto* r = cell->GetComponent<UiRect>()) r->SetAnchoredPosition({0, 0});
    cell->SetActive(true);
    return cell;
}

// Hides the cell and makes it available to the next GetPoolsObj. The entry that held it has to
// drop its reference as well, or two items could end up sharing one object.
void UICircularScrollView::SetPoolsObj(SceneObject* cell) {
    if (engine::Object::IsNullOrDestroyed(cell)) return;
    m_pool.emplace_back(cell);
    cell->SetActive(false);
}

void UICircularScrollView::Func(const CellCallback& func, SceneObject* selectObject, bool) {
    if (!func || engine::Object::IsNullOrDestroyed(selectObject)) return;
    int instance = 0, item = 0;
    // The numbers handed to the callback are read from the cell's name, so the item has to be
    // written there before the call. A cell renamed to another form gets an error and no callback.
    if (!cells::ParseName(selectObject->name(), instance, item)) {
        engine::Log::Error(Where(*this) + ": cell name '" + selectObject->name() + "' is not <number>#<item> (format error)");
        return;
    }
    func(selectObject, instance, item);
}

// False means that the callback destroyed the list; the caller must then return without using its
// members. A list without a callback gives true.
bool UICircularScrollView::RunCallback(SceneObject* cell) {
    std::shared_ptr<const CellCallback> callback = m_FuncCallBackFunc;  // may be replaced while it runs
    if (!callback) return true;
    engine::Ref<engine::Component> self(this);
    Func(*callback, cell);
    return static_cast<bool>(self);
}

// Gives item i a cell, names it with the one-based number i + 1 and runs the callback. True says
// that the list still exists, not that a cell was found. `info` isn't used after the callback,
// which may have changed the entries.
bool UICircularScrollView::PlaceCell(int i) {
    SceneObject* cell = GetPoolsObj();
    if (!cell) return true;
    CellInfo& info = m_cellInfos[size_t(i)];
    info.obj = engine::Ref<SceneObject>(cell);
    if (auto* r = cell->GetComponent<UiRect>()) r->SetAnchoredPosition({info.pos.x, info.pos.y});
    cells::NameForItem(cell, i + 1);
    return RunCallback(cell);
}

void UICircularScrollView::ReturnCell(int i) {
    CellInfo& info = m_cellInfos[size_t(i)];
    SceneObject* cell = info.obj.get();
    if (!cell) {
        info.obj.Reset();
        return;
    }
    SetPoolsObj(cell);
    info.obj.Reset();
}

void UICircularScrollView::ShowList(int num) {
    if (m_depth > 0) {
        // Repeated requests overwrite each other, so only the last count asked for is laid out.
        m_pendingShow = true;
        m_pendingCount = num;
        return;
    }
    ShowListNow(num);
    RunPending();
}

void UICircularScrollView::ShowListNow(int num) {
    if (!m_isInited) {
        engine::Log::Error(Where(*this) + ": ShowList before Init");
        return;
    }
    if (num < 0 || num > kMaxItems) {
        engine::Log::Error(Where(*this) + ": ShowList(" + std::to_string(num) + ") refused: the count must be 0.." +
                           std::to_string(kMaxItems));
        return;
    }
    // An unchanged count means no new layout: the cells in view get their callback again and the
    // positions stay.
    if (num == m_MaxCount) {
        UpdateList();
        return;
    }
    UiRect* content = m_contentRect.get();
    if (!content) {
        engine::Log::Error(Where(*this) + ": the scroll view's content is gone");
        return;
    }
    CheckRow();
    Busy busy(*this);
    engine::Ref<engine::Component> self(this);
    // While isFirst is set the layout starts over: the first item in view is unknown and, further
    // down, the content goes back to its start. Otherwise the scroll position is kept.
    if (isFirst) m_MinIndex = m_MaxIndex = -1;

    // Rounds up without adding to num first, which could overflow for a very large m_Row. Seven
    // items at 3 per line give 2 + 1 = 3 lines.
    const int lines = num / m_Row + (num % m_Row ? 1 : 0);
    const bool vertical = m_Direction == e_Direction::Vertical;
    const Vector2 current = content->size();
    if (vertical) {
        // The last line has no gap after it, so one spacing is taken off: 3 lines of 50 with
        // spacing 5 give 55 * 3 - 5 = 160. For an empty list the result could fall below zero,
        // hence the limit.
        m_ContentHeight = std::max(0.0f, (m_SpacingV + m_CellObjectHeight) * float(lines) + m_StartY - m_SpacingV);
        m_ContentWidth = current.x;
        content->SetSizeWithCurrentAnchors(engine::RectAxis::Vertical, m_ContentHeight);
    } else {
        m_ContentWidth = std::max(0.0f, (m_SpacingH + m_CellObjectWidth) * float(lines) + m_StartX - m_SpacingH);
        m_ContentHeight = current.y;
        content->SetSizeWithCurrentAnchors(engine::RectAxis::Horizontal, m_ContentWidth);
    }
    if (isFirst) {
        Vector2 p = content->anchoredPosition();
        (vertical ? p.y : p.x) = 0;
        content->SetAnchoredPosition(p);
    }

    std::vector<CellInfo> old = std::move(m_cellInfos);
    int keep = 0;
    // Not the flag that Init sets: m_IsInited, with a capital I, becomes true at the end of the
    // first complete layout, so before that there are no old cells to deal with.
    if (m_IsInited) {
        if (m_IsClearList) {
            // With m_IsClearList every old cell goes to the pool and `keep` stays 0, so each item
            // is set up from scratch. Otherwise only the items beyond the new count give theirs
            // up.
            for (auto& info : old)
                if (SceneObject* o = info.obj.get()) SetPoolsObj(o), info.obj.Reset();
        } else {
            keep = std::min(num, m_MaxCount);
            for (size_t i = size_t(keep); i < old.size(); ++i)
                if (SceneObject* o = old[i].obj.get()) SetPoolsObj(o), old[i].obj.Reset();
        }
    }
    m_cellInfos.assign(size_t(num), CellInfo{});
    // The entries are new and hold no objects yet, so the record of the run in view and of the
    // dragged cell starts empty too.
    m_heldIndex = -1;
    m_liveLo = 0;
    m_liveHi = -1;
    auto track = [&](int i) {
        if (m_liveHi < m_liveLo) m_liveLo = m_liveHi = i;
        else m_liveLo = std::min(m_liveLo, i), m_liveHi = std::max(m_liveHi, i);
    };
    // An item keeps its old entry when it is kept and not before the first item in view. The first
    // item in view is only ever set when it was unknown, and then to an item already passed, so
    // the choice can be made for every item up front: every entry has its position before any
    // callback runs (a callback may move the list to an item further on).
    const int oldMax = m_MaxCount, minAtStart = m_MinIndex;
    // Going from 20 to 30 items with item 4 first in view, items 4 to 19 keep their entries, while
    // 0 to 3 and 20 to 29 get new ones.
    auto reused = [&](int i) { return i < keep && oldMax != -1 && i >= minAtStart && size_t(i) < old.size(); };
    for (int i = 0; i < num; ++i) m_cellInfos[size_t(i)].pos = reused(i) ? old[size_t(i)].pos : PositionOf(i);
    for (int i = 0; i < num && i < int(m_cellInfos.size()); ++i) {
        if (reused(i)) {
            CellInfo& info = m_cellInfos[size_t(i)];
            info.obj = old[size_t(i)].obj;
            // The object now belongs to the new entry; what is still left in `old` after the loop
            // goes back to the pool.
            old[size_t(i)].obj.Reset();
            // A kept item can be out of view now, for instance when the content was just put back
            // to its start. Its cell is free for a later item.
            if (IsOutRange(vertical ? info.pos.y : info.pos.x)) {
                if (SceneObject* o = info.obj.get()) SetPoolsObj(o);
                info.obj.Reset();
                continue;
            }
            if (m_MinIndex == -1) m_MinIndex = i;
            m_MaxIndex = i;
            SceneObject* cell = info.obj.get();
            // A kept item that was out of view until now has no object and takes one from the
            // pool.
            if (!cell) cell = GetPoolsObj();
            if (!cell) continue;
            info.obj = engine::Ref<SceneObject>(cell);
            track(i);
            if (auto* r = cell->GetComponent<UiRect>()) r->SetAnchoredPosition({info.pos.x, info.pos.y});
            cells::NameForItem(cell, i + 1);
            cell->SetActive(true);
            if (!RunCallback(cell)) return;
        } else {
            const Vector3 pos = m_cellInfos[size_t(i)].pos;
            if (IsOutRange(vertical ? pos.y : pos.x)) continue;
            if (m_MinIndex == -1) m_MinIndex = i;
            m_MaxIndex = i;
            if (!PlaceCell(i)) return;
            // PlaceCell also returns true when no cell could be made, so the entry is tracked only
            // if it really holds one.
            if (i < int(m_cellInfos.size()) && m_cellInfos[size_t(i)].obj) track(i);
        }
    }
    // Objects of kept entries that the new layout did not carry over (a cell held by a drag before
    // the first item in view) would otherwise stay shown with nobody tracking them.
    for (auto& info : old)
        if (SceneObject* o = info.obj.get()) SetPoolsObj(o);
    if (!self) return;
    // Set last, because the comparison with the old count above needs the previous value, and a
    // layout broken off by the list's end must not be recorded as done.
    m_MaxCount = num;
    m_IsInited = true;
}

void UICircularScrollView::ScrollRectListener(Vector2) {
    // The local copy keeps the function alive if it replaces AnginDrag while running; it may also
    // destroy the list, hence the check after it.
    if (std::shared_ptr<const Callback> f = AnginDrag; f && *f) {
        engine::Ref<engine::Component> self(this);
        (*f)();
        if (!self) return;
    }
    // Makes the coming check record the first item in view anew in m_MinIndex.
    isFirst = true;
    UpdateCheck();
}

void UICircularScrollView::UpdateCheck() {
    if (m_depth > 0) {
        // A flag is enough: however many checks are asked for meanwhile, one at the final position
        // covers them.
        m_pendingCheck = true;
        return;
    }
    UpdateCheckNow();
    RunPending();
}

// Works out the range in view, takes cells from entries that left it and fills those that entered.
// It looks only at the tracked run, the held entry and the view, so its cost hardly grows with the
// length of the list.
void UICircularScrollView::UpdateCheckNow() {
    if (!m_isInited || m_cellInfos.empty()) return;
    Vector2 p;
    if (!ContentPosition(p)) return;
    Busy busy(*this);
    engine::Ref<engine::Component> self(this);
    int first = 0, last = -1;
    VisibleRange(p, first, last);
    // The old run is copied because the steps below still need it; the members take the new run
    // only once the whole pass is through.
    const int oldLo = m_liveLo, oldHi = m_liveHi, oldHeld = m_heldIndex;
    int held = -1;
    // Entries out of view give their objects back, unless the object is the one being dragged.
    auto leave = [&](int i) {
        if (i < 0 || i >= int(m_cellInfos.size()) || (i >= first && i <= last)) return;
        CellInfo& info = m_cellInfos[size_t(i)];
        SceneObject* cell = info.obj.get();
        if (!cell) return info.obj.Reset();
        // The dragged cell stays with its item even out of view, so it isn't handed to another
        // item under the pointer. Its index is kept in m_heldIndex for the next check to find.
        if (draggingCell && draggingCell.get() == cell) {
            held = i;
            return;
        }
        ReturnCell(i);
    };
    // Tracked entries in [lo, hi], in index order: the held entry (when it lies outside the
    // tracked run) before or after the run.
    const bool heldApart = oldHeld >= 0 && (oldHeld < oldLo || oldHeld > oldHi);
    auto visit = [&](int lo, int hi) {
        if (heldApart && oldHeld < oldLo && oldHeld >= lo && oldHeld <= hi) leave(oldHeld);
        for (int i = std::max(lo, oldLo); i <= std::min(hi, oldHi); ++i) leave(i);
        if (heldApart && oldHeld > oldHi && oldHeld >= lo && oldHeld <= hi) leave(oldHeld);
    };
    // In index order, as a walk over every entry would visit them: the tracked entries before the
    // view, the view, the tracked entries after it.
    visit(0, first - 1);
    if (first <= last) {
        if (isFirst) {
            isFirst = false;
            m_MinIndex = first;
        }
        for (int i = first; i <= last && i < int(m_cellInfos.size()); ++i) {
            // An item that stayed in view keeps its cell and gets no callback; UpdateList is the
            // way to refresh it.
            if (m_cellInfos[size_t(i)].obj) continue;
            if (!PlaceCell(i)) return;
        }
    }
    // With an empty view `first` splits the list, so this call and the one above still cover all
    // tracked entries.
    visit(std::max(first, last + 1), int(m_cellInfos.size()) - 1);
    if (first <= last) {
        m_liveLo = first;
        m_liveHi = last;
    } else {
        m_liveLo = 0;
        m_liveHi = -1;
    }
    m_heldIndex = held;
}

// Carries out what callbacks asked for during a layout. A nested call returns at once and leaves
// its request to the loop already running. The limit stops a callback that asks for a new layout
// each time it runs: eight rounds are done and a ninth is dropped.
void UICircularScrollView::RunPending() {
    if (m_runningPending) return;
    m_runningPending = true;
    engine::Ref<engine::Component> self(this);
    int rounds = 0;
    while (self && (m_pendingShow || m_pendingCheck)) {
        if (++rounds > 8) {
            engine::Log::Error(Where(*this) + ": its cell callbacks asked for a new layout 8 times in a row; the last request is dropped");
            m_pendingShow = m_pendingCheck = false;
            break;
        }
        // A new layout comes before a pending check, so that the check works on the new entries.
        if (m_pendingShow) {
            m_pendingShow = false;
            ShowListNow(m_pendingCount);
        } else {
            m_pendingCheck = false;
            UpdateCheckNow();
        }
    }
    // The flag is a member, so it can be written only while the list still exists.
    if (self) m_runningPending = false;
}

// Runs the callback again for the cells in view, without placing or returning any. The held entry
// is visited before or after the run, which keeps the calls in index order.
void UICircularScrollView::UpdateList() {
    Busy busy(*this);
    engine::Ref<engine::Component> self(this);
    const bool vertical = m_Direction == e_Direction::Vertical;
    // Returns true to go on, also for an entry with nothing to refresh; false means that the list
    // is gone.
    auto refresh = [&](int i) {
        if (i < 0 || i >= int(m_cellInfos.size())) return true;
        const CellInfo& info = m_cellInfos[size_t(i)];
        SceneObject* cell = info.obj.get();
        if (!cell || IsOutRange(vertical ? info.pos.y : info.pos.x)) return true;
        return RunCallback(cell);
    };
    if (m_heldIndex >= 0 && m_heldIndex < m_liveLo && !refresh(m_heldIndex)) return;
    for (int i = m_liveLo; i <= m_liveHi; ++i)
        if (!refresh(i)) return;
    if (m_heldIndex > m_liveHi && !refresh(m_heldIndex)) return;
    RunPending();
}

// `index` is one-based, as in the callback. An item out of view needs nothing now, because
// PlaceCell runs the callback when the item enters.
void UICircularScrollView::UpdateCell(int index) {
    if (index < 1 || index > int(m_cellInfos.size()))
        throw std::out_of_range("UpdateCell: item " + std::to_string(index) + " is outside the list of " +
                                std::to_string(m_cellInfos.size()) + " items");
    const CellInfo& info = m_cellInfos[size_t(index - 1)];
    SceneObject* cell = info.obj.get();
    if (!cell || IsOutRange(m_Direction == e_Direction::Vertical ? info.pos.y : info.pos.x)) return;
    Busy busy(*this);
    if (RunCallback(cell)) RunPending();
}

void UICircularScrollView::MoveToIndex(int index) {
    if (index < 1 || index > int(m_cellInfos.size()))
        throw std::out_of_range("MoveToIndex: item " + std::to_string(index) + " is outside the list of " +
                                std::to_string(m_cellInfos.size()) + " items");
    // A running glide would go on moving the content away from the place set here.
    if (m_moveTween.IsActive()) m_moveTween.Stop();
    UiRect* content = m_contentRect.get();
    UiRect* own = m_rect.get();
    if (content && own) {
        const Vector3 pos = m_cellInfos[size_t(index - 1)].pos;
        const Vector2 view = own->size();
        if (m_Direction == e_Direction::Vertical) {
            const float range = m_ContentHeight - view.y;
            // Puts the item's line at the top of the view, but never scrolls past the end. For 20
            // items at a step of 55 with cells 50 high, the content is 1095 and a view of 300
            // leaves a range of 795: item 5 gives 220, while item 20 would need 1045 and gets 795.
            // Content no longer than the view isn't moved.
            if (range > 0) content->SetAnchoredPosition({0, std::min(-pos.y - m_StartY, range)});
        } else {
            const float range = m_ContentWidth - view.x;
            // The content of a horizontal list moves left to show later items, so the offset is
            // negative.
            if (range > 0) content->SetAnchoredPosition({-std::min(pos.x - m_StartX, range), 0});
        }
    }
    UpdateCheck();
}

void UICircularScrollView::MoveToIndex(int index, float time) {
    // A NaN would pass the test for time <= 0 below and reach the tween as its duration.
    if (!std::isfinite(time)) throw std::invalid_argument("MoveToIndex: time must be a finite number of seconds");
    if (index < 1 || index > int(m_cellInfos.size()))
        throw std::out_of_range("MoveToIndex: item " + std::to_string(index) + " is outside the list of " +
                                std::to_string(m_cellInfos.size()) + " items");
    if (time <= 0) {
        MoveToIndex(index);
        if (auto* scroll = m_scrollRect.get()) scroll->StopMovement();
        return;
    }
    if (m_moveTween.IsActive()) m_moveTween.Stop();
    UiRect* content = m_contentRect.get();
    UiRect* own = m_rect.get();
    if (content && own) {
        const Vector3 pos = m_cellInfos[size_t(index - 1)].pos;
        const Vector2 view = own->size();
        // Starts from the current position, so the axis that doesn't scroll keeps its value.
        Vector2 target = content->anchoredPosition();
        bool move = false;
        if (m_Direction == e_Direction::Vertical) {
            const float range = m_ContentHeight - view.y;
            if ((move = range > 0)) target.y = std::min(-pos.y - m_StartY, range);
        } else {
            const float range = m_ContentWidth - view.x;
            if ((move = range > 0)) target.x = -std::min(pos.x - m_StartX, range);
        }
        if (move) m_moveTween = engine::Tween::MoveAnchored(content, target, time);
    }
    // Ends the scroll view's own motion, which would otherwise work against the tween.
    if (auto* scroll = m_scrollRect.get()) scroll->StopMovement();
    UpdateCheck();
}

// Call after the list's rectangle has changed. It only measures the view again; cells are added or
// returned at the next check, for example the next scroll.
void UICircularScrollView::UpdateSize() {
    if (UiRect* own = m_rect ? m_rect.get() : sceneObject()->GetComponent<UiRect>()) {
        const Vector2 plane = own->size();
        m_PlaneWidth = plane.x;
        m_PlaneHeight = plane.y;
    }
}

// Later items still get cells but no callback, until Init supplies a new one.
void UICircularScrollView::DisposeAll() { m_FuncCallBackFunc.reset(); }

void UICircularScrollView::OnBeginDrag(engine::PointerEvent&) {}
void UICircularScrollView::OnDrag(engine::PointerEvent&) {}
void UICircularScrollView::OnEndDrag(engine::PointerEvent&) {
    // Called through a copy, since the function may replace endDrag while it runs.
    if (std::shared_ptr<const Callback> f = endDrag; f && *f) (*f)();
}

void UICircularScrollView::OnDestroy() {
    DisposeAll();
    // The tween moves the content, which is a separate object, so it is stopped here rather than
    // left running.
    if (m_moveTween.IsActive()) m_moveTween.Stop();
    if (auto* scroll = m_scrollRect.get()) scroll->onValueChanged.RemoveListener(m_listener);
}

void UICircularScrollView::ApplyFields(const engine::FieldMap& f) {
    // 0 is horizontal and any other number is vertical.
    m_Direction = f.GetInt("m_Direction", int(m_Direction)) == 0 ? e_Direction::Horizontal : e_Direction::Vertical;
    m_Row = int(std::clamp<int64_t>(f.GetInt("m_Row", m_Row), 1, 100000));
    auto number = [&](const char* key, float fallback) {
        const double v = f.GetNumber(key, fallback);
        // A NaN or an infinity keeps the current value, as it would spread into every position.
        return std::isfinite(v) ? float(v) : fallback;
    };
    m_SpacingH = number("m_SpacingH", m_SpacingH);
    m_SpacingV = number("m_SpacingV", m_SpacingV);
    m_StartX = number("m_StartX", m_StartX);
    m_StartY = number("m_StartY", m_StartY);
    m_cellTemplate.Read(f, "m_CellGameObject");
}

// Uses the same keys as ApplyFields, so a list written here can be read back.
void UICircularScrollView::WriteFields(engine::FieldMap& f) const {
    using engine::uifields::Put;
    Put(f, "m_Direction", int64_t(m_Direction));
    Put(f, "m_Row", int64_t(m_Row));
    Put(f, "m_SpacingH", double(m_SpacingH));
    Put(f, "m_SpacingV", double(m_SpacingV));
    Put(f, "m_StartX", double(m_StartX));
    Put(f, "m_StartY", double(m_StartY));
    m_cellTemplate.Write(f, "m_CellGameObject", sceneObject());
}

}  // namespace kelvo::CircularScrollView
