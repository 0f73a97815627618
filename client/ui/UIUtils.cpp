/*
 * Implements the naming scheme that ties a cell to its item, along with a null-tolerant activation
 * helper and the anchor check for list rects. A clone's name is its only record here of the two
 * numbers: the naming functions write them and ParseName reads them back.
 */
#include "client/ui/UIUtils.h"

#include <charconv>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

namespace kelvo::CircularScrollView {

void UIUtils::SetActive(engine::SceneObject* obj, bool isActive) {
    if (!engine::Object::IsNullOrDestroyed(obj)) obj->SetActive(isActive);
}

namespace cells {

namespace {
// The whole text must be consumed: "17x" parses 17 but stops before the end, so it is refused.
// `out` may already be overwritten by then, so use it only when the result is true.
bool ParseInt(std::string_view text, int& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

void NameForItem(engine::SceneObject* cell, int item) {
    const std::string& current = cell->name();
    std::string_view instance(current);
    // Without a '#', find gives npos and the whole name is kept, which is the case of a fresh
    // clone.
    instance = instance.substr(0, instance.find('#'));
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, item);
    (void)error;  // an int always fits
    const size_t itemLength = size_t(end - digits);
    // Compares in place before building a string. For "3#17" and item 17 the sizes match (4 = 1 +
    // 1 + 2) and so do the digits, so SetName is skipped.
    if (current.size() == instance.size() + 1 + itemLength && current[instance.size()] == '#' &&
        std::string_view(current).substr(instance.size() + 1) == std::string_view(digits, itemLength))
        return;  // already named for this item
    std::string name;
    name.reserve(instance.size() + 1 + itemLength);
    name.append(instance).push_back('#');
    name.append(digits, itemLength);
    cell->SetName(std::move(name));
}

void NameForInstance(engine::SceneObject* cell, int instance) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, instance);
    (void)error;
    cell->SetName(std::string(digits, end));
}

bool ParseName(std::string_view name, int& instance, int& item) {
    const size_t hash = name.find('#');
    if (hash == std::string_view::npos) {
        if (!ParseInt(name, instance)) return false;
        item = instance;
        return true;
    }
    // Splits at the first '#', so "3#17" gives 3 and 17, while "3#" and "3#4#5" fail on their
    // second part.
    return ParseInt(name.substr(0, hash), instance) && ParseInt(name.substr(hash + 1), item);
}

void CheckAnchor(engine::UiRect* rect, e_Direction direction) {
    if (!rect) return;
    const engine::Vector2 mn = rect->anchorMin(), mx = rect->anchorMax();
    using V = engine::Vector2;
    if (direction == e_Direction::Vertical) {
        if (mn == V{0, 1} && (mx == V{0, 1} || mx == V{1, 1})) return;
        rect->SetAnchors({0, 1}, {1, 1});
    } else {
        if (mx == V{0, 1} && (mn == V{0, 1} || mn == V{0, 0})) return;
        rect->SetAnchors({0, 0}, {0, 1});
    }
}

}  // namespace cells

}  // namespace kelvo::CircularScrollView
