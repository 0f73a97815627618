#pragma once
// An asynchronous pack open. Done on the main thread; then pack() is the open pack, or null with
// error() saying why. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/AsyncOperation.h"

namespace engine {

class Pack;

class PackLoadOperation : public AsyncOperation {
public:
    const std::shared_ptr<Pack>& pack() const { return m_pack; }
    const std::string& error() const { return m_error; }

    // Gives up an open that is still running. The file is free at once: a new open of it is not
    // refused as "already loaded". What the running steps read is thrown away (no pack is opened,
    // none is registered) and the operation still completes, with no pack and an error saying it
    // was abandoned, so whoever awaits it resumes. Once done this does nothing: a finished pack
    // belongs to whoever holds it.
    void Abandon() {
        if (isDone() || m_abandoned) return;
        m_abandoned = true;
        auto release = std::move(m_release);
        m_release = nullptr;
        if (release) release();
    }
    bool abandoned() const { return m_abandoned; }

    // Engine side: what Abandon must free (the file's reservation), called at most once.
    void SetAbandonRelease(std::function<void()> release) { m_release = std::move(release); }
    // Engine side: records the outcome and completes the operation.
    void Finish(std::shared_ptr<Pack> pack, std::string error) {
        m_release = nullptr;
        m_pack = std::move(pack);
        m_error = std::move(error);
        Complete();
    }

private:
    std::shared_ptr<Pack> m_pack;
    std::string m_error;
    bool m_abandoned = false;
    std::function<void()> m_release;
};

}  // namespace engine
