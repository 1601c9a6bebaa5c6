#version 450
// The source at the quad's texture coordinate; the pipeline blends it over the target.
layout(set = 0, binding = 0) uniform texture2D fuente;
layout(set = 0, binding = 1) uniform sampler muestreo;
layout(location = 0) in vec2 q;
layout(location = 0) out vec4 color;
void main() {
  color = texture(sampler2D(fuente, muestreo), q);
}
