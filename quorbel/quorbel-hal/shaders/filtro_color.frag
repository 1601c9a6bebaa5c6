#version 450
// A colour matrix on the stored values: each output channel is its row's dot product
// with the texel plus its offset, clamped to [0, 1].
layout(set = 0, binding = 0) uniform texture2D fuente;
layout(set = 0, binding = 1) uniform sampler muestreo;
layout(set = 0, binding = 2, std140) uniform ColorParams {
  vec4 r;
  vec4 g;
  vec4 b;
  vec4 a;
  vec4 bias;
} m;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  vec4 c = texture(sampler2D(fuente, muestreo), uv);
  color = clamp(vec4(dot(m.r, c), dot(m.g, c), dot(m.b, c), dot(m.a, c)) + m.bias, 0.0, 1.0);
}
