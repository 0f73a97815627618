/*
 * Ends the process at the chosen hit of one named point. State parses the environment variable on
 * first use; Pass compares the name it is given with that spec, counts the matches and kills at
 * the wanted one.
 */
#include "engine/core/KillPoint.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine::killpoint {

namespace {

const char* const kVariable = "KELVO_KILL_AT";

void Say(const char* text) {
    // write(2) rather than stdio: nothing must wait in a buffer when SIGKILL follows.
    const size_t length = std::strlen(text);
    size_t done = 0;
    // write may accept part of the text, so the rest is sent again. An interrupted call is
    // retried; other failures give up.
    while (done < length) {
        const ssize_t n = ::write(2, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

struct Armed {
    Spec spec;
    std::atomic<long> hits{0};
};

Armed& State() {
    static Armed state;
    // A static's initialiser runs once, and other threads wait for it, so none sees a half-filled
    // spec.
    static const bool parsed = [] {
        const char* text = std::getenv(kVariable);
        state.spec = Parse(text ? text : "");
        return true;
    }();
    (void)parsed;
    return state;
}

}  // namespace

// Tests presence, not validity, so that a malformed value still reaches Pass and its warning.
const bool armed = std::getenv(kVariable) != nullptr;

Spec Parse(const char* text) {
    Spec spec;
    const char* colon = std::strchr(text, ':');
    const size_t nameLength = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    // The longest name is 63 characters, as the zeroed array must keep its terminator.
    if (nameLength == 0 || nameLength >= sizeof spec.name) return spec;
    long hit = 1;
    if (colon) {
        const char* digits = colon + 1;
        char* end = nullptr;
        errno = 0;
        hit = std::strtol(digits, &end, 10);
        // The digit test refuses " 7" and "+7", which strtol would take. "a:7x" fails on the
        // leftover text and "a:0" on the range.
        if (*digits < '0' || *digits > '9' || *end != '\0' || errno == ERANGE || hit < 1) return spec;
    }
    std::memcpy(spec.name, text, nameLength);
    spec.hit = hit;
    return spec;
}

void Pass(const char* name) {
    Armed& state = State();
    if (state.spec.hit == 0) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            Say(kVariable);
            Say(" is not NAME or NAME:N (N from 1); no kill point is armed\n");
        }
        return;
    }
    if (std::strcmp(name, state.spec.name) != 0) return;
    // fetch_add returns the old count, so each thread gets its own number and just one gets the
    // wanted hit.
    const long hit = state.hits.fetch_add(1) + 1;
    if (hit != state.spec.hit) return;
    char line[128];
    std::snprintf(line, sizeof line, "kill point %s:%ld reached\n", name, hit);
    Say(line);
    ::kill(::getpid(), SIGKILL);
    // SIGKILL cannot be caught; should it not be delivered at once, nothing may run on meanwhile.
    for (;;) ::pause();
}

}  // namespace engine::killpoint
