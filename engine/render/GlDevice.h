#pragma once
// The GL 3.3 core device. Made by RenderWindow on its context; GL headers stay in GlDevice.cpp.
#include <memory>

#include "engine/render/RenderDevice.h"

namespace engine {

// `sdlWindow` is the SDL_Window* whose current GL context the device draws with.
std::unique_ptr<RenderDevice> CreateGlDevice(void* sdlWindow);

}  // namespace engine
