{ "name": "UIGray", "source": "// grey out a UI graphic: luminance of the sampled colour\nvec4 shade(vec4 c) { float l = dot(c.rgb, vec3(0.299, 0.587, 0.114)); return vec4(l, l, l, c.a); }\n" }
