/*
 * Reads and writes the fields of an authoring note as keyed values, and destroys the component
 * when it wakes.
 */
#include "client/ui/UIRef.h"

namespace kelvo {

void UIRef::Awake() { engine::Object::Destroy(this); }

void UIRef::ApplyFields(const engine::FieldMap& f) {
    // Each current value is passed as the fallback, so a key missing from the data leaves its
    // field unchanged.
    mUseObjName = f.GetBool("mUseObjName", mUseObjName);
    mName = f.GetString("mName", mName);
    mComp = f.GetString("mComp", mComp);
    mDesc = f.GetString("mDesc", mDesc);
    mOutputClipBoard = f.GetBool("mOutputClipBoard", mOutputClipBoard);
}

void UIRef::WriteFields(engine::FieldMap& f) const {
    using engine::uifields::Put;
    Put(f, "mUseObjName", mUseObjName);
    Put(f, "mName", mName);
    Put(f, "mComp", mComp);
    Put(f, "mDesc", mDesc);
    Put(f, "mOutputClipBoard", mOutputClipBoard);
}

}  // namespace kelvo
