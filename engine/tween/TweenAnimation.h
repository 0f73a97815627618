#pragma once
// A tween authored in a template or scene: what to animate (kind and target), to which value, how
// long, with which ease and loops, and whether it plays by itself. The tween is made when the
// component starts (and again by CreateTween, which widgets call when their graphic changes, or to
// restart a fade from a restored colour) and played then when `autoPlay` is set.
//
// Target: `target` is a path relative to this component's object ("." or empty: the object
// itself). Moves, scale and rotation act on that object; an anchored move on its UiRect; a fade on
// its CanvasGroup when it has one, else on its graphic; a colour on its graphic. When the target
// is missing, CreateTween makes nothing and logs a warning.
//
// Fields: "kind" ("move", "localMove", "anchoredMove", "scale", "rotate", "fade", "color"),
// "target", "endValue" (numbers: 3 for moves, scale and rotation, 2 for an anchored move, 1 for a
// fade), "endColor" [r, g, b, a], "duration", "delay", "ease" (an Ease name), "easeCurve" (a curve
// used instead of the ease), "loops" (-1 for ever), "loopMode" ("restart", "backAndForth"),
// "unscaledTime", "autoPlay", and two option flags: "option1" makes the end value relative to the
// start, "option2" marks a tween that follows its graphic (widgets re-create such colour tweens
// when the graphic's material changes).
//
// The tween stops without completing when the component is destroyed; it pauses while the
// component is disabled and plays on when it is enabled again. Main thread.
#include <optional>
#include <string>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UiFields.h"

namespace engine {

class TweenAnimation : public Component {
    KELVO_COMPONENT(TweenAnimation)
public:
    enum class Kind { Move, LocalMove, AnchoredMove, Scale, Rotate, Fade, Color };

    Kind kind = Kind::LocalMove;
    std::string targetPath;
    float endValue[3] = {0, 0, 0};
    engine::Color endColor{1, 1, 1, 1};
    float duration = 1;
    float delay = 0;
    Ease ease = Ease::QuadOut;
    std::optional<AnimationCurve> easeCurve;
    int loops = 1;
    LoopMode loopMode = LoopMode::Restart;
    bool unscaledTime = false;
    bool autoPlay = true;
    bool option1 = false;
    bool option2 = false;

    // Stops the current tween without completing it and makes a new one from the fields, paused.
    // False (with a warning) when the target is missing or the fields make no tween.
    bool CreateTween();
    void Play();
    void Pause();
    // Stops the tween; with `complete` it jumps to its end first.
    void Stop(bool complete = false);
    // Plays the tween from its start (making it first when there is none).
    void Restart();
    const Tween& tween() const { return m_tween; }

    // What the tween acts on: the target object, and the component a fade or colour writes to.
    SceneObject* targetObject() const;
    Component* targetComponent() const;

    static const char* KindName(Kind kind);
    static std::optional<Kind> KindFromName(const std::string& name);

    void ApplyFields(const FieldMap& fields) override;
    void WriteFields(FieldMap& fields) const override;
    uint32_t WantedCallbacks() const override { return 0; }
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    Tween m_tween;
    bool m_wasPlaying = false;
};

// Registers TweenAnimation with the component factories. Idempotent.
void RegisterTweenComponents();

}  // namespace engine
