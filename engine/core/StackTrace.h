#pragma once
// The native call stack of the calling thread, as frames a crash report can format: the
// declaring type and method (from the demangled symbol), the parameter types, and the binary the
// code lives in (native frames carry no source file or line in release builds).
#include <string>
#include <typeinfo>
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

    // Every C++ throw in a program linking this library records the thrower's stack (return
    // addresses only; the few most recent throws of all threads are kept). ThrownFrom gives the
    // frames, innermost first starting at the function that threw, of the newest recorded throw
    // of `object` (the thrown object's address, as dynamic_cast<const void*> gives it), or, when
    // `object` is null, of the newest throw of an object of `type`. Empty when no such throw is
    // kept (an exception made without a throw, or one pushed out by later throws). Any thread.
    static std::vector<StackFrame> ThrownFrom(const void* object, const std::type_info* type);
    // The demangled name of a type ("std::runtime_error").
    static std::string TypeName(const std::type_info& type);

    // Called by the throw hook (ThrowHook.cpp) on every throw, before the runtime unwinds.
    static void RecordThrow(const void* object, const std::type_info* type);
};

}  // namespace engine
