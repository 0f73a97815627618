#pragma once
// A place in the framework whose body a loaded script patch may replace, found by its dotted name
// ("Versions.CheckDownFileError"). Every patchable method owns one point (or shares it by name with
// the Lua binding of the same method); the hot-patch platform installs a replacement into it.
//
// With no patch loaded, asking a point costs one atomic load and one branch. Points live for the
// process: they are created on first use and never destroyed, so a pointer to one may be kept.
// Replacements are installed and removed on the main thread only; they are read wherever the
// patchable code runs, which is the main thread too.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PatchReplacement;

class PatchPoint {
public:
    // The point of that name, created on first use (any thread).
    static PatchPoint& Get(std::string_view name);
    // Every point created so far, in creation order.
    static std::vector<PatchPoint*> All();

    const std::string& name() const { return m_name; }
    // The replacement loaded for this point, or null.
    PatchReplacement* replacement() const { return m_replacement.load(std::memory_order_acquire); }

    // Used by the hot-patch platform.
    void Install(PatchReplacement* replacement) { m_replacement.store(replacement, std::memory_order_release); }

    // A point with static storage in the code it guards: `static engine::PatchPoint kPoint{"A.b"};`
    // at namespace scope makes the check a single load. It registers itself under its name, so
    // `Get` (the bindings, the platform) finds the same point.
    explicit PatchPoint(std::string name);
    PatchPoint(const PatchPoint&) = delete;
    PatchPoint& operator=(const PatchPoint&) = delete;

private:
    struct Unregistered {};
    PatchPoint(std::string name, Unregistered) : m_name(std::move(name)) {}

    std::string m_name;
    std::atomic<PatchReplacement*> m_replacement{nullptr};
};

}  // namespace engine
