#pragma once
// What the UI graphic and the scene renderer share: the skeleton made from their data, its
// animator, the operations scripts use by name (an unknown name is an error naming it, never a
// silent no-op), and the listeners told about starts, completions, ends and events.
//
// Listeners run from the owner's Update, after the frame's animation state is final, so they may
// play, queue or clear animations. They may also destroy the owner: Dispatch asks `alive` before
// every call and stops touching the playback as soon as the owner is gone. A listener that throws
// is logged and the others still run. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/skeleton/SkeletonAnimator.h"
#include "engine/skeleton/SkeletonData.h"

namespace engine {

class SkeletonPlayback {
public:
    using Listener = std::function<void(const AnimationNotice&, const SkeletonData&)>;

    // A new skeleton and animator for `data` (null: none); nothing plays afterwards. Listeners stay.
    void Reset(std::shared_ptr<SkeletonData> data);
    bool ready() const { return m_skeleton != nullptr; }
    const std::shared_ptr<SkeletonData>& data() const { return m_data; }
    Skeleton* skeleton() { return m_skeleton.get(); }
    const Skeleton* skeleton() const { return m_skeleton.get(); }
    SkeletonAnimator* animator() { return m_animator.get(); }
    const SkeletonAnimator* animator() const { return m_animator.get(); }

    // By name. False with `error` ("no animation named 'x' in skeleton 'hero'") when a name is
    // unknown, the layer is out of range or nothing is loaded; nothing changes then.
    bool Play(int layer, std::string_view animation, bool loop, float mix, std::string* error, uint64_t* id = nullptr);
    bool Queue(int layer, std::string_view animation, bool loop, float delay, float mix, std::string* error,
               uint64_t* id = nullptr);
    bool SetMix(std::string_view from, std::string_view to, float seconds, std::string* error);
    // "" and "default" name the default set.
    bool SetImageSet(std::string_view name, std::string* error);
    bool CheckLayer(int layer, std::string* error) const;

    // One frame: animation by `seconds`, the pose, the world transforms.
    void Advance(float seconds);
    std::vector<AnimationNotice> TakeNotices();

    uint64_t AddListener(Listener listener);
    bool RemoveListener(uint64_t id);
    size_t listenerCount() const { return m_listeners.size(); }
    // Calls every listener for every notice, in order. `alive` says whether the owner (and so this
    // playback) still exists; once it does not, nothing more is called or touched.
    void Dispatch(std::vector<AnimationNotice> notices, const std::function<bool()>& alive);

private:
    std::string NoSuch(const char* what, std::string_view name) const;

    std::shared_ptr<SkeletonData> m_data;
    std::unique_ptr<Skeleton> m_skeleton;
    std::unique_ptr<SkeletonAnimator> m_animator;
    struct Held {
        uint64_t id;
        std::shared_ptr<Listener> fn;
    };
    std::vector<Held> m_listeners;
    uint64_t m_nextListener = 1;
};

}  // namespace engine
