#pragma once
// Small scene builders shared by the render tests.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/packs/Material.h"
#include "engine/packs/Texture2D.h"
#include "engine/render/Camera.h"
#include "engine/render/Mesh.h"
#include "engine/render/NullDevice.h"
#include "engine/render/Renderer.h"

namespace kelvo::test {

// A w x h quad centred on the origin in the xy plane, white vertex colours, UVs 0..1.
std::shared_ptr<engine::Mesh> Quad(float w, float h, const std::string& name = "quad");
// An orthographic camera at z = -10 looking along +z, half height `size`.
engine::Camera* OrthoCamera(const std::string& name, float size = 1, float depth = 0);
// A mesh renderer on a new object at `position` with `material`.
engine::MeshRenderer* MeshObject(const std::string& name, std::shared_ptr<engine::Mesh> mesh,
                                 std::shared_ptr<engine::Material> material, engine::Vector3 position = {}, int layer = 0);
// A material on a built-in shader.
std::shared_ptr<engine::Material> BuiltinMaterial(const std::string& name, const std::string& shader, int queue = -1);
// A w x h RGBA8 texture filled with one colour.
std::shared_ptr<engine::Texture2D> SolidTexture(const std::string& name, int w, int h, std::array<uint8_t, 4> rgba);

// The draws of the null device's trace as "target: what" lines (markers as "[label]").
std::vector<std::string> Draws(const engine::NullDevice& device, bool markers = false);

}  // namespace kelvo::test

#include <gtest/gtest.h>

#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "tests/support/TestPlayer.h"

namespace kelvo::test {

// A hidden 64x64 GL window (offscreen EGL under the tests' SDL_VIDEODRIVER=offscreen), a renderer on
// it and a manual-clock player. Skips, saying why, only when no GL 3.3 context can be made. The window
// is made once per test program and shared (each test gets a new renderer): the GL driver keeps a
// little memory for every context it ever made.
class GlRenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // RGBA of column x, row y (row 0 at the top) of a render texture.
    std::array<int, 4> Pixel(const std::shared_ptr<engine::RenderTexture>& texture, int x, int y);
    // The back buffer of the next frame, captured before it is presented.
    std::vector<uint8_t> NextFrameBackBuffer(int* w, int* h);

    std::unique_ptr<TestPlayer> player;
    engine::RenderWindow* window = nullptr;
    std::unique_ptr<engine::RenderSystem> render;
};

// Each channel within `tolerance` of the expected value.
::testing::AssertionResult Near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance = 3);

}  // namespace kelvo::test
