/*
 * Turns the command line into a ClientOptions and prints the help, both from one table of options.
 * ParseClientOptions looks each argument up with Find, takes a value when the entry names one and
 * runs the entry's `apply`, which checks the value and stores it. An empty string from `apply`
 * means success; anything else is the error sentence that ends parsing. PrintClientUsage walks the
 * same table twice, once for the synopsis and once for the descriptions, so a new entry shows up
 * in both without further work.
 */
#include "apps/client/ClientOptions.h"

#include <functional>
#include <vector>

#include "engine/core/Application.h"
#include "engine/render/RenderTexture.h"

namespace kelvo {
namespace {

// `value` does double duty: besides naming the value in the help, it decides whether the parser
// consumes the next argument. A flag's `apply` is called with an empty string.
struct Option {
    const char* name;   // "--window"
    const char* value;  // how --help names the value ("WxH"); null for a flag
    const char* help;   // --help's description, lines separated by '\n'
    // Applies the value; an error sentence (after "kelvo-client: ") when it is not acceptable.
    std::function<std::string(ClientOptions&, const std::string& value)> apply;
};

// Column where descriptions start in --help.
constexpr size_t kHelpColumn = 26;
// Lines of the synopsis are wrapped before this width.
constexpr size_t kSynopsisWidth = 100;
// More boxes than any run shows; larger counts are refused rather than wrapped.
constexpr int64_t kMaxAnswerCount = 1000000;

// The largest window side --window takes: cameras draw into targets of the window's size, and the
// renderer makes none with a side above this.
constexpr int64_t kMaxWindowSide = engine::RenderTexture::kMaxSide;

// "640x480" -> width and height; false for anything else or a side outside 1..kMaxWindowSide.
bool ParseWindowSize(const std::string& text, int* width, int* height) {
    // Splits at the first 'x'. A second one, as in "640x480x2", ends up in the height text
    // "480x2", which ParseNumber refuses; "x480" fails on its empty width.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const auto w = ParseNumber<int64_t>(std::string_view(text).substr(0, x));
    const auto h = ParseNumber<int64_t>(std::string_view(text).substr(x + 1));
    // Range-checked as 64-bit numbers before the casts to int, and the outputs are written only
    // when both sides pass, so a refused value leaves the previous size in place.
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxWindowSide || *h > kMaxWindowSide) return false;
    *width = static_cast<int>(*w);
    *height = static_cast<int>(*h);
    return true;
}

// Returns the empty string that means success, so an option that takes any text fits in one
// expression.
std::string Store(std::string& field, const std::string& value) {
    field = value;
    return {};
}

const std::vector<Option>& Table() {
    // Built on the first call and constant from then on, so the pointers Find hands out stay valid
    // until the process ends. The order of the entries is the order of the help.
    static const std::vector<Option> table = {
        {"--platform", "NAME", "device profile: Android (default), IPhonePlayer, WindowsPlayer,\nOSXPlayer, WindowsEditor, OSXEditor, WebGLPlayer",
         [](ClientOptions& o, const std::string& v) -> std::string {
             // ParsePlatform serves only as a check here; what is stored is the name as it was
             // typed.
             if (!engine::Application::ParsePlatform(v)) return "unknown platform " + v;
             return Store(o.platform, v);
         }},
        {"--package", "DIR|ZIP", "the application package (default ./package)",
         [](ClientOptions& o, const std::string& v) { return Store(o.package, v); }},
        {"--data", "DIR", "the writable directory (default ./kelvo-data)",
         [](ClientOptions& o, const std::string& v) { return Store(o.data, v); }},
        {"--settings", "FILE", "the settings file shared with kelvo-content (default: built-in defaults)",
         [](ClientOptions& o, const std::string& v) { return Store(o.settingsPath, v); }},
        {"--boot", "FILE",
         "JSON of the boot scene's configured values: the configuration record's\nfields, centerServerType and resServerType (0..3)",
         [](ClientOptions& o, const std::string& v) { return Store(o.bootPath, v); }},
        {"--headless", nullptr, "no window: the null renderer runs the same frames without drawing",
         [](ClientOptions& o, const std::string&) {
             o.display.headless = true;
             return std::string();
         }},
        {"--window", "WxH", "size of the window (default 1280x720)",
         [](ClientOptions& o, const std::string& v) -> std::string {
             if (!ParseWindowSize(v, &o.display.width, &o.display.height)) return "--window takes WIDTHxHEIGHT, for example 1280x720";
             return {};
         }},
        {"--title", "TEXT", "title of the window (default Kelvo)",
         [](ClientOptions& o, const std::string& v) { return Store(o.display.title, v); }},
        {"--screenshot", "FILE",
         "write the back buffer of one frame as a PNG file (needs the window;\nwith SDL_VIDEODRIVER=offscreen it renders without a display)",
         [](ClientOptions& o, const std::string& v) { return Store(o.display.screenshotPath, v); }},
        {"--screenshot-frame", "N", "with --screenshot: the frame to write, counted from 1 (default 1)",
         [](ClientOptions& o, const std::string& v) -> std::string {
             auto n = ParseNumber<int64_t>(v);
             // Frames are counted from 1, so 0 is refused like a negative number or text that is
             // no number.
             if (!n || *n < 1) return "--screenshot-frame takes a frame number from 1";
             o.display.screenshotFrame = *n;
             return {};
         }},
        {"--screenshot-box", "FILE",
         "write the frame that first drew a message box (the update's window\nwith its box, before --answer presses a button)",
         [](ClientOptions& o, const std::string& v) { return Store(o.display.screenshotBoxPath, v); }},
        {"--screenshot-last", "FILE", "write the frame in which the game asked to quit",
         [](ClientOptions& o, const std::string& v) { return Store(o.display.screenshotLastPath, v); }},
        {"--answer", "ok|no|ask",
         "how the update's message boxes are answered: ok or no presses that\nbutton through the event system in the frames after the box appears;\nask "
         "(the default) waits for a person. Every box is logged.",
         [](ClientOptions& o, const std::string& v) -> std::string {
             if (!MessageBoxAutoAnswer::ParseMode(v, &o.answer)) return "--answer takes ok, no or ask";
             return {};
         }},
        {"--answer-delay", "S", "with --answer ok|no: press S seconds of real time after the box\nappears (default: the next frame)",
         [](ClientOptions& o, const std::string& v) -> std::string {
             auto s = ParseNumber<double>(v);
             // ParseNumber has already refused "nan" and "inf". A NaN would otherwise slip
             // through, as `*s < 0` is false for it.
             if (!s || *s < 0) return "--answer-delay takes a number of seconds from 0";
             o.answerDelay = *s;
             return {};
         }},
        {"--answer-count", "N", "with --answer ok|no: answer only the first N boxes; later ones\nare logged as waiting and left to a person",
         [](ClientOptions& o, const std::string& v) -> std::string {
             auto n = ParseNumber<int64_t>(v);
             // The upper limit is tested before the cast to int. Negative counts are refused, so
             // the default -1, which means every box, can only be had by leaving the option out.
             if (!n || *n < 0 || *n > kMaxAnswerCount) return "--answer-count takes a number of boxes from 0";
             o.answerCount = static_cast<int>(*n);
             return {};
         }},
        {"--quit-after-seconds", "S", "stop after S seconds of real time even if the game has not quit",
         [](ClientOptions& o, const std::string& v) -> std::string {
             // A value that is not a positive number would silently mean "never stop".
             auto s = ParseNumber<double>(v);
             // Zero is refused as well, since quitAfter == 0 is how ClientOptions says there is no
             // time limit.
             if (!s || *s <= 0) return "--quit-after-seconds takes a number of seconds above 0";
             o.quitAfter = *s;
             return {};
         }},
        {"--log", "FILE", "also append the log to FILE", [](ClientOptions& o, const std::string& v) { return Store(o.logPath, v); }},
        {"--reachability-file", "FILE",
         "(tests, development) the internet reachability follows FILE,\nread every 0.1 s: \"none\" as its first word means no "
         "network;\nanything else, or no file, the local network",
         [](ClientOptions& o, const std::string& v) -> std::string {
             // An empty path is the field's default, so storing one would look the same as not
             // giving the option.
             if (v.empty()) return "--reachability-file needs a file name";
             return Store(o.reachabilityPath, v);
         }},
        {"--debug-ui", nullptr,
         "show the diagnostics as a test build does: the log window of errors\nand Lua messages (its red button at the top) and "
         "the frame-rate label",
         [](ClientOptions& o, const std::string&) -> std::string {
             o.debugUi = true;
             return {};
         }},
        {"--script", "FILE",
         "play the taps, drags and key presses of FILE at their frames into\nthe input, as a person would (apps/client/PlayScript.h); a missing\n"
         "file, a malformed line or a frame in the past is a start-up error",
         [](ClientOptions& o, const std::string& v) -> std::string {
             // Refused for the same reason as an empty --reachability-file.
             if (v.empty()) return "--script needs a file name";
             return Store(o.scriptPath, v);
         }},
        {"--fixed-frame-time", nullptr,
         "game and real time advance exactly 1/60 s per frame, whatever the\nclock says, so a scripted run plays the same way every time",
         [](ClientOptions& o, const std::string&) -> std::string {
             o.fixedFrameTime = true;
             return {};
         }},
    };
    return table;
}

const Option* Find(const std::string& name) {
    // The whole argument must match, case included: "--window=640x480" is not found, as the value
    // has to be an argument of its own.
    for (const Option& o : Table())
        if (name == o.name) return &o;
    return nullptr;
}

// The form shared by the synopsis and the description list: "--window WxH" for an option with a
// value, "--headless" for a flag.
std::string Entry(const Option& o) { return std::string(o.name) + (o.value ? std::string(" ") + o.value : std::string()); }

}  // namespace

