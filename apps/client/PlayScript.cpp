/*
 * Turns the text of a script into a flat list of actions, each with an absolute frame number;
 * nothing is played here. Parse works in two passes: the first checks every line and keeps it as a
 * Line, linking each repeat to its end by index, and the second unrolls the repeats and resolves
 * +N against the action before. The first problem ends parsing with "name:line: reason" and no
 * script. Load feeds Parse from a file. NeedsWindow and CheckInside examine the finished actions,
 * since the window's size plays no part in parsing.
 */
#include "apps/client/PlayScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

namespace kelvo {
namespace {

// Limits both a frame as written and a frame after +N is added, so the sum of two stays far inside
// int64_t.
constexpr int64_t kMaxFrame = 1000000000;
// Upper limit of HOLD, STEPS and FRAMES; it keeps the cast to int in `count` lossless.
constexpr int64_t kMaxCount = 100000;

struct Token {
    std::string text;
    // Kept because quoting can change the meaning: tap "100" names an object, while a bare 100 is
    // half a coordinate pair.
    bool quoted = false;
};

// Splits a line at blanks; "..." is one token (\" and \\ inside stand for themselves).
bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        Token t;
        // A quote opens a quoted token only at its start. Inside a bare word it is an ordinary
        // character, so a"b c" gives the two tokens a"b and c".
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                // A backslash before any other character is kept as it is, so "a\b" stays three
                // characters long.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    t.text += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    t.text += c;
                }
            }
            if (!closed) {
                *error = "a quoted text is not closed";
                return false;
            }
            // Refuses "a"b instead of reading it as two tokens.
            if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                *error = "a quoted text must be followed by a blank";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) t.text += line[i++];
        }
        tokens->push_back(std::move(t));
    }
    return true;
}

// The whole text as a decimal number within [low, high]. from_chars accepts neither blanks nor a
// leading '+', reports overflow through `ec`, and leaves `ptr` short of the end for text such as
// "12x".
std::optional<int64_t> Whole(std::string_view s, int64_t low, int64_t high) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v < low || v > high) return std::nullopt;
    return v;
}

