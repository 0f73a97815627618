/*
 * Builds the small scenes that render tests draw, and gives the results back as lines of a
 * NullDevice trace or as pixels from a real GL context. Quad, material and texture builders feed
 * MeshObject, which puts them on a scene object. In the GL fixture, SetUp must have attached the
 * render system to the player before a frame is run or pixels are read.
 */
#include "tests/engine/render/RenderFixtures.h"

#include "engine/packs/Shader.h"

namespace kelvo::test {

std::shared_ptr<engine::Mesh> Quad(float w, float h, const std::string& name) {
    auto mesh = std::make_shared<engine::Mesh>(name);
    const float x = w / 2, y = h / 2;
    mesh->SetVertices({{-x, -y, 0}, {-x, y, 0}, {x, y, 0}, {x, -y, 0}});
    mesh->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetColors({{}, {}, {}, {}});
    // The vertices run bottom left, top left, top right, bottom right, so both triangles share the
    // 0-2 diagonal and wind the same way. Reordering one list alone breaks the quad.
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    return mesh;
}

engine::Camera* OrthoCamera(const std::string& name, float size, float depth) {
    auto* object = engine::SceneObject::Create(name);
    object->localPosition = {0, 0, -10};
    auto* camera = object->AddComponent<engine::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = size;
    // This sets the camera's depth field, not its distance: the z position stays -10 whatever is
    // passed.
    camera->depth = depth;
    return camera;
}

engine::MeshRenderer* MeshObject(const std::string& name, std::shared_ptr<engine::Mesh> mesh,
                                 std::shared_ptr<engine::Material> material, engine::Vector3 position, int layer) {
    auto* object = engine::SceneObject::Create(name);
    object->localPosition = position;
    object->layer = layer;
    object->AddComponent<engine::MeshFilter>()->mesh = std::move(mesh);
    auto* renderer = object->AddComponent<engine::MeshRenderer>();
    renderer->SetSharedMaterial(std::move(material));
    return renderer;
}

std::shared_ptr<engine::Material> BuiltinMaterial(const std::string& name, const std::string& shader, int queue) {
    auto material = std::make_shared<engine::Material>(name, engine::Shader::Find(shader));
    material->SetRenderQueue(queue);
    return material;
}

std::shared_ptr<engine::Texture2D> SolidTexture(const std::string& name, int w, int h, std::array<uint8_t, 4> rgba) {
    auto pixels = std::make_shared<std::vector<uint8_t>>();
    for (int i = 0; i < w * h; ++i) pixels->insert(pixels->end(), rgba.begin(), rgba.end());
    return std::make_shared<engine::Texture2D>(name, w, h, std::move(pixels));
}

std::vector<std::string> Draws(const engine::NullDevice& device, bool markers) {
    std::vector<std::string> out;
    for (const auto& op : device.trace()) {
        if (op.kind == engine::NullDevice::Op::Kind::Draw) out.push_back(op.target + ": " + op.what);
        else if (markers && op.kind == engine::NullDevice::Op::Kind::Marker) out.push_back("[" + op.what + "]");
    }
    return out;
}

}  // namespace kelvo::test

namespace kelvo::test {

void GlRenderTest::SetUp() {
    player = std::make_unique<TestPlayer>(engine::AsyncMode::Inline);
    // Static because the window is opened once: if that fails, later tests skip with the message
    // the first attempt stored.
    static std::string error;
    // Kept until the process ends, never torn down (the driver is not unloaded under the tests).
    static engine::RenderWindow* shared = [] {
        engine::WindowOptions options;
        options.title = "render test";
        options.width = 64;
        options.height = 64;
        options.hidden = true;
        return engine::RenderWindow::Open(options, &error).release();
    }();
    window = shared;
    // Skipping leaves SetUp early with render still null. TearDown still runs, and resetting a
    // null pointer does nothing.
    if (!window) GTEST_SKIP() << "no GL 3.3 context can be created here: " << error;
    render = std::make_unique<engine::RenderSystem>(window->CreateDevice());
    render->Attach(player->player());
}

void GlRenderTest::TearDown() {
    // The render system is attached to the player, so it goes first, while the player still
    // exists.
    render.reset();
    player.reset();
}

std::array<int, 4> GlRenderTest::Pixel(const std::shared_ptr<engine::RenderTexture>& texture, int x, int y) {
    std::vector<uint8_t> rgba;
    if (!render->ReadPixels(texture, &rgba)) return {-1, -1, -1, -1};
    // Four bytes per pixel, rows packed: in a texture 16 wide, (8, 8) starts at (8 * 16 + 8) * 4 =
    // 544. x and y must lie inside the texture.
    const size_t i = (static_cast<size_t>(y) * texture->width() + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::vector<uint8_t> GlRenderTest::NextFrameBackBuffer(int* w, int* h) {
    std::vector<uint8_t> out;
    // The request names the coming frame, so it must be made before Frame runs. The callback
    // writes through references, so w and h keep their old values if no capture arrives.
    render->CaptureFrame(player->player().timeState().frameCount + 1, [&](const std::vector<uint8_t>& rgba, int cw, int ch) {
        out = rgba;
        *w = cw;
        *h = ch;
    });
    player->Frame();
    return out;
}

::testing::AssertionResult Near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance) {
    // The limit is inclusive: with tolerance 3, an expected 76 accepts 73 to 79. One channel out
    // of range fails the whole pixel.
    for (int i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << ") is not within " << tolerance << " of (" << expected[0]
                                                 << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace kelvo::test
