// The scripted replays at the counts the goals name: 10,000 gestures (taps click once, drags in
// scroll views never, a blocking overlay lets nothing through, also with two fingers down) and
// 100,000 random taps on the guide mask. Label slow: about 25 seconds each in a debug build.
#include "tests/client/ui/ScriptedReplays.h"

namespace kelvo::test {
namespace {

TEST_F(ScriptedInputTest, TenThousandGestures) { RunGestures(10000); }

TEST_F(ScriptedInputTest, AHundredThousandGuideMaskTaps) { RunGuideTaps(100000); }

}  // namespace
}  // namespace kelvo::test
