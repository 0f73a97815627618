// The scripted replays at a few thousand touches (the soak runs the goals' counts: 10,000 gestures
// and 100,000 guide-mask taps; ScriptedInputSoak.cpp).
#include "tests/client/ui/ScriptedReplays.h"

namespace kelvo::test {
namespace {

TEST_F(ScriptedInputTest, TapsClickOnceDragsInScrollViewsNeverAndAnOverlayBlocksEverything) { RunGestures(800); }

TEST_F(ScriptedInputTest, GuideMaskTapsReachTheTargetOnlyInsideTheHighlight) { RunGuideTaps(4000); }

}  // namespace
}  // namespace kelvo::test
