#pragma once
// Snaps a horizontal scroll view to evenly spaced pages. `SetBtnList(n)` puts page i at the
// normalised position i / (n - 1). `OnPointerDown` remembers where the content was; at
// `OnPointerUp` a swipe of more than `scrollSensitivity` moves by as many pages as it covered,
// rounded up (so at least one), within the first and last page, a smaller one goes back to the page
// it left; then the content glides there (critically damped, SMOOTH_TIME seconds of scaled time)
// and `ScrollUpCall` hears the page chosen (1-based). Which pointer events call the two is up to the
// screen (an event listener, ChildScrollRect, or a script).
//
// Before SetBtnList the pointer calls do nothing; `OnButtonClick` with a page outside the list
// throws std::out_of_range. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiFields.h"

namespace kelvo {

class ScrollPageControl : public engine::Component {
    KELVO_COMPONENT(ScrollPageControl)
public:
    static constexpr float MOVE_SPEED = 1.0f;
    static constexpr float SMOOTH_TIME = 0.1f;

    engine::ScrollRect* rect() const { return m_rect.get(); }
    std::vector<float> btnList;
    float loogNum = 0;
    int curNum = 0;
    float beginNum = 0;
    float scrollSensitivity = 0.01f;
    bool mNeedMove = false;
    float mTargetValue = 0;
    float mMoveSpeed = 3;
    void SetScrollUpCall(std::function<void(int page)> f) {
        ScrollUpCall = f ? std::make_shared<const std::function<void(int)>>(std::move(f)) : nullptr;
    }
    std::function<void(int)> GetScrollUpCall() const { return ScrollUpCall ? *ScrollUpCall : std::function<void(int)>{}; }

    // At least 2 pages; other counts are refused (logged) and change nothing.
    void SetBtnList(int num);
    void OnPointerDown();
    void OnPointerUp();
    void OnButtonClick(int value);

    void OnEnable() override;
    void Update() override;
    uint32_t WantedCallbacks() const override { return kUpdate; }
    void ApplyFields(const engine::FieldMap& fields) override;
    void WriteFields(engine::FieldMap& fields) const override;

private:
    float Position() const;
    void SetPosition(float value);
    engine::Ref<engine::ScrollRect> m_rect;
    std::shared_ptr<const std::function<void(int)>> ScrollUpCall;
};

}  // namespace kelvo
