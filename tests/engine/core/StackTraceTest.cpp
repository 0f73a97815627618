/*
 * Checks stack traces taken at a call, recovered from a caught exception, and parsed from
 * signature text. Two helpers outside the anonymous namespace supply frames with known names: one
 * recurses and captures at the bottom, the other throws. The tests then compare the innermost
 * frames with those names, so the helpers must stay out of line and keep their signatures.
 */
#include <gtest/gtest.h>

#include "engine/core/StackTrace.h"

#include <stdexcept>

// External linkage, so its symbol is exported and the capture can name it.
__attribute__((noinline)) std::vector<engine::StackFrame> CaptureFromHelper(int depth) {
    // The capture happens at depth 0, so a call with depth 2 leaves three frames of this function
    // on the stack, for 0, 1 and 2.
    std::vector<engine::StackFrame> frames = depth > 0 ? CaptureFromHelper(depth - 1) : engine::StackTrace::Capture();
    // Work after the call keeps it from becoming a tail call that would drop this frame.
    asm volatile("" ::: "memory");
    return frames;
}

__attribute__((noinline)) void ThrowFromHelper(int kind) {
    if (kind == 0) throw std::logic_error("class");
    throw kind;
    asm volatile("" ::: "memory");
}

namespace {

TEST(StackTrace, ThrownFromGivesTheThrowersFramesAfterTheStackUnwound) {
    try {
        ThrowFromHelper(0);
    } catch (const std::exception& e) {
        // The exception is caught through its base class. dynamic_cast to void pointer gives the
        // address of the complete object, whatever base the reference names.
        auto frames = engine::StackTrace::ThrownFrom(dynamic_cast<const void*>(&e), nullptr);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].method, "ThrowFromHelper");
        EXPECT_EQ(engine::StackTrace::TypeName(typeid(e)), "std::logic_error");
    }
    try {
        ThrowFromHelper(7);
    } catch (int) {
        // An int has no dynamic type to recover an address from, so the lookup goes by type alone.
        auto frames = engine::StackTrace::ThrownFrom(nullptr, &typeid(int));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].method, "ThrowFromHelper");
    }
    // An object never thrown has no record.
    const int never = 0;
    EXPECT_TRUE(engine::StackTrace::ThrownFrom(&never, nullptr).empty());
}

TEST(StackTrace, SignaturesSplitIntoTypeMethodAndParameters) {
    // The comma inside the angle brackets belongs to the map type and must not split the list, so
    // two parameters come out and not three.
    auto frame = engine::StackTrace::FromSignature("kelvo::Assets::LoadAsset(std::map<int, std::string> const&, int)");
    EXPECT_EQ(frame.declaringType, "kelvo::Assets");
    EXPECT_EQ(frame.method, "LoadAsset");
    ASSERT_EQ(frame.parameters.size(), 2u);
    EXPECT_EQ(frame.parameters[0].first, "std::map<int, std::string> const&");
    EXPECT_EQ(frame.parameters[1].first, "int");
    auto free = engine::StackTrace::FromSignature("main");
    EXPECT_EQ(free.declaringType, "");
    EXPECT_EQ(free.method, "main");
    EXPECT_TRUE(free.parameters.empty());
}

TEST(StackTrace, CaptureSeesTheCallersFrames) {
    auto frames = CaptureFromHelper(2);
    // At least three, since the frames of the test and its runner may follow the helper's own.
    ASSERT_GE(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].method, "CaptureFromHelper") << i;
        ASSERT_EQ(frames[i].parameters.size(), 1u);
        EXPECT_EQ(frames[i].parameters[0].first, "int");
    }
    EXPECT_FALSE(frames.front().fileName.empty());
}

}  // namespace
