/*
 * Builds the shaders embedded here as GLSL text and hands each to Shader::RegisterBuiltin. A
 * source holds both stages, separated by the VERTEX and FRAGMENT defines. Make wraps a source, its
 * render state, material properties and keywords into a shader with a single pass; the sprite, UI
 * and unlit shaders share one source and differ only in what goes with it. Property names are
 * matched by text, so a uniform renamed in a source must be renamed in its property list too.
 */
#include "engine/render/BuiltinShaders.h"

#include <memory>

#include "engine/packs/Shader.h"

namespace engine {
namespace {

// Reads only the position and the matrix, so it can draw without any texture or material value.
constexpr const char* kErrorSource = R"(
uniform mat4 _MatrixMVP;
#ifdef VERTEX
in vec3 a_Position;
void main() { gl_Position = _MatrixMVP * vec4(a_Position, 1.0); }
#endif
#ifdef FRAGMENT
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
)";

// Positions are taken as clip space directly, with no matrix. The scale and offset act on the
// texture coordinates: a scale of (1, -1) with an offset of (0, 1) turns v = 0 into 1 and v = 1
// into 0, which flips the picture.
constexpr const char* kBlitSource = R"(
uniform sampler2D _MainTex;
uniform vec4 _BlitScaleOffset;
#ifdef VERTEX
in vec3 a_Position;
in vec2 a_TexCoord0;
out vec2 v_uv;
void main() {
    v_uv = a_TexCoord0 * _BlitScaleOffset.xy + _BlitScaleOffset.zw;
    gl_Position = vec4(a_Position.xy, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
in vec2 v_uv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv); }
#endif
)";

// Textured, tinted and vertex-coloured; CLIP_RECT discards fragments outside _ClipRect (x, y of the
// minimum and z, w of the maximum corner, in the object's space).
constexpr const char* kTintedSource = R"(
uniform mat4 _MatrixMVP;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _ClipRect;
#ifdef VERTEX
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_TexCoord0;
out vec4 v_color;
out vec2 v_uv;
out vec2 v_local;
void main() {
    v_color = a_Color * _Color;
    v_uv = a_TexCoord0;
    v_local = a_Position.xy;
    gl_Position = _MatrixMVP * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
in vec4 v_color;
in vec2 v_uv;
in vec2 v_local;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, v_uv) * v_color;
#ifdef CLIP_RECT
    if (v_local.x < _ClipRect.x || v_local.y < _ClipRect.y || v_local.x >= _ClipRect.z || v_local.y >= _ClipRect.w) discard;
#endif
    fragColor = c;
}
#endif
)";

// A Float property keeps its number in the first component and leaves the others 0.
ShaderProperty Prop(const char* name, ShaderProperty::Kind kind, std::array<float, 4> value = {0, 0, 0, 0}) {
    ShaderProperty p;
    p.name = name;
    p.kind = kind;
    p.value = value;
    return p;
}

// Colour is weighted by source alpha, but alpha itself uses One so that coverage builds up in the
// target: with additive blending, 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where SrcAlpha would
// give only 0.5. Depth is not written, so a see-through surface does not hide what is drawn behind
// it later.
PassState Transparent() {
    PassState s;
    s.blend = true;
    s.srcColor = {static_cast<float>(BlendFactor::SrcAlpha), {}};
    s.dstColor = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    s.srcAlpha = {static_cast<float>(BlendFactor::One), {}};
    s.dstAlpha = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    s.cull = {static_cast<float>(CullMode::Off), {}};
    s.zWrite = {0, {}};
    return s;
}

std::shared_ptr<Shader> Make(const char* name, int queue, const char* source, PassState state,
                             std::vector<ShaderProperty> props = {}, std::vector<std::string> keywords = {}) {
    ShaderDesc d;
    d.name = name;
    d.renderQueue = queue;
    d.properties = std::move(props);
    d.keywords = std::move(keywords);
    ShaderPass pass;
    pass.name = "Main";
    pass.source = source;
    pass.state = state;
    d.passes.push_back(std::move(pass));
    return std::make_shared<Shader>(std::move(d));
}

}  // namespace

void RegisterBuiltinShaders() {
    // Later calls return at once, so each shader is registered a single time per process.
    static bool done = false;
    if (done) return;
    done = true;
    using K = ShaderProperty::Kind;
    PassState opaque;
    Shader::RegisterBuiltin(Make(kErrorShaderName, 2000, kErrorSource, opaque));

    PassState copy;
    // A copy has to reach every pixel of its quad, whatever the winding or the depth already in
    // the target, and must leave that depth alone.
    copy.cull = {static_cast<float>(CullMode::Off), {}};
    copy.zTest = {static_cast<float>(CompareFunction::Always), {}};
    copy.zWrite = {0, {}};
    Shader::RegisterBuiltin(Make(kBlitShaderName, 2000, kBlitSource, copy, {Prop("_MainTex", K::Texture)}));

    // A white default tint leaves texture times vertex colour unchanged.
    const std::vector<ShaderProperty> tinted = {Prop("_MainTex", K::Texture), Prop("_Color", K::Color, {1, 1, 1, 1})};
    Shader::RegisterBuiltin(Make("Sprites/Default", 3000, kTintedSource, Transparent(), tinted));

    PassState ui = Transparent();
    // Depth never rejects UI, so what lies on top is decided by drawing order alone.
    ui.zTest = {static_cast<float>(CompareFunction::Always), {}};
    ui.stencil.enabled = true;
    // Each of these states is tied to the material float named beside it. The properties added
    // below supply the defaults, so the names must agree in both places.
    ui.stencil.ref = {0, "_Stencil"};
    ui.stencil.comp = {0, "_StencilComp"};
    ui.stencil.pass = {0, "_StencilOp"};
    ui.stencil.readMask = {0, "_StencilReadMask"};
    ui.stencil.writeMask = {0, "_StencilWriteMask"};
    ui.colorMask = {0, "_ColorMask"};
    std::vector<ShaderProperty> uiProps = tinted;
    uiProps.push_back(Prop("_Stencil", K::Float));
    // Always together with Keep makes the stencil test pass and change nothing until a material
    // sets other values.
    uiProps.push_back(Prop("_StencilComp", K::Float, {static_cast<float>(CompareFunction::Always), 0, 0, 0}));
    uiProps.push_back(Prop("_StencilOp", K::Float, {static_cast<float>(StencilOp::Keep), 0, 0, 0}));
    // 255 covers all eight stencil bits, and the 15 below all four colour channels.
    uiProps.push_back(Prop("_StencilReadMask", K::Float, {255, 0, 0, 0}));
    uiProps.push_back(Prop("_StencilWriteMask", K::Float, {255, 0, 0, 0}));
    uiProps.push_back(Prop("_ColorMask", K::Float, {15, 0, 0, 0}));
    // Practically unbounded, so CLIP_RECT without a rectangle set cuts nothing. A default of zeros
    // would discard every fragment, since any x is either below 0 or at least 0.
    uiProps.push_back(Prop("_ClipRect", K::Vector, {-1e30f, -1e30f, 1e30f, 1e30f}));
    Shader::RegisterBuiltin(Make("UI/Default", 3000, kTintedSource, ui, uiProps, {"CLIP_RECT"}));

    PassState lit;
    // Default pass state instead of Transparent(), and no CLIP_RECT keyword, so the shared
    // source's clipping branch is not offered here.
    Shader::RegisterBuiltin(Make("Unlit/Texture", 2000, kTintedSource, lit, tinted));
}

}  // namespace engine
