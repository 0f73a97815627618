#pragma once
// Reference counting shared by every request. The count is not clamped: releasing more often than
// retaining drives it below zero, and later retains must make up the difference. Objects given to
// Require hold one reference each for as long as they live; IsUnused gives back the references of
// objects destroyed since. Main thread only.
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace kelvo {

class Reference {
public:
    virtual ~Reference() = default;

    int refCount = 0;

    virtual void Retain();
    virtual void Release();

    void Require(engine::Object* object);
    void Dequire(engine::Object* object);
    // Releases the references of required objects destroyed meanwhile, then: count below 1.
    bool IsUnused();

    std::size_t requiredCount() const { return _requires ? _requires->size() : 0; }

private:
    struct Required {
        engine::Ref<engine::Object> ref;
        const engine::Object* identity;  // compared only, never dereferenced
    };
    std::unique_ptr<std::vector<Required>> _requires;  // absent until first needed
};

}  // namespace kelvo
