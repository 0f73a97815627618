/*
 * Drives one skeleton and its animator by name and passes animation notices to listeners. Names
 * become indices through the shared data before the animator is called. In a frame, Advance moves
 * time and pose on, TakeNotices hands over what the animator gathered, and Dispatch delivers it
 * from a list of its own, which lets listeners change the playback meanwhile.
 */
#include "engine/skeleton/SkeletonPlayback.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/Log.h"

namespace engine {

// Data, skeleton and animator are set or cleared together, which is why ready() can test the
// skeleton alone. Pointers obtained earlier from skeleton() or animator() dangle after this call.
void SkeletonPlayback::Reset(std::shared_ptr<SkeletonData> data) {
    m_data = std::move(data);
    if (!m_data) {
        m_skeleton.reset();
        m_animator.reset();
        return;
    }
    m_skeleton = std::make_unique<Skeleton>(m_data);
    m_animator = std::make_unique<SkeletonAnimator>(m_data);
}

std::string SkeletonPlayback::NoSuch(const char* what, std::string_view name) const {
    return std::string("no ") + what + " named '" + std::string(name) + "' in skeleton '" + (m_data ? m_data->name() : "") + "'";
}

// Readiness is tested first, so once this returns true Play and Queue can use m_data and
// m_animator without a null check.
bool SkeletonPlayback::CheckLayer(int layer, std::string* error) const {
    if (!ready()) {
        *error = "no skeleton data is loaded";
        return false;
    }
    if (layer < 0 || layer >= SkeletonAnimator::kMaxLayers) {
        *error = "layer " + std::to_string(layer) + " is out of range (0 to " + std::to_string(SkeletonAnimator::kMaxLayers - 1) + ")";
        return false;
    }
    return true;
}

bool SkeletonPlayback::Play(int layer, std::string_view animation, bool loop, float mix, std::string* error, uint64_t* id) {
    if (!CheckLayer(layer, error)) return false;
    const int a = m_data->FindAnimation(animation);
    if (a < 0) {
        *error = NoSuch("animation", animation);
        return false;
    }
    // A NaN or infinite mix is passed on as -1; a finite one, negative included, goes through
    // unchanged.
    const uint64_t made = m_animator->Play(layer, a, loop, std::isfinite(mix) ? mix : -1.0f);
    if (id) *id = made;
    return true;
}

bool SkeletonPlayback::Queue(int layer, std::string_view animation, bool loop, float delay, float mix, std::string* error,
                             uint64_t* id) {
    if (!CheckLayer(layer, error)) return false;
    const int a = m_data->FindAnimation(animation);
    if (a < 0) {
        *error = NoSuch("animation", animation);
        return false;
    }
    const uint64_t made = m_animator->Queue(layer, a, loop, delay, std::isfinite(mix) ? mix : -1.0f);
    if (id) *id = made;
    return true;
}

bool SkeletonPlayback::SetMix(std::string_view from, std::string_view to, float seconds, std::string* error) {
    if (!ready()) {
        *error = "no skeleton data is loaded";
        return false;
    }
    const int f = m_data->FindAnimation(from), t = m_data->FindAnimation(to);
    // One message covers both names; when both are unknown, it names `from`.
    if (f < 0 || t < 0) {
        *error = NoSuch("animation", f < 0 ? from : to);
        return false;
    }
    if (!std::isfinite(seconds) || seconds < 0) {
        *error = "a mix duration must be a finite number of seconds, at least 0";
        return false;
    }
    m_animator->SetMix(f, t, seconds);
    return true;
}

bool SkeletonPlayback::SetImageSet(std::string_view name, std::string* error) {
    if (!ready()) {
        *error = "no skeleton data is loaded";
        return false;
    }
    if (name == "default") name = {};
    if (!m_skeleton->SetImageSet(name)) {
        *error = NoSuch("image set", name);
        return false;
    }
    return true;
}

// The order matters: Apply poses the skeleton from the time Update has just reached, and the world
// transforms are then computed from that pose. Swapping steps would draw a stale pose.
void SkeletonPlayback::Advance(float seconds) {
    if (!ready()) return;
    m_animator->Update(seconds);
    m_animator->Apply(*m_skeleton);
    m_skeleton->UpdateWorldTransform();
}

std::vector<AnimationNotice> SkeletonPlayback::TakeNotices() {
    return m_animator ? m_animator->TakeNotices() : std::vector<AnimationNotice>{};
}

// Ids start at 1 and aren't reused, so 0 can mean that an empty function was refused.
uint64_t SkeletonPlayback::AddListener(Listener listener) {
    if (!listener) return 0;
    const uint64_t id = m_nextListener++;
    m_listeners.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return id;
}

bool SkeletonPlayback::RemoveListener(uint64_t id) {
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const Held& h) { return h.id == id; });
    if (it == m_listeners.end()) return false;
    m_listeners.erase(it);
    return true;
}

void SkeletonPlayback::Dispatch(std::vector<AnimationNotice> notices, const std::function<bool()>& alive) {
    if (notices.empty() || m_listeners.empty() || !m_data) return;
    // Held locally: a listener may reset this playback or destroy its owner.
    const std::shared_ptr<SkeletonData> data = m_data;
    // Listeners added during the dispatch aren't in this copy and first hear the next one. The
    // copy also shares ownership of each function, so a listener that removes itself isn't
    // destroyed while running.
    const std::vector<Held> listeners = m_listeners;
    for (const AnimationNotice& n : notices)
        for (const Held& h : listeners) {
            if (!alive()) return;
            // Skips a listener that an earlier call in this dispatch removed. This reads a member,
            // so it has to come after the alive() test.
            if (std::none_of(m_listeners.begin(), m_listeners.end(), [&](const Held& x) { return x.id == h.id; })) continue;
            try {
                (*h.fn)(n, *data);
            } catch (const std::exception& e) {
                Log::Error(std::string("skeleton '") + data->name() + "': an animation listener failed: " + e.what());
            }
        }
}

}  // namespace engine
