#version 450
// One direction of a separable Gaussian blur: 2r + 1 taps along `direction`, each
// weighted by exp(-i² / 2σ²), normalised by the sum of the weights.
layout(set = 0, binding = 0) uniform texture2D fuente;
layout(set = 0, binding = 1) uniform sampler muestreo;
layout(set = 0, binding = 2, std140) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 _pad;
} p;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  vec2 d = p.direction * p.pixel_size;
  int r = int(p.radius);
  float dos_sigma2 = 2.0 * p.sigma * p.sigma;
  vec4 suma = vec4(0.0);
  float pesos = 0.0;
  for (int i = -r; i <= r; ++i) {
    float w = exp(-float(i * i) / dos_sigma2);
    suma += texture(sampler2D(fuente, muestreo), uv + d * float(i)) * w;
    pesos += w;
  }
  color = suma / pesos;
}