// A coordinate: pixels from 0, or with a trailing '%' a share of the window from 0 to 100.
std::optional<float> Pixel(std::string_view s, bool* share = nullptr) {
    const bool percent = !s.empty() && s.back() == '%';
    if (share) *share = percent;
    // Only the sign is dropped: "50%" yields 50 with `share` set and is not turned into pixels,
    // because the window's size is unknown here.
    if (percent) s.remove_suffix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // A lone "%" is empty by now and fails. The fixed format stops at the 'e' of "1e3", so
    // exponents are refused, and isfinite turns away "inf" and "nan", which from_chars can read.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > (percent ? 100 : 1e6))
        return std::nullopt;
    return static_cast<float>(v);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One line as read, before the repeats are expanded.
struct Line {
    int number = 0;
    enum class Kind { Action, Repeat, End } kind = Kind::Action;
    bool relative = false;
    int64_t frame = 0;   // absolute frame, or the offset of +N
    int64_t repeat = 0;  // Repeat: its count
    size_t end = 0;      // Repeat: index of its End
    PlayAction action;
};

const char* const kActions = "tap, drag, key, wait, until, shot, log, stats, timing, quit, repeat, end";

// Parses ACTION ARGUMENTS (tokens after the frame) into `a`. `rest` is the raw text after the
// action word, for `log`.
std::string ParseAction(const std::vector<Token>& t, size_t first, std::string_view rest, PlayAction* a) {
    const std::string word = Lower(t[first].text);
    const size_t n = t.size() - first - 1;  // arguments
    // There is no bounds check, so every action tests `n` before it asks for an argument.
    auto arg = [&](size_t k) -> const std::string& { return t[first + 1 + k].text; };
    // Reads argument k as a count from `low` to kMaxCount. `out` is written only on success, and
    // the returned sentence is empty then.
    auto count = [&](size_t k, int64_t low, const char* what, int* out) -> std::string {
        auto v = Whole(arg(k), low, kMaxCount);
        if (!v) return std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(kMaxCount) +
                       ", not '" + arg(k) + "'";
        *out = static_cast<int>(*v);
        return {};
    };
    if (word == "tap") {
        if (n == 0 || n > 3) return "tap takes X Y [HOLD] or PATH [HOLD]";
        auto x = Pixel(arg(0), &a->share[0]);
        // A numeric first argument followed by another means coordinates: "tap 100 200 5" taps a
        // point with HOLD 5, and "tap Canvas/Ok 5" an object with HOLD 5.
        if (x && n >= 2) {
            auto y = Pixel(arg(1), &a->share[1]);
            if (!y) return "tap X Y: '" + arg(1) + "' is not a coordinate (pixels from 0, or 0% to 100%)";
            a->kind = PlayAction::Kind::Tap;
            a->x = *x;
            a->y = *y;
            a->count = 1;
            return n == 3 ? count(2, 1, "HOLD", &a->count) : std::string();
        }
        if (n == 3) return "tap takes X Y [HOLD] or PATH [HOLD]";
        // A single bare number is taken for a forgotten Y; in quotes it passes as an object path.
        if (x && !t[first + 1].quoted) return "tap X Y needs both coordinates";
        a->kind = PlayAction::Kind::TapObject;
        a->text = arg(0);
        a->count = 1;
        return n == 2 ? count(1, 1, "HOLD", &a->count) : std::string();
    }
    if (word == "drag") {
        if (n != 5) return "drag takes X1 Y1 X2 Y2 STEPS";
        // The slots follow the argument order, which is also the index order of share[]: even for
        // x, odd for y. CheckInside relies on that.
        float* slots[] = {&a->x, &a->y, &a->x2, &a->y2};
        for (size_t k = 0; k < 4; ++k) {
            auto v = Pixel(arg(k), &a->share[k]);
            if (!v) return "drag: '" + arg(k) + "' is not a coordinate (pixels from 0, or 0% to 100%)";
            *slots[k] = *v;
        }
        a->kind = PlayAction::Kind::Drag;
        return count(4, 1, "STEPS", &a->count);
    }
    if (word == "key") {
        if (n != 1) return "key takes one key name";
        a->kind = PlayAction::Kind::Key;
        a->key = PlayScript::KeyByName(arg(0));
        // None is what KeyByName returns for a name it does not have.
        if (a->key == engine::KeyCode::None)
            return "unknown key '" + arg(0) + "' (Escape, Return, Space, Backspace, Tab, Up, Down, Left, Right, F1-F4, A, B, C, D, Q, W, S)";
        return {};
    }
    // Both actions share one shape, a text and an optional frame limit, and differ in kind and
    // wording. Without FRAMES the limit is kDefaultWaitFrames.
    if (word == "wait" || word == "until") {
        const bool lua = word == "until";
        if (n == 0 || n > 2) return lua ? "until takes a Lua expression (quoted when it holds blanks) and [FRAMES]"
                                        : "wait takes an object path and [FRAMES]";
        a->kind = lua ? PlayAction::Kind::Until : PlayAction::Kind::Wait;
        a->text = arg(0);
        if (a->text.empty()) return lua ? "until needs a Lua expression" : "wait needs an object path";
        a->count = PlayScript::kDefaultWaitFrames;
        return n == 2 ? count(1, 1, "FRAMES", &a->count) : std::string();
    }
    if (word == "shot") {
        if (n != 1 || arg(0).empty()) return "shot takes one file name (quoted when it holds blanks)";
        a->kind = PlayAction::Kind::Shot;
        a->text = arg(0);
        return {};
    }
    if (word == "log") {
        a->kind = PlayAction::Kind::Log;
        // Uses the raw text and not the tokens, so quotes and runs of blanks inside the message
        // survive; only its two ends are trimmed. The line has been tokenized before this, so a
        // word that opens with a quote must still close it.
        size_t b = rest.find_first_not_of(" \t");
        a->text = b == std::string_view::npos ? std::string() : std::string(rest.substr(b));
        while (!a->text.empty() && std::isspace(static_cast<unsigned char>(a->text.back()))) a->text.pop_back();
        return {};
    }
    if (word == "stats") {
        if (n != 0) return "stats takes nothing";
        a->kind = PlayAction::Kind::Stats;
        return {};
    }
    if (word == "timing") {
        if (n != 1 || (arg(0) != "on" && arg(0) != "off")) return "timing takes on or off";
        a->kind = PlayAction::Kind::Timing;
        a->text = arg(0);
        return {};
    }
    if (word == "quit") {
        if (n > 1) return "quit takes [CODE]";
        a->kind = PlayAction::Kind::Quit;
        if (n == 1) {
            // 0 to 255 is the range a process exit status can carry on POSIX systems.
            auto code = Whole(arg(0), 0, 255);
            if (!code) return "quit CODE must be a whole number from 0 to 255, not '" + arg(0) + "'";
            a->exitCode = static_cast<int>(*code);
        }
        return {};
    }
    return "unknown action '" + t[first].text + "' (" + kActions + ")";
}

}  // namespace

