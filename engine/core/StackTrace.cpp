#include "engine/core/StackTrace.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>
#include <execinfo.h>

namespace engine {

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
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses.data(), count), &std::free);
    std::vector<StackFrame> frames;
    if (!symbols) return frames;
    for (int i = 1 + skip; i < count; ++i) {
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
        StackFrame frame = signature.empty() ? StackFrame{} : FromSignature(signature);
        if (frame.method.empty()) frame.method = "<unknown>";
        frame.fileName = binary;
        // Instrumented builds may add frames of this function itself; they are never the caller's.
        if (frames.empty() && frame.declaringType == "engine::StackTrace" && frame.method == "Capture") continue;
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace engine
