#pragma once
// Kill points: named moments at which a whole-process test can end the process with SIGKILL, for
// windows far too short to hit by timing (between a file's verification and its rename, say).
//
//   KELVO_KILL_AT=download.verified      the first time the point is passed
//   KELVO_KILL_AT=download.verified:7    the seventh time
//
// The variable is read once, before main. When it names the point being passed and the hit count
// is reached, the process writes "kill point NAME:N reached" to stderr (unbuffered) and sends itself
// SIGKILL, so nothing after the point runs: no destructor, no flush, no atexit. Unarmed (the
// variable unset), a point costs one load and one branch. A value that is not NAME or NAME:N with
// N >= 1 arms nothing and says so on stderr at the first point passed.
//
// Threads: any; the hit count is atomic.
namespace engine {

namespace killpoint {
// True when KELVO_KILL_AT was set at start-up.
extern const bool armed;
// Counts a hit of `name` and ends the process when it is the armed point's hit.
[[gnu::cold]] void Pass(const char* name);

struct Spec {
    char name[64] = {};
    long hit = 0;  // 0: not a valid spec
};
// Parses "NAME" or "NAME:N"; hit 0 when the text is not one of them (empty name, a name of 64
// characters or more, N not a number from 1).
Spec Parse(const char* text);
}  // namespace killpoint

inline void KillPoint(const char* name) {
    if (killpoint::armed) [[unlikely]]
        killpoint::Pass(name);
}

}  // namespace engine
