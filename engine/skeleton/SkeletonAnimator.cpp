/*
 * Advances layered animation playback and blends the result onto a skeleton. Update moves the
 * clocks, fires events and starts queued entries; Apply only reads the resulting times and
 * weights, so a frame calls Update first and Apply after it. Start is the one place that appends
 * to a layer's chain, whether the entry comes from Play, Queue, ClearLayer or the queue itself. A
 * queued entry's trigger is measured on the clock of the entry before it, so it is worked out only
 * once that entry is running.
 */
#include "engine/skeleton/SkeletonAnimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace engine {
namespace {

// The casts through uint32_t keep -1, the empty animation, from sign-extending over the other half
// of the key.
uint64_t PairKey(int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); }

// The same angle within -180..180, so a fade turns the short way round.
float Wrap(float degrees) { return degrees - 360.0f * std::floor((degrees + 180.0f) / 360.0f); }

}  // namespace

SkeletonAnimator::SkeletonAnimator(std::shared_ptr<const SkeletonData> data) : m_data(std::move(data)) {
    m_defaultMix = m_data->desc().defaultMix;
    for (const MixDesc& m : m_data->desc().mixes) m_mixes[PairKey(m.from, m.to)] = m.duration;
}

void SkeletonAnimator::SetTimeScale(float scale) {
    if (std::isfinite(scale) && scale >= 0) m_timeScale = scale;
}

void SkeletonAnimator::SetDefaultMix(float seconds) {
    if (std::isfinite(seconds) && seconds >= 0) m_defaultMix = seconds;
}

void SkeletonAnimator::SetMix(int from, int to, float seconds) {
    if (!ValidAnimation(from) || !ValidAnimation(to) || !std::isfinite(seconds) || seconds < 0) return;
    m_mixes[PairKey(from, to)] = seconds;
}

float SkeletonAnimator::MixDuration(int from, int to) const {
    auto it = m_mixes.find(PairKey(from, to));
    return it != m_mixes.end() ? it->second : m_defaultMix;
}

SkeletonAnimator::Layer& SkeletonAnimator::LayerAt(int layer) {
    // Growing the vector can move every layer, so references taken before this call may no longer
    // hold. The index must already have passed ValidLayer.
    if (size_t(layer) >= m_layers.size()) m_layers.resize(size_t(layer) + 1);
    return m_layers[size_t(layer)];
}

float SkeletonAnimator::Duration(const Entry& e) const {
    return e.animation < 0 ? 0.0f : m_data->animation(e.animation).duration;
}

// Entry times keep counting past the end and are folded only here: with duration 2, time 5 reads
// as 1 when looping and as 2 when not.
double SkeletonAnimator::LocalTime(const Entry& e, double time) const {
    const double d = Duration(e);
    if (d <= 0) return 0;
    return e.loop ? std::fmod(time, d) : std::min(time, d);
}

// A time exactly on a loop boundary belongs to the next loop: with duration 2, time 3 gives 4 and
// time 4 gives 6.
double SkeletonAnimator::EndOfLoop(const Entry& e) const {
    const double d = Duration(e);
    if (d <= 0) return 0;
    return e.loop ? (std::floor(e.time / d) + 1) * d : d;
}

void SkeletonAnimator::Notify(AnimationNotice::Kind kind, int layer, const Entry& e) {
    if (e.animation < 0) return;
    AnimationNotice n;
    n.kind = kind;
    n.layer = layer;
    n.animation = e.animation;
    n.entry = e.id;
    m_notices.push_back(std::move(n));
}

// The layer must already exist. The overshoot is how many seconds ago the entry should have
// started: 0.1 at time scale 2 starts it at time 0.2 with 0.1 seconds of its fade done. lastTime
// stays 0 so that FireEvents still covers the stretch skipped.
void SkeletonAnimator::Start(int layer, Entry e, float mix, double overshoot) {
    Layer& l = m_layers[size_t(layer)];
    e.mixDuration = std::isfinite(mix) && mix > 0 ? mix : 0;
    e.mixTime = float(overshoot);
    e.lastTime = 0;
    e.time = overshoot * e.timeScale;
    e.ended = false;
    Notify(AnimationNotice::Kind::Start, layer, e);
    if (e.mixDuration <= 0) {
        for (const Entry& old : l.chain) Notify(AnimationNotice::Kind::End, layer, old);
        l.chain.clear();
    }
    l.chain.push_back(e);
    // At most nine entries remain, the current one and kMaxFading older ones. Apply's weights
    // array has exactly that size, so a longer chain would write past it.
    while (l.chain.size() > kMaxFading + 1) {
        Notify(AnimationNotice::Kind::End, layer, l.chain.front());
        l.chain.erase(l.chain.begin());
    }
}

