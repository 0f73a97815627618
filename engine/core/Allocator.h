#pragma once
// How a client process sets up the C allocator. The client is one main thread and a few workers that
// hand it what they parsed or loaded, which the main thread later frees. With one allocation arena per
// thread (the C library's default, up to eight per core) every such free goes back to a worker's
// arena under its lock, and large lists parsed on workers keep fresh arenas growing and shrinking;
// two arenas keep those frees cheap and the footprint small. Measured on the resource comparison
// (bench/update): the same work costs about a fifth less CPU.
//
// Call once, first thing in main, before any thread is started. A no-op where the C library offers
// no such setting.
namespace engine {

void ConfigureAllocatorForClient();

}  // namespace engine
