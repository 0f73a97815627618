{
  "name": "UIBlurBackground",
  "queue": 3000,
  "properties": [
    {
      "name": "_Color",
      "type": "color",
      "default": [
        1,
        1,
        1,
        1
      ]
    },
    {
      "name": "_TempTexture",
      "type": "texture",
      "default": "black"
    }
  ],
  "passes": [
    {
      "name": "Background",
      "source": "// The frozen blurred snapshot of the UI camera (\"_TempTexture\", made by the dual blur) behind the\n// graphic, at the graphic's place on screen, tinted by the graphic's colour.\nuniform mat4 _MatrixMVP;\nuniform vec4 _Color;\nuniform vec4 _ScreenParams;\nuniform sampler2D _TempTexture;\n#ifdef VERTEX\nin vec3 a_Position;\nin vec4 a_Color;\nout vec4 v_color;\nvoid main() {\n    v_color = a_Color * _Color;\n    gl_Position = _MatrixMVP * vec4(a_Position, 1.0);\n}\n#endif\n#ifdef FRAGMENT\nin vec4 v_color;\nout vec4 fragColor;\nvoid main() { fragColor = texture(_TempTexture, gl_FragCoord.xy * _ScreenParams.zw) * v_color; }\n#endif\n",
      "blend": [
        "SrcAlpha",
        "OneMinusSrcAlpha"
      ],
      "cull": "Off",
      "zTest": "Always",
      "zWrite": "Off"
    }
  ]
}
