#pragma once
// Shared by the fuzz targets: quiet logging and a loud failure.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/core/Log.h"

namespace kelvo::fuzz {

inline void Quiet() {
    static const bool once = [] {
        engine::Log::SetStderrSink(false);
        return true;
    }();
    (void)once;
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A text whose first line starts with a byte-order mark once the reader has dropped one: the mark is
// dropped again on a re-read, so such inputs cannot round-trip and are not compared.
inline bool LeadsWithBom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

}  // namespace kelvo::fuzz
