{
  "name": "UIGray",
  "queue": 3000,
  "properties": [
    { "name": "_MainTex", "type": "texture", "default": "white" },
    { "name": "_Color", "type": "color", "default": [1, 1, 1, 1] }
  ],
  "passes": [ {
    "name": "Gray",
    "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "cull": "Off", "zWrite": "Off", "zTest": "Always",
    "source": "// Greys out a UI graphic: the luminance of its sampled, tinted colour.\nuniform mat4 _MatrixMVP;\nuniform sampler2D _MainTex;\nuniform vec4 _Color;\n#ifdef VERTEX\nin vec3 a_Position;\nin vec4 a_Color;\nin vec2 a_TexCoord0;\nout vec4 v_color;\nout vec2 v_uv;\nvoid main() { v_color = a_Color * _Color; v_uv = a_TexCoord0; gl_Position = _MatrixMVP * vec4(a_Position, 1.0); }\n#endif\n#ifdef FRAGMENT\nin vec4 v_color;\nin vec2 v_uv;\nout vec4 fragColor;\nvoid main() { vec4 c = texture(_MainTex, v_uv) * v_color; float l = dot(c.rgb, vec3(0.299, 0.587, 0.114)); fragColor = vec4(l, l, l, c.a); }\n#endif\n"
  } ]
}
