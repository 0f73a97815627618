{
  "name": "Effects/LensFlare",
  "queue": 3000,
  "properties": [
    {
      "name": "_MainTex",
      "type": "texture",
      "default": "black"
    },
    {
      "name": "_Color",
      "type": "color",
      "default": [
        1,
        1,
        1,
        1
      ]
    }
  ],
  "passes": [
    {
      "name": "Flare",
      "source": "// Lens-flare elements: the atlas picture in _MainTex times the vertex colour, added to what is\n// behind (alpha scales the light a quad adds).\nuniform mat4 _MatrixMVP;\nuniform sampler2D _MainTex;\nuniform vec4 _Color;\n#ifdef VERTEX\nin vec3 a_Position;\nin vec4 a_Color;\nin vec2 a_TexCoord0;\nout vec4 v_color;\nout vec2 v_uv;\nvoid main() {\n    v_color = a_Color * _Color;\n    v_uv = a_TexCoord0;\n    gl_Position = _MatrixMVP * vec4(a_Position, 1.0);\n}\n#endif\n#ifdef FRAGMENT\nin vec4 v_color;\nin vec2 v_uv;\nout vec4 fragColor;\nvoid main() { fragColor = texture(_MainTex, v_uv) * v_color; }\n#endif\n",
      "blend": [
        "SrcAlpha",
        "One"
      ],
      "cull": "Off",
      "zTest": "Always",
      "zWrite": "Off"
    }
  ]
}
