#version 450
// The source texel under each pixel of the target's rectangle, the source's top-left
// corner at `origen`; the pipeline blends it over what the target holds.
layout(set = 0, binding = 0) uniform sampler2D fuente;
layout(push_constant) uniform Origen {
  ivec2 origen;
} pc;
layout(location = 0) out vec4 color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - pc.origen;
  color = texelFetch(fuente, clamp(p, ivec2(0), textureSize(fuente, 0) - 1), 0);
}
