/*
 * Runs a picture from memory through the real blur feature and reads the blurred texture back. The
 * constructor builds a small scene, a camera looking at a quad that carries the picture, and adds
 * the feature to the caller's pipeline; each blur then uploads pixels, renders one frame and
 * copies the result out. The render system must outlive the rig, whose destructor goes back to its
 * pipeline. The material loader stands apart and supplies the material the constructor takes.
 */
#include "tests/client/effects/BlurRig.h"

#include <cstdlib>
#include <filesystem>

#include "client/effects/BlurImg.h"
#include "engine/core/Player.h"
#include "engine/packs/Pack.h"
#include "engine/packs/Shader.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace kelvo::blurtest {

BlurRig::BlurRig(engine::RenderSystem& render, int width, int height, std::shared_ptr<engine::Material> blurMaterial)
    : m_render(render), m_width(width), m_height(height), m_feature(std::make_shared<DualBlur>()) {
    m_camera = engine::SceneObject::Create("UI");
    m_camera->tag = DualBlur::kUiCameraTag;
    m_camera->localPosition = {0, 0, -10};
    auto* camera = m_camera->AddComponent<engine::Camera>();
    camera->orthographic = true;
    // Half the height, so one world unit is one pixel: at 1280 x 720 the view reaches 360 units up
    // and down, just as the quad below does.
    camera->orthographicSize = static_cast<float>(height) / 2;
    m_target = engine::RenderTexture::Make("UI target", width, height, 24);
    camera->targetTexture = m_target;

    m_picture = engine::Texture2D::CreateBlank("picture", width, height, engine::TextureFormat::RGBA8);
    // No filtering between texels, so the blur's input is the uploaded picture itself.
    m_picture->SetFilterMode(engine::FilterMode::Point);
    auto mesh = std::make_shared<engine::Mesh>("picture quad");
    const float x = static_cast<float>(width) / 2, y = static_cast<float>(height) / 2;
    mesh->SetVertices({{-x, -y, 0}, {-x, y, 0}, {x, y, 0}, {x, -y, 0}});
    mesh->SetUVs(0, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    // Two triangles sharing the diagonal from the lower left corner to the upper right.
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    m_quad = engine::SceneObject::Create("Picture");
    m_quad->AddComponent<engine::MeshFilter>()->mesh = mesh;
    auto material = std::make_shared<engine::Material>("picture", engine::Shader::Find("Unlit/Texture"));
    material->SetTexture("_MainTex", m_picture);
    m_quad->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);

    m_feature->setting.passMat = std::move(blurMaterial);
    m_render.pipeline().AddFeature(m_feature);
}

BlurRig::~BlurRig() {
    // The pipeline belongs to the caller, so a feature left in it would still be there beside that
    // of the next rig.
    m_render.pipeline().RemoveFeature(m_feature.get());
    engine::Object::DestroyImmediate(m_quad);
    engine::Object::DestroyImmediate(m_camera);
}

std::vector<uint8_t> BlurRig::Blur(const std::vector<uint8_t>& rgba, int loop) {
    // rgba must hold width * height * 4 bytes, 3,686,400 for 1280 x 720.
    m_picture->SetPixels(0, 0, m_width, m_height,
                         std::string_view(reinterpret_cast<const char*>(rgba.data()), rgba.size()));
    BlurAgain(loop);
    std::vector<uint8_t> out;
    // Without a texture from the pass the result stays empty.
    if (m_feature->mypass->tempTexture()) m_render.ReadPixels(m_feature->mypass->tempTexture(), &out);
    return out;
}

void BlurRig::SetActive(bool active) {
    m_camera->SetActive(active);
    m_quad->SetActive(active);
}

// Blurs whatever picture was uploaded last, which spares the upload when only the blur is wanted.
// The settings and canShot come first because the drawing happens inside RunFrames.
void BlurRig::BlurAgain(int loop) {
    m_feature->setting.loop = loop;
    m_feature->Create();
    BlurImg::canShot = true;
    engine::Player::Current().RunFrames(1, 1.0 / 60);
}

std::shared_ptr<engine::Material> ShippedMaterial(const std::string& name, std::string* error) {
    // Kept for the process: materials find their shaders by name while the shaders are alive.
    static std::shared_ptr<engine::Pack> pack;
    static std::vector<std::shared_ptr<engine::Shader>> shaders;
    // Only the first successful load opens the pack; later calls go straight to the material. If
    // the pack can't be opened the pointer stays null, so the next call tries again.
    if (!pack) {
        // The programs' directory (bin/tests, bin/bench) sits under the build's bin directory,
        // beside which the build puts the demo package.
        const char* env = std::getenv("KELVO_BIN_DIR");
        std::error_code ec;
        // Two steps up from the program: /b/bin/tests/prog gives /b/bin, and the path below then
        // leads to /b/demo/package. The variable, when set, must name the bin directory itself.
        const std::filesystem::path bin =
            env ? std::filesystem::path(env) : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
        const std::string path = (bin / ".." / "demo" / "package" / "assets" / "ui" / "material.qpak").string();
        pack = engine::Pack::LoadFromFile(path, error);
        if (!pack) return nullptr;
        for (const char* shader : {"DualBlur", "UIBlurBackground", "LensFlare"}) {
            shaders.push_back(pack->LoadAsset<engine::Shader>(std::string("Assets/UI/Material/") + shader + ".shader", error));
            if (!shaders.back()) return nullptr;
        }
    }
    return pack->LoadAsset<engine::Material>("Assets/UI/Material/" + name + ".mat", error);
}

std::shared_ptr<engine::Material> ShippedBlurMaterial(std::string* error) { return ShippedMaterial("DualBlur", error); }

}  // namespace kelvo::blurtest
