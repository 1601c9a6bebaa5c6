#version 450
// Two triangles over the quad (x0, y0)–(x1, y1), corners in normalised device
// coordinates with y upwards and (x0, y0) the upper left; the source's upper left
// corner lands there.
layout(set = 0, binding = 2, std140) uniform Uniforms {
  vec4 dst;
} u;
layout(location = 0) out vec2 q;
void main() {
  const vec2 esquinas[6] =
      vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
  q = esquinas[gl_VertexIndex];
  vec2 p = vec2(u.dst.x + (u.dst.z - u.dst.x) * q.x, u.dst.y + (u.dst.w - u.dst.y) * q.y);
  // Vulkan's clip space has y downwards.
  gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
