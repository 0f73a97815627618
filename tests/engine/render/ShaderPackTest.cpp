// Shaders from packs are real shaders: found the way the shader helpers look them up (a pack's
// Shader entry by name), drawn, and gone once their pack is unloaded with its objects.
#include <gtest/gtest.h>

#include "engine/packs/Pack.h"
#include "engine/packs/PackWriter.h"
#include "engine/packs/Shader.h"
#include "tests/engine/render/RenderFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace engine;
using kelvo::test::Near;

constexpr const char* kGrayShader = R"({
  "name": "UIGray", "queue": 3000,
  "properties": [{"name": "_MainTex", "type": "texture", "default": "white"}, {"name": "_Color", "type": "color"}],
  "passes": [{"name": "Gray", "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "cull": "Off", "zWrite": "Off",
    "source": "uniform mat4 _MatrixMVP; uniform sampler2D _MainTex; uniform vec4 _Color;\n#ifdef VERTEX\nin vec3 a_Position; in vec2 a_TexCoord0; out vec2 v_uv;\nvoid main() { v_uv = a_TexCoord0; gl_Position = _MatrixMVP * vec4(a_Position, 1.0); }\n#endif\n#ifdef FRAGMENT\nin vec2 v_uv; out vec4 fragColor;\nvoid main() { vec4 c = texture(_MainTex, v_uv) * _Color; float g = dot(c.rgb, vec3(0.299, 0.587, 0.114)); fragColor = vec4(g, g, g, c.a); }\n#endif\n"}]
})";

struct ShaderPack : kelvo::test::GlRenderTest {};

TEST_F(ShaderPack, ShaderEntryOfAPackDrawsAndLeavesWithItsPack) {
    PackWriter writer;
    ASSERT_TRUE(writer.Add("Assets/UI/Material/UIGray.shader", AssetType::Shader, kGrayShader));
    std::string error;
    auto pack = Pack::LoadFromMemory(std::make_shared<const std::string>(writer.Build()), "assets/ui/material.qpak", &error);
    ASSERT_TRUE(pack) << error;
    // The look-up the shader helpers make: the pack's Shader entry by its short name.
    auto shader = std::dynamic_pointer_cast<Shader>(pack->LoadAsset("UIGray", AssetType::Shader, &error));
    ASSERT_TRUE(shader) << error;
    EXPECT_EQ(Shader::Find("UIGray"), shader);

    Camera* camera = kelvo::test::OrthoCamera("Main", 0.5f);
    camera->backgroundColor = {0, 0, 0, 1};
    camera->targetTexture = RenderTexture::Make("target", 16, 16);
    auto material = std::make_shared<Material>("cloneMat", "UIGray");  // by name, as a material asset names it
    material->SetTexture("_MainTex", kelvo::test::SolidTexture("red", 1, 1, {255, 0, 0, 255}));
    kelvo::test::MeshObject("image", kelvo::test::Quad(1, 1), material);
    player->Frame();
    EXPECT_TRUE(Near(Pixel(camera->targetTexture, 8, 8), {76, 76, 76, 255})) << "red in gray: 0.299 of full";
    const int programs = render->device().liveCounts().programs;

    kelvo::test::LogCapture log;
    pack->Unload(true);
    EXPECT_TRUE(shader->IsDestroyed());
    EXPECT_EQ(Shader::Find("UIGray"), nullptr) << "an unloaded shader is no longer found";
    shader.reset();
    player->Frame();
    EXPECT_TRUE(Near(Pixel(camera->targetTexture, 8, 8), {255, 0, 255, 255})) << "the material now draws the error shader";
    EXPECT_EQ(log.Count("material 'cloneMat' has no known shader 'UIGray'"), 1);
    EXPECT_EQ(render->device().liveCounts().programs, programs - 1) << "the shader's program was released";
}

}  // namespace