uint64_t SkeletonAnimator::Play(int layer, int animation, bool loop, float mix) {
    if (!ValidLayer(layer) || animation < 0 || !ValidAnimation(animation)) return 0;
    Layer& l = LayerAt(layer);
    l.queue.clear();
    Entry e;
    e.animation = animation;
    e.loop = loop;
    e.id = m_nextId++;
    const float m = mix >= 0 ? mix : l.chain.empty() ? 0.0f : MixDuration(l.chain.back().animation, animation);
    Start(layer, e, m, 0);
    return e.id;
}

uint64_t SkeletonAnimator::Queue(int layer, int animation, bool loop, float delay, float mix) {
    if (!ValidLayer(layer) || animation < 0 || !ValidAnimation(animation)) return 0;
    if (!std::isfinite(delay)) delay = 0;
    Layer& l = LayerAt(layer);
    Entry e;
    e.animation = animation;
    e.loop = loop;
    e.delay = delay;
    e.mix = mix;
    e.id = m_nextId++;
    // A layer fading to the empty animation counts as idle, so the new entry starts now instead of
    // waiting for something without a length.
    const bool idle = l.chain.empty() || l.chain.back().animation < 0;
    if (idle && l.queue.empty()) {
        const float m = mix >= 0 ? mix : l.chain.empty() ? 0.0f : MixDuration(-1, animation);
        Start(layer, e, m, 0);
        return e.id;
    }
    // Only the head of the queue gets a trigger here; the others get theirs when the entry before
    // them starts. With a 2 second loop at time 3, a delay of -0.5 gives 4 - 0.5 = 3.5.
    if (l.queue.empty()) e.trigger = std::max(0.0, delay > 0 ? double(delay) : EndOfLoop(l.chain.back()) + delay);
    l.queue.push_back(e);
    return e.id;
}

void SkeletonAnimator::ClearLayer(int layer, float mix) {
    if (!ValidLayer(layer) || size_t(layer) >= m_layers.size()) return;
    Layer& l = m_layers[size_t(layer)];
    l.queue.clear();
    if (l.chain.empty() || l.chain.back().animation < 0) return;
    // The default animation of -1 poses nothing, but its growing weight takes from the older
    // entries, which fades them towards the pose below.
    Entry e;
    e.id = m_nextId++;
    Start(layer, e, mix >= 0 ? mix : m_defaultMix, 0);
}

void SkeletonAnimator::ClearAll() {
    for (size_t i = 0; i < m_layers.size(); ++i) {
        for (const Entry& e : m_layers[i].chain) Notify(AnimationNotice::Kind::End, int(i), e);
        m_layers[i].chain.clear();
        m_layers[i].queue.clear();
    }
}

void SkeletonAnimator::SetLayerAlpha(int layer, float alpha) {
    if (!ValidLayer(layer) || !std::isfinite(alpha)) return;
    LayerAt(layer).alpha = std::clamp(alpha, 0.0f, 1.0f);
}

float SkeletonAnimator::layerAlpha(int layer) const {
    return ValidLayer(layer) && size_t(layer) < m_layers.size() ? m_layers[size_t(layer)].alpha : 1.0f;
}

int SkeletonAnimator::CurrentAnimation(int layer) const {
    if (!ValidLayer(layer) || size_t(layer) >= m_layers.size() || m_layers[size_t(layer)].chain.empty()) return -1;
    return m_layers[size_t(layer)].chain.back().animation;
}

float SkeletonAnimator::CurrentTime(int layer) const {
    if (CurrentAnimation(layer) < 0) return 0;
    const Entry& e = m_layers[size_t(layer)].chain.back();
    return float(LocalTime(e, e.time));
}

bool SkeletonAnimator::SetEntryTimeScale(uint64_t entry, float scale) {
    if (!std::isfinite(scale) || scale < 0) return false;
    for (Layer& l : m_layers) {
        for (Entry& e : l.chain)
            if (e.id == entry) return e.timeScale = scale, true;
        for (Entry& e : l.queue)
            if (e.id == entry) return e.timeScale = scale, true;
    }
    return false;
}

