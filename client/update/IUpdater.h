#pragma once
// The display side of the hot update: the update window implements it, the state machine
// (VersionManager) forwards its progress to it. Main thread only. Implementations must outlive
// their registration: the window clears VersionManager::listener before it goes away.
#include <string>

namespace kelvo {

class IUpdater {
public:
    virtual ~IUpdater() = default;
    virtual void OnStart() = 0;
    virtual void OnMessage(const std::string& msg) = 0;
    virtual void OnProgress(float progress) = 0;
    virtual void OnVersion(const std::string& ver) = 0;
    virtual void OnClear() = 0;
};

}  // namespace kelvo
