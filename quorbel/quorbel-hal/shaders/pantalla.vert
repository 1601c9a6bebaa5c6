#version 450
// One triangle that covers the whole target, with the texture coordinate of each
// pixel: (0, 0) at the target's upper left corner, v growing downwards.
layout(location = 0) out vec2 uv;
void main() {
  const vec2 esquinas[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = esquinas[gl_VertexIndex];
  gl_Position = vec4(p, 0.0, 1.0);
  // Vulkan's clip space has y downwards, so y = -1 is the top row.
  uv = vec2((p.x + 1.0) * 0.5, (p.y + 1.0) * 0.5);
}