engine::KeyCode PlayScript::KeyByName(std::string_view name) {
    using K = engine::KeyCode;
    // Names must be lower case here, as they are compared with the lowered input. "back" and
    // "enter" are second names for Escape and Return.
    static const std::pair<const char*, K> kKeys[] = {
        {"escape", K::Escape}, {"back", K::Escape}, {"return", K::Return}, {"enter", K::Return}, {"space", K::Space},
        {"backspace", K::Backspace}, {"tab", K::Tab}, {"up", K::Up}, {"down", K::Down}, {"left", K::Left},
        {"right", K::Right}, {"f1", K::F1}, {"f2", K::F2}, {"f3", K::F3}, {"f4", K::F4}, {"a", K::A}, {"b", K::B},
        {"c", K::C}, {"d", K::D}, {"q", K::Q}, {"w", K::W}, {"s", K::S}};
    const std::string lower = Lower(name);
    for (const auto& [n, k] : kKeys)
        if (lower == n) return k;
    return K::None;
}

std::optional<PlayScript> PlayScript::Parse(std::string_view text, const std::string& name, std::string* error) {
    std::vector<Line> lines;
    std::vector<size_t> open;  // indexes of unclosed Repeat lines
    int number = 0;
    // Sets the message and returns nullopt, so a check can end with `return fail(...)`. `expand`
    // below uses it for the message alone.
    auto fail = [&](int line, const std::string& what) {
        *error = name + ":" + std::to_string(line) + ": " + what;
        return std::nullopt;
    };
    size_t at = 0;
    // `<=` gives the text after a final newline its turn as a blank line, and lets an empty text
    // through as a script without actions.
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view raw = text.substr(at, nl - at);
        at = nl + 1;
        ++number;
        // Lets files with CRLF line ends parse the same way.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const size_t lead = raw.find_first_not_of(" \t");
        // '#' starts a comment only as the first non-blank character; further along it is part of
        // the line's arguments.
        if (lead == std::string_view::npos || raw[lead] == '#') {
            if (nl == text.size()) break;
            continue;
        }
        std::vector<Token> tokens;
        std::string why;
        // With no blank after the word, find_first_of gives npos; npos - lead is still larger than
        // what remains, and substr cuts it to the end.
        const std::string_view first = raw.substr(lead, raw.find_first_of(" \t", lead) - lead);
        const std::string firstWord = Lower(first);
        Line line;
        line.number = number;
        // These two lines carry no frame, so they are recognised before the frame is read.
        if (firstWord == "repeat" || firstWord == "end") {
            if (!Tokenize(raw, &tokens, &why)) return fail(number, why);
            if (firstWord == "end") {
                if (tokens.size() != 1) return fail(number, "end takes nothing");
                if (open.empty()) return fail(number, "end without a repeat");
                line.kind = Line::Kind::End;
                // The End is pushed a few lines down, so lines.size() is the index it will get.
                // Taking the last entry of `open` pairs it with the innermost repeat.
                lines[open.back()].end = lines.size();
                open.pop_back();
            } else {
                if (tokens.size() != 2) return fail(number, "repeat takes a count");
                auto n = Whole(tokens[1].text, 1, kMaxRepeat);
                if (!n) return fail(number, "repeat takes a whole number from 1 to " + std::to_string(kMaxRepeat) + ", not '" + tokens[1].text + "'");
                line.kind = Line::Kind::Repeat;
                line.repeat = *n;
                open.push_back(lines.size());
            }
            lines.push_back(std::move(line));
            if (nl == text.size()) break;
            continue;
        }
        // FRAME ACTION ...: the frame is a bare word, the action's own text follows it.
        const size_t frameEnd = raw.find_first_of(" \t", lead);
        const std::string_view frame = raw.substr(lead, frameEnd == std::string_view::npos ? std::string_view::npos : frameEnd - lead);
        if (frame.front() == '+') {
            auto v = Whole(frame.substr(1), 0, kMaxFrame);
            // The sign test is needed because from_chars reads "-0" as 0, which would let "+-0"
            // through.
            if (!v || frame.size() < 2 || frame[1] == '+' || frame[1] == '-') return fail(number, "'" + std::string(frame) + "' is not a frame: +N takes a whole number from 0");
            line.relative = true;
            line.frame = *v;
        } else {
            auto v = Whole(frame, 1, kMaxFrame);
            if (!v) return fail(number, "'" + std::string(frame) + "' is not a frame: a line begins with N (from 1) or +N");
            line.frame = *v;
        }
        if (!open.empty() && !line.relative) return fail(number, "inside a repeat every frame is +N (a frame number would be the same in every round)");
        if (frameEnd == std::string_view::npos) return fail(number, "the frame is not followed by an action (" + std::string(kActions) + ")");
        const std::string_view after = raw.substr(frameEnd);
        if (!Tokenize(after, &tokens, &why)) return fail(number, why);
        const size_t wordAt = after.find_first_not_of(" \t");
        // Everything after the action word: for " log hello" it is " hello". A word with nothing
        // behind it gives npos, which min turns into an empty rest.
        const std::string_view rest = after.substr(std::min(after.size(), after.find_first_of(" \t", wordAt)));
        if (std::string what = ParseAction(tokens, 0, rest, &line.action); !what.empty()) return fail(number, what);
        // Repeats copy the action, so each copy can still name its source line in CheckInside's
        // message.
        line.action.line = number;
        lines.push_back(std::move(line));
        if (nl == text.size()) break;
    }
    // Names the innermost repeat still open at the end of the text.
    if (!open.empty()) return fail(lines[open.back()].number, "repeat without an end");

    PlayScript script;
    script.name = name;
    int64_t previous = 0;
    int previousLine = 0;
    // Expands lines [from, to) once, in order.
    std::function<bool(size_t, size_t)> expand = [&](size_t from, size_t to) -> bool {
        for (size_t i = from; i < to; ++i) {
            const Line& l = lines[i];
            if (l.kind == Line::Kind::Repeat) {
                // The body is expanded anew in each round while `previous` runs on. After an
                // action at frame 10, "repeat 3" around "+5 key Q" gives frames 15, 20 and 25. A
                // repeat inside the body recurses in the same way.
                for (int64_t round = 0; round < l.repeat; ++round)
                    if (!expand(i + 1, l.end)) return false;
                // Lands on the End line, and the loop's ++i steps over it, so End lines never
                // reach the code below.
                i = l.end;
                continue;
            }
            // `previous` starts at 0, so a script may open with +1, which is frame 1; +0 there is
            // refused below.
            const int64_t frame = l.relative ? previous + l.frame : l.frame;
            if (frame < 1) {
                fail(l.number, "+" + std::to_string(l.frame) + " on the first line names frame 0; frames count from 1");
                return false;
            }
            // Equal frames are allowed, so several actions can share one. Only an absolute frame
            // can trip this, as offsets are never negative.
            if (frame < previous) {
                fail(l.number, "frame " + std::to_string(frame) + " is in the past: line " + std::to_string(previousLine) +
                                   " is at frame " + std::to_string(previous) + " (frames never go back)");
                return false;
            }
            // Whole has limited each number already, so only a sum of offsets gets here.
            if (frame > kMaxFrame) {
                fail(l.number, "frame " + std::to_string(frame) + " is beyond frame " + std::to_string(kMaxFrame));
                return false;
            }
            // Tested for each action because nested counts multiply: a line inside two repeats of
            // 100 yields 10000 actions. Stopping here keeps the list from growing past the limit.
            if (script.actions.size() >= kMaxActions) {
                fail(l.number, "the repeats make more than " + std::to_string(kMaxActions) + " actions");
                return false;
            }
            PlayAction a = l.action;
            a.frame = frame;
            script.actions.push_back(std::move(a));
            previous = frame;
            previousLine = l.number;
        }
        return true;
    };
    // `fail` has already set the message.
    if (!expand(0, lines.size())) return std::nullopt;
    return script;
}

