#version 450
// Copies the source texel under each pixel, unchanged. A target larger than the source
// repeats its last row and column rather than reading outside it.
layout(set = 0, binding = 0) uniform sampler2D fuente;
layout(location = 0) out vec4 color;
void main() {
  ivec2 limite = textureSize(fuente, 0) - 1;
  color = texelFetch(fuente, min(ivec2(gl_FragCoord.xy), limite), 0);
}
