/*
 * Checks animation curves: evaluation between and beyond their keys, edits that keep the keys
 * ordered, and the trip through the asset encoding. A curve becomes a CurveField, is encoded as
 * part of a template, decoded, and read back by field name, and the result must equal the start.
 * Bad input is refused at two places, in the decoder with a message that names the fault and in
 * the conversion from a field to a curve.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/AnimationCurve.h"
#include "engine/packs/AssetEncoding.h"

namespace {

using engine::AnimationCurve;
using engine::CurveWrap;
using engine::Keyframe;

struct Sample {
    const char* what;
    AnimationCurve curve;
    float time;
    float want;
};

AnimationCurve Wrapped(AnimationCurve c, CurveWrap pre, CurveWrap post) {
    c.preWrapMode = pre;
    c.postWrapMode = post;
    return c;
}

TEST(AnimationCurve, EvaluatesSegmentsAndWrapsOutsideTheKeys) {
    // A straight line of slope 2, so the value is twice the time. The wrap cases below rely on
    // this: the expected value shows which time inside 0 to 2 was really evaluated.
    const AnimationCurve line = AnimationCurve::Linear(0, 0, 2, 4);
    // With zero slopes at both ends the segment follows 3s² - 2s³.
    const AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    // Three keys: up then down, flat at the peak.
    const AnimationCurve hill({{0, 0, 2, 2}, {1, 1, 0, 0}, {3, 0, -0.5f, -0.5f}});
    // On the hill, time 0.5 gives 0.125 * 2 from the leaving slope plus 0.5 * 1 from the peak,
    // 0.75. Time 2 is halfway through a segment of length 2, so slopes are scaled by 2: 0.5 * 1 +
    // 0.125 * 2 * 0.5 = 0.625. For the line, looping maps 2.5 to 0.5 and -0.5 to 1.5, while
    // ping-pong maps 2.5 to 1.5, and both 4.5 and -0.5 to 0.5.
    const Sample samples[] = {
        {"a line is straight", line, 0.5f, 1.0f},
        {"a line at its end key", line, 2, 4},
        {"flat ends meet in the middle", ease, 0.5f, 0.5f},
        // h00 = 0.896, h01 = 0.104 at s = 0.25 with zero tangents
        {"flat ends start slowly", ease, 0.25f, 0.15625f},
        {"the peak key", hill, 1, 1},
        {"a tangent bends the segment", hill, 0.5f, 0.75f},
        {"the arriving slope lifts the second segment", hill, 2, 0.625f},
        {"clamped after the end", line, 5, 4},
        {"clamped before the start", line, -1, 0},
        {"looped after the end", Wrapped(line, CurveWrap::Clamp, CurveWrap::Loop), 2.5f, 1.0f},
        {"looped before the start", Wrapped(line, CurveWrap::Loop, CurveWrap::Clamp), -0.5f, 3.0f},
        {"ping-pong comes back", Wrapped(line, CurveWrap::Clamp, CurveWrap::PingPong), 2.5f, 3.0f},
        {"ping-pong goes forward again", Wrapped(line, CurveWrap::Clamp, CurveWrap::PingPong), 4.5f, 1.0f},
        {"ping-pong before the start", Wrapped(line, CurveWrap::PingPong, CurveWrap::Clamp), -0.5f, 1.0f},
        {"one key is a constant", AnimationCurve({{3, 7, 1, 1}}), -10, 7},
        {"no key is zero", AnimationCurve(), 1, 0},
    };
    for (const Sample& s : samples) EXPECT_NEAR(s.curve.Evaluate(s.time), s.want, 1e-5f) << s.what;
}

TEST(AnimationCurve, KeysStaySortedAndUniqueInTime) {
    AnimationCurve c({{2, 20, 0, 0}, {0, 0, 0, 0}, {1, 10, 0, 0}, {1, 11, 0, 0}});
    ASSERT_EQ(c.length(), 3u);
    EXPECT_EQ(c.keys()[1].value, 11) << "the later of two keys at one time wins";
    // AddKey returns the index at which the key ends up after sorting.
    EXPECT_EQ(c.AddKey({0.5f, 5, 0, 0}), 1u);
    // A key already exists at time 2, so this one replaces it in place: the index is 3 and the
    // length stays 4.
    EXPECT_EQ(c.AddKey({2, 30, 0, 0}), 3u);
    EXPECT_EQ(c.length(), 4u);
    EXPECT_EQ(c.keys()[3].value, 30);
    EXPECT_TRUE(c.RemoveKey(0));
    // An index past the end is refused and leaves the keys alone.
    EXPECT_FALSE(c.RemoveKey(9));
    EXPECT_EQ(c.keys().front().time, 0.5f);
}

TEST(AnimationCurve, TravelsAsATemplateFieldAndRefusesBadForms) {
    AnimationCurve c({{0, 1, 0, -1}, {1, 0, -1, 0}});
    c.postWrapMode = CurveWrap::PingPong;
    engine::TemplateNode node;
    node.name = "Emitter";
    engine::ComponentData data;
    data.type = "Marker";
    data.fields.values["sizeOverLifetime"] = c.ToField();
    node.components.push_back(data);

    engine::TemplateNode back;
    std::string error;
    ASSERT_TRUE(engine::AssetEncoding::DecodeTemplate(engine::AssetEncoding::EncodeTemplate(node), &back, &error)) << error;
    auto read = AnimationCurve::Read(back.components[0].fields, "sizeOverLifetime");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c);
    // An absent field gives an empty result, which the caller can tell from a curve without keys.
    EXPECT_FALSE(AnimationCurve::Read(back.components[0].fields, "missing"));

    engine::CurveField decoded;
    ASSERT_TRUE(engine::AssetEncoding::DecodeCurve(R"({"keys": [[1, 2, 0, 0], [0, 1, 0, 0]]})", &decoded, &error)) << error;
    EXPECT_EQ(decoded.keys[0].time, 0) << "keys are stored sorted";
    // A wrap mode that is left out means clamp.
    EXPECT_EQ(decoded.postWrap, CurveWrap::Clamp);

    // Each form is paired with a fragment of the message it must give. 1e39 is a valid JSON number
    // and fits a double, but exceeds the largest float, about 3.4e38. Misspelling the keys member
    // gives the same message as an empty list.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"keys": []})", "at least one key"},
        {R"({"keys": [[0, 1, 0, 0], [0, 2, 0, 0]]})", "two keys at time"},
        {R"({"keys": [[0, 1, 0]]})", "list of 4 numbers"},
        {R"({"keys": [[0, 1e39, 0, 0]]})", "out of range"},
        {R"({"keys": [[0, 1, 0, 0]], "postWrap": "bounce"})", "clamp, loop, pingPong"},
        {R"({"points": [[0, 1, 0, 0]]})", "at least one key"},
    };
    for (auto [json, fragment] : bad) {
        // The string is shared by all cases, so text left from the one before could satisfy the
        // search.
        error.clear();
        EXPECT_FALSE(engine::AssetEncoding::DecodeCurve(json, &decoded, &error)) << json;
        EXPECT_NE(error.find(fragment), std::string::npos) << json << " gave: " << error;
    }
    // Inside a template the field's key names the fault.
    const char* tmpl = R"({"name": "n", "components": [{"type": "T", "fields": {"fade": {"keys": []}}}]})";
    EXPECT_FALSE(engine::AssetEncoding::DecodeTemplate(tmpl, &back, &error));
    EXPECT_NE(error.find("field 'fade'"), std::string::npos) << error;

    // A field made in code with keys out of order or not finite does not become a curve.
    engine::CurveField unsorted{{{1, 0, 0, 0}, {0, 0, 0, 0}}};
    // The decoder and the key-list constructor sort such keys; the conversion from a field does
    // not and returns nothing.
    EXPECT_FALSE(AnimationCurve::FromField(unsorted));
    engine::CurveField notFinite{{{0, std::nan(""), 0, 0}}};
    EXPECT_FALSE(AnimationCurve::FromField(notFinite));
}

}  // namespace
