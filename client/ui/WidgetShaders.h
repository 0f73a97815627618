#pragma once
// The shaders the widgets carry in the client itself, registered as built-ins so Utility.FindShader
// finds them when the shared shader pack has no shader of that name:
//   "Custom/UIGray"    a UI graphic in the luminance of its sampled, tinted colour;
//   "Custom/OutlineEx" text with an outline drawn in the same pass: the glyph's coverage dilated by
//                      the outline width, sampled only inside the glyph's own rectangle of the
//                      atlas (second and third texture coordinates), tinted with the normal's
//                      colour, the text drawn over it.
// Both take the stock UI state: "_Color", stencil and colour mask from material floats, CLIP_RECT
// with "_ClipRect", so masked lists clip them like any other graphic.
//
// The outline shader reads the width from the tangent's x in the text's local units and finds the
// texels per local unit from the quad itself (each corner of a grown quad lies the width outside
// the glyph's rectangle in texture space as well), so text at any canvas scale outlines by its own
// width. It samples at most kMaxOutlineTexels texels away.
namespace kelvo {

inline constexpr const char* kGrayShaderName = "Custom/UIGray";
inline constexpr const char* kOutlineShaderName = "Custom/OutlineEx";
inline constexpr int kMaxOutlineTexels = 16;

// Idempotent.
void RegisterWidgetShaders();

}  // namespace kelvo
