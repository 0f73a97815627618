{
  "name": "DualBlur",
  "queue": 3000,
  "properties": [
    {
      "name": "_MainTex",
      "type": "texture",
      "default": "black"
    },
    {
      "name": "_Blur",
      "type": "float",
      "default": 0.5
    }
  ],
  "passes": [
    {
      "name": "Down",
      "source": "// The dual blur's passes, drawn as blits: pass 0 halves the picture, pass 1 doubles it.\nuniform sampler2D _MainTex;\nuniform vec4 _MainTex_TexelSize;\nuniform vec4 _BlitScaleOffset;\nuniform float _Blur;\n#ifdef VERTEX\nin vec3 a_Position;\nin vec2 a_TexCoord0;\nout vec2 v_uv;\nvoid main() {\n    v_uv = a_TexCoord0 * _BlitScaleOffset.xy + _BlitScaleOffset.zw;\n    gl_Position = vec4(a_Position.xy, 0.0, 1.0);\n}\n#endif\n#ifdef FRAGMENT\n// Half size: the output pixel's 2 x 2 source pixels, and four 2 x 2 blocks one texel away\n// diagonally. Every tap averages a whole block, so a pattern at the source's finest pitch cancels\n// out instead of folding into the smaller picture (a fine pattern moved by a fraction of a pixel\n// keeps its blur steady).\nin vec2 v_uv;\nout vec4 fragColor;\nvoid main() {\n    vec2 d = _MainTex_TexelSize.xy;\n    vec4 sum = texture(_MainTex, v_uv) * 4.0;\n    sum += texture(_MainTex, v_uv - d);\n    sum += texture(_MainTex, v_uv + d);\n    sum += texture(_MainTex, v_uv + vec2(d.x, -d.y));\n    sum += texture(_MainTex, v_uv - vec2(d.x, -d.y));\n    fragColor = sum * 0.125;\n}\n#endif\n",
      "blend": "Off",
      "cull": "Off",
      "zTest": "Always",
      "zWrite": "Off"
    },
    {
      "name": "Up",
      "source": "// The dual blur's passes, drawn as blits: pass 0 halves the picture, pass 1 doubles it.\nuniform sampler2D _MainTex;\nuniform vec4 _MainTex_TexelSize;\nuniform vec4 _BlitScaleOffset;\nuniform float _Blur;\n#ifdef VERTEX\nin vec3 a_Position;\nin vec2 a_TexCoord0;\nout vec2 v_uv;\nvoid main() {\n    v_uv = a_TexCoord0 * _BlitScaleOffset.xy + _BlitScaleOffset.zw;\n    gl_Position = vec4(a_Position.xy, 0.0, 1.0);\n}\n#endif\n#ifdef FRAGMENT\n// Double size: a ring of eight taps, (1 + _Blur) source texels out along the axes and half that\n// on the diagonals (weighted twice). At the default _Blur of 0.5, four levels of a 1280 x 720\n// picture spread a bright point like a Gaussian of sigma 20 pixels.\nin vec2 v_uv;\nout vec4 fragColor;\nvoid main() {\n    vec2 d = _MainTex_TexelSize.xy * (1.0 + _Blur);\n    vec2 h = d * 0.5;\n    vec4 sum = texture(_MainTex, v_uv + vec2(-d.x, 0.0));\n    sum += texture(_MainTex, v_uv + vec2(-h.x, h.y)) * 2.0;\n    sum += texture(_MainTex, v_uv + vec2(0.0, d.y));\n    sum += texture(_MainTex, v_uv + vec2(h.x, h.y)) * 2.0;\n    sum += texture(_MainTex, v_uv + vec2(d.x, 0.0));\n    sum += texture(_MainTex, v_uv + vec2(h.x, -h.y)) * 2.0;\n    sum += texture(_MainTex, v_uv + vec2(0.0, -d.y));\n    sum += texture(_MainTex, v_uv + vec2(-h.x, -h.y)) * 2.0;\n    fragColor = sum / 12.0;\n}\n#endif\n",
      "blend": "Off",
      "cull": "Off",
      "zTest": "Always",
      "zWrite": "Off"
    }
  ]
}