void SkeletonAnimator::FireEvents(int layer, const Entry& e) {
    if (e.animation < 0) return;
    const SkeletonData::Animation& a = m_data->animation(e.animation);
    const SkeletonData::Channel* events = nullptr;
    for (size_t i = a.numericChannels; i < a.channels.size(); ++i)
        if (a.channels[i].kind == ChannelKind::Event) events = &a.channels[i];
    if (!events) return;
    // The range includes its start but not its end, so a key exactly on a frame boundary fires
    // once, in the next frame. includeEnd serves the end of the animation, which no later range
    // would reach.
    auto fire = [&](double from, double to, bool includeEnd) {
        for (const KeyDesc& k : events->source->keys) {
            const double t = k.time;
            if (t < from || t > to || (t == to && !includeEnd)) continue;
            AnimationNotice n;
            n.kind = AnimationNotice::Kind::Event;
            n.layer = layer;
            n.animation = e.animation;
            n.entry = e.id;
            n.event = k.ref;
            n.intValue = k.intValue;
            n.floatValue = k.floatValue;
            n.stringValue = k.stringValue;
            m_notices.push_back(std::move(n));
        }
    };
    const double d = a.duration;
    if (e.time <= e.lastTime) return;
    if (d <= 0) {
        // A zero-length animation fires its keys at time 0 on its first advance; after that
        // lastTime is above 0.
        if (e.lastTime == 0) fire(0, 0, true);
        return;
    }
    if (!e.loop) {
        if (e.lastTime >= d) return;
        const double to = std::min(e.time, d);
        fire(e.lastTime, to, to >= d);
        return;
    }
    // With duration 2, lastTime 1.5 and time 6.5 the loops are 0 and 3: keys from 1.5 to 2 fire,
    // then one full pass for the two loops skipped, then keys from 0 to 0.5.
    const double fromLoop = std::floor(e.lastTime / d), toLoop = std::floor(e.time / d);
    const double from = e.lastTime - fromLoop * d, to = e.time - toLoop * d;
    if (fromLoop == toLoop) {
        fire(from, to, false);
        return;
    }
    // Crossing one or more loop ends: the rest of this loop, whole loops skipped at most once, the
    // start of the loop now playing.
    fire(from, d, true);
    if (toLoop - fromLoop > 1) fire(0, d, true);
    fire(0, to, false);
}

void SkeletonAnimator::Update(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return;
    const double dt = double(seconds) * m_timeScale;
    for (size_t li = 0; li < m_layers.size(); ++li) {
        Layer& l = m_layers[li];
        const int layer = int(li);
        if (l.chain.empty()) {
            if (l.queue.empty()) continue;
            Entry next = l.queue.front();
            l.queue.pop_front();
            Start(layer, next, next.mix >= 0 ? next.mix : 0.0f, 0);
            if (!l.queue.empty()) {
                const Entry& cur = l.chain.back();
                const Entry& q = l.queue.front();
                l.queue.front().trigger = std::max(0.0, q.delay > 0 ? double(q.delay) : EndOfLoop(cur) + q.delay);
            }
        }
        // Fading entries advance too, so they keep moving. The entry's own time scale leaves
        // mixTime alone: a fade lasts equally long however fast the entry plays.
        for (Entry& e : l.chain) {
            e.lastTime = e.time;
            e.time += dt * e.timeScale;
            e.mixTime += float(dt);
        }
        // Runs again after each queued start, so events and ends that lie within the overshoot are
        // not lost. A looping entry reports at most one Complete per call, however many loops
        // passed; one of zero length is treated as non-looping and completes once.
        auto progress = [&]() {
            Entry& cur = l.chain.back();
            FireEvents(layer, cur);
            if (cur.animation < 0) return;
            const double d = Duration(cur);
            if (!cur.loop || d <= 0) {
                if (!cur.ended && cur.time >= d) {
                    cur.ended = true;
                    Notify(AnimationNotice::Kind::Complete, layer, cur);
                }
            } else if (std::floor(cur.time / d) > std::floor(cur.lastTime / d)) {
                Notify(AnimationNotice::Kind::Complete, layer, cur);
            }
        };
        progress();
        while (!l.queue.empty()) {
            const Entry& cur = l.chain.back();
            if (cur.time < l.queue.front().trigger) break;
            // Turns the excess on the entry's clock back into seconds: trigger 2 and time 2.2 at
            // speed 2 give 0.1. An entry queued late can have a trigger far in the past, so Start
            // gets at most this frame's step.
            const double overshoot = cur.timeScale > 0 ? (cur.time - l.queue.front().trigger) / cur.timeScale : 0.0;
            Entry next = l.queue.front();
            l.queue.pop_front();
            // Must come before Start, which changes the chain that cur refers into.
            const float mix = next.mix >= 0 ? next.mix : MixDuration(cur.animation, next.animation);
            Start(layer, next, mix, std::min(overshoot, dt));
            progress();
            if (!l.queue.empty()) {
                const Entry& now = l.chain.back();
                Entry& q = l.queue.front();
                q.trigger = std::max(0.0, q.delay > 0 ? double(q.delay) : EndOfLoop(now) + q.delay);
            }
        }
        const Entry& cur = l.chain.back();
        // The newest entry now has full weight, so the older ones contribute nothing and end
        // together.
        if (l.chain.size() > 1 && cur.mixTime >= cur.mixDuration) {
            for (size_t k = 0; k + 1 < l.chain.size(); ++k) Notify(AnimationNotice::Kind::End, layer, l.chain[k]);
            l.chain.erase(l.chain.begin(), l.chain.end() - 1);
        }
    }
}

