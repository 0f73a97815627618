/*
 * Fixes at compile time whether the diagnostics start out shown or hidden.
 */
#include "client/diagnostics/DiagnosticsSwitch.h"

namespace kelvo {

bool DiagnosticsSwitch::testBuild() {
#ifdef KELVO_TEST_BUILD
    return true;
#else
    return false;
#endif
}

bool DiagnosticsSwitch::s_shown = DiagnosticsSwitch::testBuild();

}  // namespace kelvo
