#pragma once
// A fresh update store for one test or fixture: made and installed as the current store when this
// object is made, and the store it replaced put back when it goes, so no test sees another's
// downloaded list, deferred list, packed index, paths or settings. Main thread.
#include <memory>

#include "client/updatefiles/UpdateStore.h"

namespace kelvo::test {

class FreshUpdateStore {
public:
    FreshUpdateStore() : m_previous(UpdateStore::Install(std::make_shared<UpdateStore>())) {}
    ~FreshUpdateStore() { UpdateStore::Install(std::move(m_previous)); }
    FreshUpdateStore(const FreshUpdateStore&) = delete;
    FreshUpdateStore& operator=(const FreshUpdateStore&) = delete;

    // Another fresh store in place of the current one, as the next start of the process has.
    UpdateStore& Restart() {
        UpdateStore::Install(std::make_shared<UpdateStore>());
        return UpdateStore::Current();
    }
    UpdateStore* operator->() const { return &UpdateStore::Current(); }

private:
    std::shared_ptr<UpdateStore> m_previous;
};

}  // namespace kelvo::test
