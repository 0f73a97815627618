/*
 * Checks an RGBA8 image and hands it to stb_image_write, reporting failure through the return
 * value and an optional message.
 */
#include <stb/stb_image_write.h>

#include "engine/render/RenderSystem.h"

namespace engine {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error) {
    // A larger buffer passes and its tail is ignored; a shorter one would be read past its end.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        if (error) *error = "no image to write (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        if (error) *error = "cannot write the PNG file " + path;
        return false;
    }
    return true;
}

}  // namespace engine
