#pragma once
// An asynchronous pack open. Done on the main thread; then pack() is the open pack, or null with
// error() saying why.
#include <memory>
#include <string>

#include "engine/core/AsyncOperation.h"

namespace engine {

class Pack;

class PackLoadOperation : public AsyncOperation {
public:
    const std::shared_ptr<Pack>& pack() const { return m_pack; }
    const std::string& error() const { return m_error; }

    // Engine side: records the outcome and completes the operation.
    void Finish(std::shared_ptr<Pack> pack, std::string error) {
        m_pack = std::move(pack);
        m_error = std::move(error);
        Complete();
    }

private:
    std::shared_ptr<Pack> m_pack;
    std::string m_error;
};

}  // namespace engine
