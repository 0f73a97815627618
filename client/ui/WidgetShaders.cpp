#include "client/ui/WidgetShaders.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/packs/Shader.h"

namespace kelvo {

namespace {

constexpr const char* kGraySource = R"(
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
#ifdef CLIP_RECT
    if (v_local.x < _ClipRect.x || v_local.y < _ClipRect.y || v_local.x >= _ClipRect.z || v_local.y >= _ClipRect.w) discard;
#endif
    vec4 c = texture(_MainTex, v_uv) * v_color;
    float l = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    fragColor = vec4(l, l, l, c.a);
}
#endif
)";

// The outline: a sample of coverage c taken t texels away says the glyph's edge lies about (c - 0.5)
// texels inside that point, so the glyph grown by r covers this fragment at least c + r - t. The
// largest such estimate is the outline's coverage, anti-aliased like the glyph. Samples go out along
// 16 directions in steps of one texel up to r + 1, so some sample lies within the edge's ramp close
// to the edge's normal whatever the edge's angle; a square grid of offsets would see a diagonal edge
// only through samples off its normal and draw thin outlines too thin. Samples outside the glyph's
// rectangle count as empty: neighbours in the atlas never show.
constexpr const char* kOutlineSource = R"(
uniform mat4 _MatrixMVP;
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform vec4 _Color;
uniform vec4 _ClipRect;
#ifdef VERTEX
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_TexCoord0;
in vec2 a_TexCoord1;
in vec2 a_TexCoord2;
in vec3 a_Normal;
out vec4 v_color;
out vec2 v_uv;
out vec4 v_rect;
out vec3 v_outline;
out float v_radius;
out vec2 v_local;
void main() {
    v_color = a_Color * _Color;
    v_uv = a_TexCoord0;
    v_rect = vec4(a_TexCoord1, a_TexCoord2);
    v_outline = a_Normal;
    vec2 outside = max(max(a_TexCoord1 - a_TexCoord0, a_TexCoord0 - a_TexCoord2), vec2(0.0)) * _MainTex_TexelSize.zw;
    v_radius = max(outside.x, outside.y);
    v_local = a_Position.xy;
    gl_Position = _MatrixMVP * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
in vec4 v_color;
in vec2 v_uv;
in vec4 v_rect;
in vec3 v_outline;
in float v_radius;
in vec2 v_local;
out vec4 fragColor;
const vec2 kDirections[16] = vec2[16](vec2(1.000000, 0.000000), vec2(0.923880, 0.382683), vec2(0.707107, 0.707107), vec2(0.382683, 0.923880), vec2(0.000000, 1.000000), vec2(-0.382683, 0.923880), vec2(-0.707107, 0.707107), vec2(-0.923880, 0.382683), vec2(-1.000000, 0.000000), vec2(-0.923880, -0.382683), vec2(-0.707107, -0.707107), vec2(-0.382683, -0.923880), vec2(-0.000000, -1.000000), vec2(0.382683, -0.923880), vec2(0.707107, -0.707107), vec2(0.923880, -0.382683));
float Coverage(vec2 uv) {
    if (uv.x < v_rect.x || uv.y < v_rect.y || uv.x > v_rect.z || uv.y > v_rect.w) return 0.0;
    return texture(_MainTex, uv).a;
}
void main() {
#ifdef CLIP_RECT
    if (v_local.x < _ClipRect.x || v_local.y < _ClipRect.y || v_local.x >= _ClipRect.z || v_local.y >= _ClipRect.w) discard;
#endif
    bool inside = !(v_uv.x < v_rect.x || v_uv.y < v_rect.y || v_uv.x > v_rect.z || v_uv.y > v_rect.w);
    vec4 g = inside ? texture(_MainTex, v_uv) : vec4(0.0);
    float glyph = g.a;
    float r = min(v_radius, 16.0);
    float outline = glyph;
    int steps = int(ceil(r)) + 1;
    vec2 texel = _MainTex_TexelSize.xy;
    for (int k = 0; k < 16; ++k) {
        for (int j = 1; j <= steps; ++j) {
            float t = float(j);
            float c = Coverage(v_uv + kDirections[k] * t * texel);
            if (c > 0.0) outline = max(outline, clamp(c + r - t, 0.0, 1.0));
        }
    }
    float a = glyph + (1.0 - glyph) * outline;
    vec3 text = g.rgb * v_color.rgb;
    vec3 rgb = a > 0.0 ? (text * glyph + v_outline * (1.0 - glyph) * outline) / a : text;
    fragColor = vec4(rgb, a * v_color.a);
}
#endif
)";

engine::ShaderProperty Prop(const char* name, engine::ShaderProperty::Kind kind, std::array<float, 4> value = {0, 0, 0, 0}) {
    engine::ShaderProperty p;
    p.name = name;
    p.kind = kind;
    p.value = value;
    return p;
}

// The stock UI pass state: alpha blending, no depth, stencil and colour mask from material floats.
engine::PassState UiState() {
    using engine::BlendFactor;
    engine::PassState s;
    s.blend = true;
    s.srcColor = {static_cast<float>(BlendFactor::SrcAlpha), {}};
    s.dstColor = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    s.srcAlpha = {static_cast<float>(BlendFactor::One), {}};
    s.dstAlpha = {static_cast<float>(BlendFactor::OneMinusSrcAlpha), {}};
    s.cull = {static_cast<float>(engine::CullMode::Off), {}};
    s.zWrite = {0, {}};
    s.zTest = {static_cast<float>(engine::CompareFunction::Always), {}};
    s.stencil.enabled = true;
    s.stencil.ref = {0, "_Stencil"};
    s.stencil.comp = {0, "_StencilComp"};
    s.stencil.pass = {0, "_StencilOp"};
    s.stencil.readMask = {0, "_StencilReadMask"};
    s.stencil.writeMask = {0, "_StencilWriteMask"};
    s.colorMask = {0, "_ColorMask"};
    return s;
}

std::vector<engine::ShaderProperty> UiProperties() {
    using K = engine::ShaderProperty::Kind;
    return {Prop("_MainTex", K::Texture),
            Prop("_Color", K::Color, {1, 1, 1, 1}),
            Prop("_Stencil", K::Float),
            Prop("_StencilComp", K::Float, {static_cast<float>(engine::CompareFunction::Always), 0, 0, 0}),
            Prop("_StencilOp", K::Float, {static_cast<float>(engine::StencilOp::Keep), 0, 0, 0}),
            Prop("_StencilReadMask", K::Float, {255, 0, 0, 0}),
            Prop("_StencilWriteMask", K::Float, {255, 0, 0, 0}),
            Prop("_ColorMask", K::Float, {15, 0, 0, 0}),
            Prop("_ClipRect", K::Vector, {-1e30f, -1e30f, 1e30f, 1e30f})};
}

std::shared_ptr<engine::Shader> Make(const char* name, const char* source) {
    engine::ShaderDesc d;
    d.name = name;
    d.renderQueue = 3000;
    d.properties = UiProperties();
    d.keywords = {"CLIP_RECT"};
    engine::ShaderPass pass;
    pass.name = "Main";
    pass.source = source;
    pass.state = UiState();
    d.passes.push_back(std::move(pass));
    return std::make_shared<engine::Shader>(std::move(d));
}

}  // namespace

void RegisterWidgetShaders() {
    static bool done = false;
    if (done) return;
    done = true;
    engine::Shader::RegisterBuiltin(Make(kGrayShaderName, kGraySource));
    engine::Shader::RegisterBuiltin(Make(kOutlineShaderName, kOutlineSource));
}

}  // namespace kelvo
