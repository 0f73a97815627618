#pragma once
// The one interface through which asynchronous work (web requests, pack and asset loads, scene
// loads, message boxes, the framework's own requests) plugs into routines: a routine awaiting a
// std::shared_ptr<T> with T deriving from IAwaitable resumes on the first frame at which IsDone()
// is true. IsDone() is polled on the main thread once per frame.
namespace engine {

class IAwaitable {
public:
    virtual ~IAwaitable() = default;
    virtual bool IsDone() const = 0;
};

}  // namespace engine