// Reads from left to right and stops at the first problem. Options before it have already been
// applied, so `options` may be partly filled when the outcome is Help or Error. When a value
// option is repeated, the later value replaces the earlier one.
ParseOutcome ParseClientOptions(int argc, const char* const* argv, ClientOptions* options, std::string* error) {
    bool screenshotFrameGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Wins over anything after it, but a mistake further left is reported first.
        if (arg == "--help" || arg == "-h") return ParseOutcome::Help;
        const Option* option = Find(arg);
        if (!option) {
            *error = "unknown option " + arg;
            return ParseOutcome::Error;
        }
        std::string value;
        // The next argument is taken as it stands, even when it looks like an option: "--title
        // --headless" sets the title to "--headless" and opens a window.
        if (option->value) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return ParseOutcome::Error;
            }
            value = argv[++i];
        }
        if (std::string why = option->apply(*options, value); !why.empty()) {
            *error = why;
            return ParseOutcome::Error;
        }
        // Remembered separately because screenshotFrame defaults to 1, so the field alone cannot
        // show whether the option was given.
        screenshotFrameGiven |= arg == "--screenshot-frame";
    }
    // Tested after the loop so that the two options may come in either order.
    if (screenshotFrameGiven && options->display.screenshotPath.empty()) {
        // It only picks the frame --screenshot writes: alone it would be ignored without a word.
        *error = "--screenshot-frame needs --screenshot FILE, the picture whose frame it picks";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

// Builds the synopsis first, wrapping between options and never inside one. Each item begins with
// its own blank, so a continuation line indented by the 19 characters of `lead` lines its brackets
// up with those of the first line.
void PrintClientUsage(std::ostream& out) {
    const std::string lead = "usage: kelvo-client";
    std::string line = lead;
    for (const Option& o : Table()) {
        const std::string item = " [" + Entry(o) + "]";
        if (line.size() + item.size() > kSynopsisWidth) {
            out << line << "\n";
            line = std::string(lead.size(), ' ');
        }
        line += item;
    }
    out << line << "\n";
    for (const Option& o : Table()) {
        std::string left = "  " + Entry(o);
        // "  --window WxH" is 14 long and gets 12 blanks to reach column 26. "
        // --reachability-file FILE" is already 26 long, so it gets two blanks and its first
        // description line starts at 28. The subtraction is evaluated only when at least two
        // columns are left, so it cannot wrap around.
        left += left.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : std::string(2, ' ');
        std::string_view help = o.help;
        bool first = true;
        // `first` lets an entry with an empty description still print its name once.
        while (!help.empty() || first) {
            const size_t nl = help.find('\n');
            // Without a further newline `nl` is npos and substr takes all that is left; the next
            // line then empties `help` to end the loop.
            out << (first ? left : std::string(kHelpColumn, ' ')) << help.substr(0, nl) << "\n";
            help = nl == std::string_view::npos ? std::string_view() : help.substr(nl + 1);
            first = false;
        }
    }
    // Help is handled by ParseClientOptions itself and has no table entry, so its line is written
    // by hand.
    out << "  -h, --help              this text\n"
           "Exit code: the game's own (0 when it quits normally); 2 for bad arguments or a package\n"
           "that cannot be opened; 3 when --quit-after-seconds stopped a game that did not quit; 4 when\n"
           "no window or OpenGL 3.3 context can be made (the reason is printed; --headless runs without\n"
           "one); 5 when the game quit normally but the screenshot asked for was not written; 6 when\n"
           "the --script could not go on (a wait ran out, an object to tap was missing).\n";
}

}  // namespace kelvo
