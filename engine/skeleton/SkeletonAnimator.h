#pragma once
// Plays a skeleton's animations on layers. Each layer holds what it is playing now and what is still
// fading out under it, plus a queue of what comes next. Layers apply in index order, each over the
// pose the layers below left: a property a layer's animations key is moved from that pose towards
// their values by the layer's alpha; what they do not key is left alone.
//
// Cross-fading: starting an animation on a busy layer fades it in over a mix duration (the pair's
// from the skeleton data, SetMix, or the default mix) while the one it replaces fades out and
// keeps moving. The weights of a layer's entries always add up with the pose below to one, so an
// interrupted fade never jumps. Image swaps and draw order are not blended: every entry still
// fading applies its keys, oldest first, so the newest wins where it has keys. Events fire only for
// the newest entry of a layer.
//
// Notices (start, complete, end, event) are collected during Update and handed out by
// TakeNotices, so listeners run after the frame's state changes and may start or stop animations
// themselves. Main thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/skeleton/Skeleton.h"

namespace engine {

struct AnimationNotice {
    enum class Kind { Start, Complete, End, Event };
    Kind kind = Kind::Start;
    int layer = 0;
    int animation = -1;  // -1: the empty animation a cleared layer fades to
    uint64_t entry = 0;  // the playback this concerns (Play and Queue return it)
    int event = -1;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

class SkeletonAnimator {
public:
    static constexpr int kMaxLayers = 16;
    // Older entries still fading on one layer beyond this are dropped (they weigh next to nothing).
    static constexpr size_t kMaxFading = 8;

    explicit SkeletonAnimator(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& data() const { return *m_data; }
    // Multiplies every layer's time; 0 pauses, negative values are refused (kept as they were).
    float timeScale() const { return m_timeScale; }
    void SetTimeScale(float scale);

    float defaultMix() const { return m_defaultMix; }
    void SetDefaultMix(float seconds);
    // The cross-fade when `to` replaces `from` on a layer; overrides the data's pair.
    void SetMix(int from, int to, float seconds);
    float MixDuration(int from, int to) const;

    // Replaces what `layer` plays now with `animation`, dropping its queue. `mix` < 0: the mix
    // duration for the pair (none when the layer was idle). Returns the playback's id; 0 when the
    // layer or animation index is out of range.
    uint64_t Play(int layer, int animation, bool loop, float mix = -1);
    // Plays `animation` after what the layer will be playing by then: `delay` > 0 seconds after
    // that one started, else `-delay` seconds before it completes (the end of its current loop).
    // On an idle layer it starts at once.
    uint64_t Queue(int layer, int animation, bool loop, float delay = 0, float mix = -1);
    // Fades the layer out to nothing over `mix` seconds (< 0: the default mix); drops its queue.
    void ClearLayer(int layer, float mix = -1);
    // Stops everything at once (no notices but the ends).
    void ClearAll();
    // How much the layer counts over the layers below (0..1).
    void SetLayerAlpha(int layer, float alpha);
    float layerAlpha(int layer) const;

    // What the layer plays now: the animation index (-1 for none or the empty one) and its time.
    int CurrentAnimation(int layer) const;
    float CurrentTime(int layer) const;
    // Speeds up or slows down one playback (by id); false when it is not playing or queued.
    bool SetEntryTimeScale(uint64_t entry, float scale);

    // Advances every layer by `seconds` (times the time scale): times, fades, queued starts, events.
    void Update(float seconds);
    // Poses `skeleton` (made from the same data): setup pose, then every layer.
    void Apply(Skeleton& skeleton);

    std::vector<AnimationNotice> TakeNotices();

private:
    struct Entry {
        int animation = -1;
        bool loop = false;
        double time = 0, lastTime = 0;
        float timeScale = 1;
        float mixTime = 0, mixDuration = 0;
        float delay = 0;     // queued: as given
        float mix = -1;      // queued: as given
        double trigger = 0;  // queued: the previous entry's time at which this one starts
        uint64_t id = 0;
        bool ended = false;  // a non-looping entry that reached its end
    };
    struct Layer {
        std::vector<Entry> chain;  // oldest first; back() plays now
        std::deque<Entry> queue;
        float alpha = 1;
    };

    bool ValidLayer(int layer) const { return layer >= 0 && layer < kMaxLayers; }
    bool ValidAnimation(int animation) const { return animation >= -1 && animation < m_data->animationCount(); }
    Layer& LayerAt(int layer);
    void Start(int layer, Entry entry, float mix, double overshoot);
    void Notify(AnimationNotice::Kind kind, int layer, const Entry& e);
    void FireEvents(int layer, const Entry& e);
    float Duration(const Entry& e) const;
    double LocalTime(const Entry& e, double time) const;
    double EndOfLoop(const Entry& e) const;
    void ApplyEntry(const Entry& e, float weight, Skeleton& s);

    std::shared_ptr<const SkeletonData> m_data;
    std::vector<Layer> m_layers;
    std::unordered_map<uint64_t, float> m_mixes;
    float m_timeScale = 1;
    float m_defaultMix = 0;
    uint64_t m_nextId = 1;
    std::vector<AnimationNotice> m_notices;
    // Scratch: the pose and colours a layer starts from.
    std::vector<BonePose> m_basePose;
    std::vector<Color> m_baseColors;
};

}  // namespace engine
