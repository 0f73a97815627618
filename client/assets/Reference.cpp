/*
 * Counts references and ties some of them to engine objects. A reference taken by Require comes
 * back through Dequire or, once the object is destroyed, through the next IsUnused.
 */
#include "client/assets/Reference.h"

#include <algorithm>

namespace kelvo {

void Reference::Retain() { ++refCount; }

void Reference::Release() { --refCount; }

void Reference::Require(engine::Object* object) {
    if (!_requires) _requires = std::make_unique<std::vector<Required>>();
    // Requiring the same object twice stores two entries and takes two references, and each
    // Dequire gives back one.
    _requires->push_back({engine::Ref<engine::Object>(object), object});
    Retain();
}

void Reference::Dequire(engine::Object* object) {
    if (!_requires) return;
    auto it = std::find_if(_requires->begin(), _requires->end(), [&](const Required& r) { return r.identity == object; });
    if (it == _requires->end()) return;
    _requires->erase(it);
    Release();
}

bool Reference::IsUnused() {
    if (_requires) {
        for (std::size_t i = 0; i < _requires->size();) {
            // The index moves only past living objects, since erasing slides the next entry into
            // the same slot.
            if ((*_requires)[i].ref) {
                ++i;
                continue;
            }
            _requires->erase(_requires->begin() + static_cast<std::ptrdiff_t>(i));
            Release();
        }
        if (_requires->empty()) _requires.reset();
    }
    return refCount < 1;
}

}  // namespace kelvo
