#pragma once
// The native call stack of the calling thread, as frames a crash report can format: the
// declaring type and method (from the demangled symbol), the parameter types, and the binary the
// code lives in (native frames carry no source file or line in release builds).
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct StackFrame {
    std::string declaringType;                                // "engine::Player" ("" for free functions)
    std::string method;                                       // "RunFrame"
    std::vector<std::pair<std::string, std::string>> parameters;  // (type, name); native names are empty
    std::string fileName;                                     // the binary, or empty
    int line = 0;
};

class StackTrace {
public:
    // Frames of the caller's stack, innermost first, skipping `skip` frames above the caller.
    static std::vector<StackFrame> Capture(int skip = 0, int maxFrames = 64);
    // Splits a demangled "ns::Type::method(int, std::string)" into a frame.
    static StackFrame FromSignature(const std::string& signature);
};

}  // namespace engine