std::optional<PlayScript> PlayScript::Load(const std::string& path, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        *error = "the script " + path + " does not exist";
        return std::nullopt;
    }
    // Refuses a directory or a device by name, before the stream tries to read it.
    if (!std::filesystem::is_regular_file(path, ec)) {
        *error = "the script " + path + " is not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A failed open leaves `in` in a failed state and is caught here too. An empty file is not:
    // copying nothing marks `text` as failed, not `in`.
    if (!in && !in.eof()) {
        *error = "the script " + path + " cannot be read";
        return std::nullopt;
    }
    // The path serves as the script's name, so messages begin with it.
    return Parse(text.str(), path, error);
}

bool PlayScript::NeedsWindow() const {
    return std::any_of(actions.begin(), actions.end(), [](const PlayAction& a) { return a.kind == PlayAction::Kind::Shot; });
}

// Returns the sentence for the first point outside a window of this size, or an empty string when
// there is none. Object taps hold no coordinates and are passed over.
std::string PlayScript::CheckInside(int width, int height) const {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const PlayAction& a : actions) {
        // `k` indexes share[], so an odd k is measured against the height and an even one against
        // the width. The far edge counts as outside: at width 1280, x = 1279 is in, while 1280 and
        // 100% are out.
        auto outside = [&](int k, float v) { return a.share[k] ? v >= 100 : v >= static_cast<float>(k % 2 ? height : width); };
        auto where = [&](int k) {
            auto show = [&](int i, float v) {
                std::ostringstream s;
                s << v << (a.share[i] ? "%" : "");
                return s.str();
            };
            // `k` is 0 for the first point or 2 for a drag's end point.
            const float x = k == 0 ? a.x : a.x2, y = k == 0 ? a.y : a.y2;
            return name + ":" + std::to_string(a.line) + ": (" + show(k, x) + ", " + show(k + 1, y) + ") lies outside the " + size +
                   " window";
        };
        if ((a.kind == PlayAction::Kind::Tap || a.kind == PlayAction::Kind::Drag) && (outside(0, a.x) || outside(1, a.y))) return where(0);
        if (a.kind == PlayAction::Kind::Drag && (outside(2, a.x2) || outside(3, a.y2))) return where(2);
    }
    return {};
}

}  // namespace kelvo
