#pragma once
// Small real pictures for content tests: the build decodes every picture it packs, so test sources
// hold PNG and JPEG files that decode (one colour, `shade` grey).
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace contenttest {

inline void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

inline std::string Png(int width, int height, uint8_t shade = 255) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, shade);
    std::string out;
    stbi_write_png_to_func(AppendBytes, &out, width, height, 3, rgb.data(), width * 3);
    return out;
}

inline std::string Jpeg(int width, int height, uint8_t shade = 128) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, shade);
    std::string out;
    stbi_write_jpg_to_func(AppendBytes, &out, width, height, 3, rgb.data(), 90);
    return out;
}

}  // namespace contenttest
