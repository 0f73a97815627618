// Every throw of a program linking the engine passes here first: this definition takes the place
// of the C++ runtime's __cxa_throw (the executable's symbol comes first), records the thrower's
// stack, and calls the runtime's own. So a crash report can show where an exception was thrown
// even after it was caught, carried to another thread or left uncaught.
//
// Kept apart from StackTrace.cpp: <cxxabi.h> declares __cxa_throw with a type_info pointer, while
// g++ declares it implicitly with plain pointers; this file sees only the latter.
#include <cstdlib>
#include <typeinfo>

#include <dlfcn.h>

#include "engine/core/StackTrace.h"

namespace engine::detail {
// Referenced from StackTrace.cpp so that this file joins every link that uses stack traces even
// when another library on the link line (a sanitizer runtime) already offers a __cxa_throw.
extern const bool kThrowHookLinked = true;
}  // namespace engine::detail

// AddressSanitizer's own throw wrapper clears the stack's poison before unwinding. Where its
// runtime is linked statically (clang), RTLD_NEXT below skips that wrapper, so do its part here.
extern "C" void __asan_handle_no_return() __attribute__((weak));

extern "C" void __cxa_throw(void* thrown, void* type, void (*destructor)(void*)) {
    using Throw = void (*)(void*, void*, void (*)(void*));
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!real) std::abort();  // no C++ runtime after us: nothing could be thrown at all
    engine::StackTrace::RecordThrow(thrown, static_cast<const std::type_info*>(type));
    if (__asan_handle_no_return) __asan_handle_no_return();
    real(thrown, type, destructor);
    std::abort();  // the runtime's __cxa_throw never returns
}
