#pragma once
// The shaders compiled into the client, registered with Shader::RegisterBuiltin when the first
// RenderSystem starts:
//   "Hidden/Error"   magenta, what broken materials draw with
//   "Hidden/Blit"    copies "_MainTex" (blits draw a quad from (-1,-1) to (1,1) with identity matrices)
//   "Sprites/Default", "UI/Default"  textured, tinted by "_Color" and the vertex colour, alpha-blended;
//                    "UI/Default" also takes its stencil and colour-mask state from material floats
//                    ("_Stencil", "_StencilComp", "_StencilOp", "_StencilReadMask",
//                    "_StencilWriteMask", "_ColorMask") and clips to "_ClipRect" with CLIP_RECT
//   "Unlit/Texture"  opaque, "_MainTex" x "_Color" x vertex colour
// Vertex inputs every shader may use: a_Position, a_Color, a_TexCoord0..3, a_Normal, a_Tangent.
// Uniforms the renderer fills: _MatrixMVP, _ObjectToWorld, _MatrixV, _MatrixP, _MatrixVP,
// _ScreenParams, _Time, <texture>_TexelSize, _BlitScaleOffset (blits), and every material property.
namespace engine {

inline constexpr const char* kErrorShaderName = "Hidden/Error";
inline constexpr const char* kBlitShaderName = "Hidden/Blit";

void RegisterBuiltinShaders();

}  // namespace engine
