#pragma once
// kelvo-client's command line. One table describes every option once: its name, its value, its
// help text and how its value is checked and applied; parsing, `--help` and the README's option
// list (which shows `--help` as it prints, checked by a test) all come from it.
//
// Failure: a bad value, a missing value, an unknown option or an option that needs another one
// ends parsing with one sentence saying what is wrong; kelvo-client prints it and exits with 2.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "apps/client/ClientDisplay.h"
#include "apps/client/MessageBoxAutoAnswer.h"

namespace kelvo {

struct ClientOptions {
    std::string platform = "Android";
    std::string package = "package";
    std::string data = "kelvo-data";
    std::string settingsPath, bootPath, logPath, reachabilityPath;
    double quitAfter = 0;  // 0: run until the game quits
    DisplayOptions display;
    MessageBoxAutoAnswer::Mode answer = MessageBoxAutoAnswer::Mode::Ask;
    double answerDelay = 0;
    int answerCount = -1;  // -1: every box
    bool debugUi = false;  // show the diagnostics, as a test build does
    std::string scriptPath;       // --script: the play to replay (PlayScript.h)
    bool fixedFrameTime = false;  // game and real time advance 1/60 s per frame
};

enum class ParseOutcome { Run, Help, Error };

// Fills `options` from the arguments (argv[0] is the program). Error: `error` is the sentence to
// print after "kelvo-client: ".
ParseOutcome ParseClientOptions(int argc, const char* const* argv, ClientOptions* options, std::string* error);

// The `--help` text: the synopsis, one entry per option of the table, the exit codes.
void PrintClientUsage(std::ostream& out);

// The whole of `text` as a decimal number of type T: no sign other than a leading '-', no spaces,
// nothing after it, within T's range and, for floating point, finite. The one number check of the
// command line: every numeric option goes through it and then checks its own range.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    static_assert(std::is_integral_v<T> || std::is_floating_point_v<T>);
    T value{};
    const char* end = text.data() + text.size();
    std::from_chars_result result{};
    if constexpr (std::is_integral_v<T>) result = std::from_chars(text.data(), end, value, 10);
    else result = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace kelvo