// Each value is added as a weighted difference from the pose the layer started with, not from the
// running pose, so numeric results do not depend on entry order. From a base of 10, values 20 and
// 40 at weights 0.25 and 0.75 give 10 + 2.5 + 22.5 = 35.
void SkeletonAnimator::ApplyEntry(const Entry& e, float weight, Skeleton& s) {
    const SkeletonData::Animation& a = m_data->animation(e.animation);
    const float t = float(LocalTime(e, e.time));
    const SkeletonDesc& d = m_data->desc();
    std::vector<BonePose>& pose = s.pose();
    std::vector<Color>& colors = s.partColors();
    float v[4];
    for (size_t i = 0; i < a.numericChannels; ++i) {
        const SkeletonData::Channel& c = a.channels[i];
        SkeletonData::Evaluate(a, c, t, v);
        const size_t target = size_t(c.target);
        switch (c.kind) {
            case ChannelKind::Rotate: {
                const float value = d.bones[target].rotation + v[0];
                // From a base of 170 to a value of -170 the difference of -340 wraps to 20, the
                // short way.
                pose[target].rotation += weight * Wrap(value - m_basePose[target].rotation);
                break;
            }
            case ChannelKind::Translate:
                pose[target].x += weight * (d.bones[target].x + v[0] - m_basePose[target].x);
                pose[target].y += weight * (d.bones[target].y + v[1] - m_basePose[target].y);
                break;
            case ChannelKind::Scale:
                // Scale keys multiply the setup scale, while rotation, translation and shear keys
                // add to the setup values and colour keys replace them.
                pose[target].scaleX += weight * (d.bones[target].scaleX * v[0] - m_basePose[target].scaleX);
                pose[target].scaleY += weight * (d.bones[target].scaleY * v[1] - m_basePose[target].scaleY);
                break;
            case ChannelKind::Shear:
                pose[target].shearX += weight * (d.bones[target].shearX + v[0] - m_basePose[target].shearX);
                pose[target].shearY += weight * (d.bones[target].shearY + v[1] - m_basePose[target].shearY);
                break;
            case ChannelKind::Color: {
                const Color& b = m_baseColors[target];
                Color& c0 = colors[target];
                c0.r += weight * (v[0] - b.r);
                c0.g += weight * (v[1] - b.g);
                c0.b += weight * (v[2] - b.b);
                c0.a += weight * (v[3] - b.a);
                break;
            }
            default: break;
        }
    }
    for (size_t i = a.numericChannels; i < a.channels.size(); ++i) {
        const SkeletonData::Channel& c = a.channels[i];
        if (c.kind == ChannelKind::Event) continue;
        const int k = SkeletonData::KeyAt(c, t);
        if (k < 0) continue;
        const KeyDesc& key = c.source->keys[size_t(k)];
        if (c.kind == ChannelKind::Image) {
            s.partImages()[size_t(c.target)] = key.ref;
        } else if (key.order.empty()) {
            std::iota(s.drawOrder().begin(), s.drawOrder().end(), 0);
        } else {
            std::copy(key.order.begin(), key.order.end(), s.drawOrder().begin());
        }
    }
}

void SkeletonAnimator::Apply(Skeleton& s) {
    // ApplyEntry adds to the pose, so without this reset each frame's differences would pile up on
    // the last frame's.
    s.SetToSetupPose();
    std::array<float, kMaxFading + 1> weights{};
    for (const Layer& l : m_layers) {
        if (l.chain.empty() || !(l.alpha > 0)) continue;
        m_basePose = s.pose();
        m_baseColors = s.partColors();
        float rest = 1;
        // Going from newest to oldest, each entry takes its fade's share of what the newer ones
        // left. With the newest a quarter in, the next half in and the oldest fully in, the
        // weights are 0.25, 0.375 and 0.375. If the oldest is still fading in, the remainder stays
        // with the pose below.
        for (size_t k = l.chain.size(); k-- > 0;) {
            const Entry& e = l.chain[k];
            const float m = e.mixDuration > 0 ? std::min(1.0f, e.mixTime / e.mixDuration) : 1.0f;
            weights[k] = rest * m;
            rest *= 1 - m;
        }
        for (size_t k = 0; k < l.chain.size(); ++k)
            if (l.chain[k].animation >= 0 && weights[k] > 0) ApplyEntry(l.chain[k], weights[k] * l.alpha, s);
    }
}

// The list is emptied before the caller sees it, so notices raised while handling these wait for
// the next call.
std::vector<AnimationNotice> SkeletonAnimator::TakeNotices() {
    std::vector<AnimationNotice> out;
    out.swap(m_notices);
    return out;
}

}  // namespace engine
