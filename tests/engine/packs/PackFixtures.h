#pragma once
// Small real inputs for pack tests: PNG/JPEG images encoded in memory, the test Ogg files, a font,
// and a pack holding one entry of every asset type.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Template.h"
#include "engine/packs/PackWriter.h"

namespace kelvo::test {

// A component built from template data: remembers its fields and what it saw when it woke.
class PackProbe : public engine::Component {
    KELVO_COMPONENT(PackProbe)
public:
    engine::FieldMap fields;
    std::string labelAtAwake = "<not awake>";
    int awakeCount = 0;
    void ApplyFields(const engine::FieldMap& f) override { fields = f; }
    void Awake() override {
        ++awakeCount;
        labelAtAwake = fields.GetString("label");
    }
};
// Registers PackProbe with the component factories (idempotent).
void RegisterProbe();

// RGBA pixels, rows top first.
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba);
std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba);
// A 4x2 image: top row red, green, blue, white; bottom row half-transparent black in every pixel.
std::vector<uint8_t> FourByTwoPixels();

std::string ReadDataFile(const std::string& relativeToSourceDir);

// Every asset type once (names in PackFixtures.cpp); the template and scene use component "PackProbe".
engine::PackWriter EveryTypeWriter();

// A zip archive holding `entryName` with `content`.
void WriteZip(const std::string& zipPath, const std::string& entryName, const std::string& content);

}  // namespace kelvo::test
