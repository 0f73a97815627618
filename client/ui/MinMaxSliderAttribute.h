#pragma once
// An editor annotation: a two-value field shown as a range slider between `min` and `max`. It
// carries no behaviour in a running game; scripts and tools read its bounds.
namespace kelvo {

struct MinMaxSliderAttribute {
    float min = 0;
    float max = 1;
    MinMaxSliderAttribute() = default;
    MinMaxSliderAttribute(float lo, float hi) : min(lo), max(hi) {}
};

}  // namespace kelvo
