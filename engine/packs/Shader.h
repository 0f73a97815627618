#pragma once
// A shader as data: its name ("UI/Default"), its properties with their defaults, the keywords it can
// be compiled with, its default render queue, and one or more passes, each with GLSL source and the
// render state it draws with (blend, cull, depth, stencil, colour mask). The GPU programs are the
// renderer's (engine/render), compiled on first use per keyword set; a pass that fails to compile
// draws with the renderer's error shader instead. Immutable once made.
//
// Shaders are found by name (`Find`): those loaded from packs and still alive first, then the
// built-in ones registered by the renderer. Registration and look-up are safe from any thread (packs
// decode on workers); everything else is main thread.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/packs/Asset.h"

namespace engine {

enum class BlendFactor : uint8_t {
    Zero, One, SrcColor, OneMinusSrcColor, SrcAlpha, OneMinusSrcAlpha, DstColor, OneMinusDstColor, DstAlpha,
    OneMinusDstAlpha
};
enum class CompareFunction : uint8_t { Disabled, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint8_t { Keep, Zero, Replace, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap };
enum class CullMode : uint8_t { Off, Front, Back };

// A render-state value: a number written in the shader, or the name of a material float property
// ("[_Stencil]" in the source form) read at draw time, so masks can change stencil state per material.
struct StateValue {
    float value = 0;
    std::string property;  // empty: `value` is used
    bool operator==(const StateValue&) const = default;
};

struct StencilState {
    bool enabled = false;
    StateValue ref{0, {}}, readMask{255, {}}, writeMask{255, {}};
    StateValue comp{static_cast<float>(CompareFunction::Always), {}};
    StateValue pass{static_cast<float>(StencilOp::Keep), {}};
    StateValue fail{static_cast<float>(StencilOp::Keep), {}};
    StateValue zFail{static_cast<float>(StencilOp::Keep), {}};
};

struct PassState {
    bool blend = false;
    StateValue srcColor{static_cast<float>(BlendFactor::One), {}}, dstColor{static_cast<float>(BlendFactor::Zero), {}};
    StateValue srcAlpha{static_cast<float>(BlendFactor::One), {}}, dstAlpha{static_cast<float>(BlendFactor::Zero), {}};
    StateValue cull{static_cast<float>(CullMode::Back), {}};
    StateValue zTest{static_cast<float>(CompareFunction::LessEqual), {}};
    StateValue zWrite{1, {}};
    StateValue colorMask{15, {}};  // bits: 8 red, 4 green, 2 blue, 1 alpha
    StencilState stencil;
};

struct ShaderPass {
    std::string name;
    // The tag the pipeline selects passes by (a feature drawing "DualBlur" passes only); empty draws
    // under every tag.
    std::string tag;
    // Stage sources without a #version line. When only `source` is given it holds both stages and is
    // compiled twice, with VERTEX and then FRAGMENT defined.
    std::string vertex, fragment, source;
    PassState state;
};

struct ShaderProperty {
    enum class Kind : uint8_t { Float, Color, Vector, Texture };
    std::string name;
    Kind kind = Kind::Float;
    std::array<float, 4> value{0, 0, 0, 0};
    // Texture properties: the texture bound when a material sets none: "white", "black", "gray".
    std::string texture = "white";
};

struct ShaderDesc {
    std::string name;
    int renderQueue = 2000;
    std::vector<ShaderProperty> properties;
    std::vector<std::string> keywords;
    std::vector<ShaderPass> passes;
};

class Shader : public Asset {
public:
    static constexpr AssetType kType = AssetType::Shader;

    explicit Shader(ShaderDesc desc) : Asset(desc.name), m_desc(std::move(desc)) {}
    // One pass holding both stages in one text (VERTEX / FRAGMENT defined per stage).
    Shader(std::string name, std::string source);
    AssetType type() const override { return kType; }

    const ShaderDesc& desc() const { return m_desc; }
    int renderQueue() const { return m_desc.renderQueue; }
    int passCount() const { return static_cast<int>(m_desc.passes.size()); }
    const ShaderPass* pass(int index) const {
        return index >= 0 && index < passCount() ? &m_desc.passes[index] : nullptr;
    }
    // Index of the first pass named `name`, or -1.
    int FindPass(const std::string& name) const;
    const ShaderProperty* FindProperty(const std::string& name) const;
    bool HasKeyword(const std::string& keyword) const;

    // The shader named `name`: a live one loaded from a pack (the latest registered wins), else a
    // built-in; null when there is none.
    static std::shared_ptr<Shader> Find(const std::string& name);
    static void Register(const std::shared_ptr<Shader>& shader);
    static void RegisterBuiltin(std::shared_ptr<Shader> shader);

private:
    ShaderDesc m_desc;
};

}  // namespace engine
