/*
 * Makes a horizontal scroll view come to rest on whole pages. SetBtnList has to come first, since
 * it computes the resting positions and a release does nothing without them. OnPointerDown notes
 * where a drag begins, OnPointerUp turns the distance travelled into a page and a target, and
 * Update glides there; OnButtonClick jumps at once. Pages count from 0 in curNum but from 1 in
 * OnButtonClick and in the release callback.
 */
#include "client/ui/ScrollPageControl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace kelvo {

namespace {
// Critically damped approach of `current` to `target` over about `smoothTime` seconds; `velocity`
// carries between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // A polynomial approximation of e^-x, the decay over this step.
    const float exp = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * exp;
    float out = target + (change + temp) * exp;
    // Equal comparisons mean the target was reached or passed: going from 0 to 1 with out = 1.2
    // both are true, going from 1 to 0 with out = -0.1 both are false.
    if ((target - current > 0) == (out > target)) {  // never past the target
        out = target;
        velocity = 0;
    }
    return out;
}
}  // namespace

void ScrollPageControl::OnEnable() {
    m_rect = engine::Ref<engine::ScrollRect>(sceneObject()->GetComponent<engine::ScrollRect>());
}

float ScrollPageControl::Position() const {
    engine::ScrollRect* r = m_rect.get();
    return r ? r->horizontalNormalizedPosition() : 0;
}

void ScrollPageControl::SetPosition(float value) {
    if (engine::ScrollRect* r = m_rect.get()) r->SetHorizontalNormalizedPosition(value);
}

void ScrollPageControl::SetBtnList(int num) {
    if (num < 2) {
        engine::Log::Error("ScrollPageControl '" + sceneObject()->Path() + "': SetBtnList(" + std::to_string(num) +
                           ") refused: a paged view needs at least 2 pages");
        return;
    }
    // Five pages give a step of 0.25 and the positions 0, 0.25, 0.5, 0.75 and 1. A single page
    // would divide by zero, hence the refusal above.
    loogNum = 1.0f / float(num - 1);
    btnList.resize(size_t(num));
    for (int i = 0; i < num; ++i) btnList[size_t(i)] = loogNum * float(i);
    // curNum may have been read from data before the number of pages was known.
    curNum = std::clamp(curNum, 0, num - 1);
}

void ScrollPageControl::OnPointerDown() {
    // A new touch stops a glide still under way, so Update does not pull against the finger.
    mNeedMove = false;
    beginNum = Position();
}

void ScrollPageControl::OnPointerUp() {
    if (btnList.empty() || loogNum <= 0) return;
    const float p = Position();
    // A press that did not move the view changes no page and makes no callback.
    if (p == beginNum) return;
    const int last = int(btnList.size()) - 1;
    // The distance is rounded up to whole pages: with a step of 0.25, a drag over 0.3 is 1.2 steps
    // and moves 2 pages. A shift within scrollSensitivity keeps curNum, and the view glides back
    // to that page.
    if (beginNum - p > scrollSensitivity)
        curNum = std::max(0, curNum - int(std::ceil((beginNum - p) / loogNum)));
    if (p - beginNum > scrollSensitivity)
        curNum = std::min(last, curNum + int(std::ceil((p - beginNum) / loogNum)));
    curNum = std::clamp(curNum, 0, last);
    mTargetValue = btnList[size_t(curNum)];
    mMoveSpeed = 0;
    mNeedMove = true;
    // The local shared pointer keeps the function alive even if the callback replaces
    // ScrollUpCall.
    if (std::shared_ptr<const std::function<void(int)>> call = ScrollUpCall; call && *call) (*call)(curNum + 1);
}

void ScrollPageControl::Update() {
    if (!mNeedMove) return;
    const float p = Position();
    // The approach slows down near its end, so the last hundredth is closed in one step and the
    // glide stops.
    if (std::fabs(p - mTargetValue) < 0.01f) {
        SetPosition(mTargetValue);
        mNeedMove = false;
        return;
    }
    SetPosition(SmoothDamp(p, mTargetValue, mMoveSpeed, SMOOTH_TIME, float(engine::Time::deltaTime())));
    beginNum = mTargetValue;
}

void ScrollPageControl::OnButtonClick(int value) {
    // Before SetBtnList has run the list is empty and every page number throws.
    if (value < 1 || value > int(btnList.size()))
        throw std::out_of_range("OnButtonClick: page " + std::to_string(value) + " is outside the " + std::to_string(btnList.size()) +
                                " pages");
    mNeedMove = false;
    curNum = value - 1;
    if (m_rect) {
        SetPosition(btnList[size_t(curNum)]);
        beginNum = btnList[size_t(curNum)];
    }
}

void ScrollPageControl::ApplyFields(const engine::FieldMap& f) {
    const double sensitivity = f.GetNumber("scrollSensitivity", scrollSensitivity);
    if (std::isfinite(sensitivity) && sensitivity >= 0) scrollSensitivity = float(sensitivity);
    // Only the lower bound is applied here; SetBtnList applies the upper one.
    curNum = int(std::max<int64_t>(0, f.GetInt("curNum", curNum)));
}

void ScrollPageControl::WriteFields(engine::FieldMap& f) const {
    engine::uifields::Put(f, "scrollSensitivity", double(scrollSensitivity));
    engine::uifields::Put(f, "curNum", int64_t(curNum));
}

}  // namespace kelvo
