#include "engine/core/StackTrace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <cxxabi.h>
#include <execinfo.h>

namespace engine {

namespace {

constexpr int kThrowFrames = 48;

struct ThrowRecord {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    std::array<void*, kThrowFrames> addresses{};
    int count = 0;
};

// The newest throws of the process, newest at `next - 1`. A small ring under one lock: throws are
// rare, and a report wants the throw that is still in flight, which is always among the newest.
struct ThrowLog {
    std::mutex mutex;
    std::array<ThrowRecord, 16> records;
    size_t next = 0;
};

ThrowLog& Throws() {
    static ThrowLog* log = new ThrowLog;  // never destroyed: throws may happen during exit
    return *log;
}

}  // namespace

void StackTrace::RecordThrow(const void* object, const std::type_info* type) {
    ThrowRecord record;
    record.object = object;
    record.type = type;
    // This function and the throw hook lead (and, in sanitizer builds, the runtime's own
    // backtrace frame): ThrownFrom cuts them off by name.
    std::array<void*, kThrowFrames> raw{};
    const int got = backtrace(raw.data(), static_cast<int>(raw.size()));
    for (int i = 0; i < got; ++i) record.addresses[static_cast<size_t>(record.count++)] = raw[static_cast<size_t>(i)];
    ThrowLog& log = Throws();
    std::lock_guard lock(log.mutex);
    log.records[log.next % log.records.size()] = record;
    ++log.next;
}

namespace {

std::vector<StackFrame> Symbolize(void* const* addresses, int count);

}  // namespace

StackFrame StackTrace::FromSignature(const std::string& signature) {
    StackFrame frame;
    std::string name = signature;
    std::string params;
    // The parameter list is the last balanced "(...)" of the signature.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                params = name.substr(i + 1, name.size() - i - 2);
                name = name.substr(0, i);
                break;
            }
        }
    }
    // The method is what follows the last "::" outside template brackets.
    int angle = 0;
    size_t split = std::string::npos;
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<') ++angle;
        else if (name[i] == '>') --angle;
        else if (angle == 0 && name[i] == ':' && name[i + 1] == ':') split = i;
    }
    if (split == std::string::npos) {
        frame.method = name;
    } else {
        frame.declaringType = name.substr(0, split);
        frame.method = name.substr(split + 2);
    }
    int nested = 0;
    std::string current;
    auto flush = [&] {
        size_t b = current.find_first_not_of(' ');
        size_t e = current.find_last_not_of(' ');
        if (b != std::string::npos) frame.parameters.emplace_back(current.substr(b, e - b + 1), "");
        current.clear();
    };
    for (char c : params) {
        if (c == '<' || c == '(') ++nested;
        if (c == '>' || c == ')') --nested;
        if (c == ',' && nested == 0) {
            flush();
            continue;
        }
        current += c;
    }
    flush();
    return frame;
}

std::vector<StackFrame> StackTrace::Capture(int skip, int maxFrames) {
    std::vector<void*> addresses(static_cast<size_t>(maxFrames + skip + 1));
    int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    if (count <= 1 + skip) return {};
    return Symbolize(addresses.data() + 1 + skip, count - 1 - skip);
}

namespace detail {
extern const bool kThrowHookLinked;
}

std::vector<StackFrame> StackTrace::ThrownFrom(const void* object, const std::type_info* type) {
    if (!detail::kThrowHookLinked) return {};
    ThrowRecord found;
    {
        ThrowLog& log = Throws();
        std::lock_guard lock(log.mutex);
        const size_t kept = std::min(log.next, log.records.size());
        for (size_t back = 1; back <= kept && !found.count; ++back) {
            const ThrowRecord& r = log.records[(log.next - back) % log.records.size()];
            const bool match = object ? r.object == object : (type && r.type && *r.type == *type);
            if (match) found = r;
        }
    }
    if (!found.count) return {};
    std::vector<StackFrame> frames = Symbolize(found.addresses.data(), found.count);
    // Everything up to the throw hook is the recording, not the thrower.
    auto hook = std::find_if(frames.begin(), frames.end(), [](const StackFrame& f) { return f.method == "__cxa_throw"; });
    if (hook != frames.end()) frames.erase(frames.begin(), hook + 1);
    return frames;
}

std::string StackTrace::TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

namespace {

std::vector<StackFrame> Symbolize(void* const* addresses, int count) {
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses, count), &std::free);
    std::vector<StackFrame> frames;
    if (!symbols) return frames;
    for (int i = 0; i < count; ++i) {
        // "binary(mangled+0x1f) [0x...]"
        std::string line = symbols.get()[i];
        std::string binary = line.substr(0, line.find('('));
        auto open = line.find('(');
        auto plus = line.find('+', open);
        std::string mangled = open != std::string::npos && plus != std::string::npos ? line.substr(open + 1, plus - open - 1) : "";
        std::string signature = mangled;
        if (!mangled.empty()) {
            int status = 0;
            std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
            if (status == 0 && demangled) signature = demangled.get();
        }
        StackFrame frame = signature.empty() ? StackFrame{} : StackTrace::FromSignature(signature);
        if (frame.method.empty()) frame.method = "<unknown>";
        frame.fileName = binary;
        // Instrumented builds may add frames of this function itself; they are never the caller's.
        if (frames.empty() && frame.declaringType == "engine::StackTrace" && frame.method == "Capture") continue;
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

}  // namespace engine
