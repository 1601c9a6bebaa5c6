// The compositing passes: backdrop blur, colour matrix and the textured quad.
//
// Sections: pipelines · per-call resources · recording a pass · blur · colour filter
// · overlay.

#include "quorbel_hal/compositores.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cadena.hpp"
#include "env/env.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_hal {

namespace {
// SPIR-V compiled from shaders/ at build time.
constexpr std::uint32_t PANTALLA_VERT[] =
#include "pantalla.vert.inc"
    ;
// The included file supplies the whole initialiser. The code is kept as 32-bit words, the unit and
// alignment Vulkan expects for SPIR-V.
constexpr std::uint32_t DESENFOQUE_FRAG[] =
#include "desenfoque.frag.inc"
    ;
constexpr std::uint32_t FILTRO_COLOR_FRAG[] =
#include "filtro_color.frag.inc"
    ;
constexpr std::uint32_t OVERLAY_VERT[] =
#include "overlay.vert.inc"
    ;
constexpr std::uint32_t OVERLAY_FRAG[] =
#include "overlay.frag.inc"
    ;

using detail::fallo;
using detail::sin_mezcla;

// Uniform blocks of one call share a buffer, each at its own aligned offset.
constexpr VkDeviceSize PASO_UNIFORME = 256;
}  // namespace

// ---- pipelines ---------------------------------------------------------------------

namespace detail {

// One compositing pipeline: its shaders and blending, and the Vulkan objects made
// from them on first use (start-up compiles no pipeline the first frame does not
// draw with), one render pass and pipeline per target format (RGBA8 textures, and
// a window's main intermediate in BGRA8).
struct PipelineVk {
  // A render pass is tied to its attachment's format and a pipeline to its render pass, hence a
  // pair per format. The pass can exist without the pipeline if making the latter failed, and the
  // next attempt reuses it.
  struct Variante {
    VkRenderPass pase = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
  };
  // Shared ownership keeps the device alive until the destructor has released the objects made
  // from it.
  std::shared_ptr<Dispositivo> d;
  // A view, not a copy: the words must outlive the pipeline, as the constant arrays above do.
  std::span<const std::uint32_t> vert;
  std::span<const std::uint32_t> frag;
  VkFilter filtro = VK_FILTER_NEAREST;
  // The shader stage that reads the uniform block at binding 2. The filters read it in the
  // fragment shader and the overlay in the vertex shader.
  VkShaderStageFlags etapa_uniforme = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkPipelineColorBlendAttachmentState mezcla{};

  // Null until preparar_base makes them. Both variants share the layouts and the sampler.
  VkDescriptorSetLayout disposicion = VK_NULL_HANDLE;
  VkPipelineLayout pl = VK_NULL_HANDLE;
  VkSampler muestreo = VK_NULL_HANDLE;
  Variante rgba;
  Variante bgra;
  // Frames in flight may still draw with it.
  ~PipelineVk() {
    if (!d || d->device == VK_NULL_HANDLE) return;
    VkDevice dev = d->device;
    vkDeviceWaitIdle(dev);
    // The list copies the two variants, which is harmless because they are plain handles with no
    // destructor of their own.
    for (const Variante& v : {rgba, bgra}) {
      if (v.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(dev, v.pipeline, nullptr);
      if (v.pase != VK_NULL_HANDLE) vkDestroyRenderPass(dev, v.pase, nullptr);
    }
    if (pl != VK_NULL_HANDLE) vkDestroyPipelineLayout(dev, pl, nullptr);
    if (disposicion != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(dev, disposicion, nullptr);
    if (muestreo != VK_NULL_HANDLE) vkDestroySampler(dev, muestreo, nullptr);
  }
};

}  // namespace detail

namespace {

using detail::PipelineVk;

// What tells one compositor's pipeline from another's. The create functions fill it by position,
// so the order of the fields matters.
struct Receta {
  std::span<const std::uint32_t> vert;
  std::span<const std::uint32_t> frag;
  VkFilter filtro = VK_FILTER_NEAREST;
  VkShaderStageFlags etapa_uniforme = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkPipelineColorBlendAttachmentState mezcla{};
};

// Only copies the recipe and makes no Vulkan call, so it has no failure to report. Errors in
// building the objects appear at the first draw.
std::unique_ptr<PipelineVk> crear_pipeline(const Hal& hal, const Receta& receta) {
  auto p = std::make_unique<PipelineVk>();
  p->d = hal.device();
  p->vert = receta.vert;
  p->frag = receta.frag;
  p->filtro = receta.filtro;
  p->etapa_uniforme = receta.etapa_uniforme;
  p->mezcla = receta.mezcla;
  return p;
}

// The sampler and layouts, made once. Group 0: the source texture at 0, its sampler
// at 1, the uniforms at 2.
std::expected<void, std::string> preparar_base(PipelineVk& p) {
  // The pipeline layout is made last, so its presence means that the sampler and the set layout
  // exist too. After a failure midway, the next call keeps what was made and resumes at the
  // missing object.
  if (p.pl != VK_NULL_HANDLE) return {};
  detail::Dispositivo& d = *p.d;
  VkDevice dev = d.device;
  if (p.muestreo == VK_NULL_HANDLE) {
    VkSamplerCreateInfo muestreo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    muestreo.magFilter = p.filtro;
    muestreo.minFilter = p.filtro;
    muestreo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Samples beyond the border repeat the edge pixel, so a blur near the edge does not pull in
    // colour from the opposite side.
    muestreo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    muestreo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    muestreo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    muestreo.minLod = 0.0f;
    muestreo.maxLod = 32.0f;
    if (VkResult r = vkCreateSampler(dev, &muestreo, nullptr, &p.muestreo);
        !detail::ok(r, &d, "vkCreateSampler")) {
      // A failed create call leaves the handle's value unspecified. It is nulled so that neither a
      // retry nor the destructor takes it for an object.
      p.muestreo = VK_NULL_HANDLE;
      return fallo("vkCreateSampler", r);
    }
  }
  if (p.disposicion == VK_NULL_HANDLE) {
    // Texture and sampler are separate bindings. The numbers 0, 1 and 2 must agree with the
    // shaders and with the writes in preparar_llamada, which uses its loop index as the binding.
    const VkDescriptorSetLayoutBinding enlaces[3] = {
        {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, p.etapa_uniforme, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo disp{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    disp.bindingCount = 3;
    disp.pBindings = enlaces;
    if (VkResult r = vkCreateDescriptorSetLayout(dev, &disp, nullptr, &p.disposicion);
        !detail::ok(r, &d, "vkCreateDescriptorSetLayout")) {
      p.disposicion = VK_NULL_HANDLE;
      return fallo("vkCreateDescriptorSetLayout", r);
    }
  }
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &p.disposicion;
  if (VkResult r = vkCreatePipelineLayout(dev, &pl, nullptr, &p.pl); !detail::ok(r, &d, "vkCreatePipelineLayout")) {
    p.pl = VK_NULL_HANDLE;
    return fallo("vkCreatePipelineLayout", r);
  }
  return {};
}

// The render pass and pipeline that draw into a target of `formato`, made on first
// use. The target keeps what it holds and stays in the general layout.
std::expected<PipelineVk::Variante, std::string> variante_para(PipelineVk& p, VkFormat formato) {
  if (auto e = preparar_base(p); !e) return std::unexpected(e.error());
  // B8G8R8A8 has a variant of its own and other formats fall to rgba, whose render pass is made
  // for the first such format drawn. Targets therefore need to keep to the two formats.
  PipelineVk::Variante& v = formato == VK_FORMAT_B8G8R8A8_UNORM ? p.bgra : p.rgba;
  // Returned by value: the caller gets copies of the handles, which PipelineVk goes on owning.
  if (v.pipeline != VK_NULL_HANDLE) return v;
  detail::Dispositivo& d = *p.d;
  if (v.pase == VK_NULL_HANDLE) {
    // Loading the target's content matters because a pass draws within a clip rectangle or blends
    // over what is there. Clearing or discarding would lose those pixels.
    auto pase = detail::pase_de_un_color(d, formato, VK_ATTACHMENT_LOAD_OP_LOAD, VK_IMAGE_LAYOUT_GENERAL,
                                         VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, nullptr);
    if (!pase) return std::unexpected(pase.error());
    v.pase = *pase;
  }
  auto pipeline = detail::pipeline_sin_vertices(d, v.pase, p.pl, p.vert, p.frag, p.mezcla);
  if (!pipeline) return std::unexpected(pipeline.error());
  v.pipeline = *pipeline;
  return v;
}

// ---- per-call resources ----------------------------------------------------------------

// The uniforms and descriptor sets of one call, released with the frame's slot.
struct Llamada {
  VkDescriptorPool pool = VK_NULL_HANDLE;
  detail::Staging uniformes;
};

// Hands the call's objects to the slot, which destroys them once the frame has run.
void al_terminar(detail::Ranura& r, const std::shared_ptr<detail::Dispositivo>& d, const Llamada& l) {
  // The closure holds the device by shared pointer, so it is still there when the slot runs it.
  // Destroying the pool also frees the descriptor sets allocated from it.
  r.al_terminar.push_back([d, pool = l.pool, uniformes = l.uniformes]() mutable {
    // The pool is null when preparar_llamada failed before making it.
    if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(d->device, pool, nullptr);
    detail::destruir_staging(d->device, uniformes);
  });
}

// `bloques` uniform blocks of `tamano` bytes each, at multiples of PASO_UNIFORME, and
// one descriptor set per block over its source view.
struct Conjuntos {
  // Two is the most a call uses, one per pass of a filter. The array of layouts in
  // preparar_llamada has the same bound, so bloques may not hold more than two.
  VkDescriptorSet sets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
};
// Expects one source view per block, and blocks of at most PASO_UNIFORME bytes, since a longer one
// would run into the next.
std::expected<Conjuntos, std::string> preparar_llamada(PipelineVk& p, detail::Ranura& ranura,
                                                       std::span<const void* const> bloques,
                                                       VkDeviceSize tamano,
                                                       std::span<const VkImageView> fuentes) {
  if (auto e = preparar_base(p); !e) return std::unexpected(e.error());
  detail::Dispositivo& d = *p.d;
  VkDevice dev = d.device;
  const auto n = static_cast<std::uint32_t>(bloques.size());
  // Declared before the guard below, so it is destroyed after it. The guard refers to it and
  // reads, on leaving the function, the handles filled in by then.
  Llamada l;
  // Whatever is made is released with the slot, also when a later step fails.
  struct Entrega {
    detail::Ranura& r;
    const std::shared_ptr<detail::Dispositivo>& d;
    Llamada& l;
    ~Entrega() { al_terminar(r, d, l); }
  } entrega{ranura, p.d, l};

  // Two 80-byte blocks take 512 bytes and lie at offsets 0 and 256. Vulkan lets no device demand a
  // uniform offset alignment above 256, so this step suits any of them.
  auto buffer = detail::crear_staging(d, PASO_UNIFORME * n,
                                      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!buffer) return std::unexpected(buffer.error());
  l.uniformes = *buffer;
  for (std::uint32_t i = 0; i < n; ++i)
    std::memcpy(static_cast<std::uint8_t*>(l.uniformes.mapa) + PASO_UNIFORME * i, bloques[i], tamano);

  // Each set holds one descriptor of each type, so n of each is exactly enough for n sets.
  const VkDescriptorPoolSize tamanos[3] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, n},
                                           {VK_DESCRIPTOR_TYPE_SAMPLER, n},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, n}};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = n;
  pool.poolSizeCount = 3;
  pool.pPoolSizes = tamanos;
  if (VkResult e = vkCreateDescriptorPool(dev, &pool, nullptr, &l.pool);
      !detail::ok(e, &d, "vkCreateDescriptorPool")) {
    l.pool = VK_NULL_HANDLE;
    return fallo("vkCreateDescriptorPool", e);
  }
  Conjuntos c;
  // Vulkan wants one layout per set to allocate, even when they are all the same.
  const VkDescriptorSetLayout disps[2] = {p.disposicion, p.disposicion};
  VkDescriptorSetAllocateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  set.descriptorPool = l.pool;
  set.descriptorSetCount = n;
  set.pSetLayouts = disps;
  if (VkResult e = vkAllocateDescriptorSets(dev, &set, c.sets);
      !detail::ok(e, &d, "vkAllocateDescriptorSets")) {
    return fallo("vkAllocateDescriptorSets", e);
  }
  // Set i joins block i with source view i. The info structs live for one iteration, which
  // suffices because vkUpdateDescriptorSets reads them before it returns.
  for (std::uint32_t i = 0; i < n; ++i) {
    // This layout must be the one the image is in when the draw runs. The compositors keep their
    // images in the general layout, so no transition is needed between reading and drawing.
    const VkDescriptorImageInfo imagen{VK_NULL_HANDLE, fuentes[i], VK_IMAGE_LAYOUT_GENERAL};
    const VkDescriptorImageInfo muestreo{p.muestreo, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorBufferInfo uniformes{l.uniformes.buffer, PASO_UNIFORME * i, tamano};
    VkWriteDescriptorSet w[3]{};
    for (std::uint32_t k = 0; k < 3; ++k) {
      w[k].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      w[k].dstSet = c.sets[i];
      w[k].dstBinding = k;
      w[k].descriptorCount = 1;
    }
    w[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w[0].pImageInfo = &imagen;
    w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    w[1].pImageInfo = &muestreo;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w[2].pBufferInfo = &uniformes;
    vkUpdateDescriptorSets(dev, 3, w, 0, nullptr);
  }
  return c;
}

// ---- recording a pass --------------------------------------------------------------

// One draw from `fuente` into `destino` restricted to `recorte`, loading and storing
// the target; the viewport is the whole target.
std::expected<void, std::string> grabar_pase(VkCommandBuffer cb, PipelineVk& p,
                                             const detail::TexturaVk& fuente, detail::TexturaVk& destino,
                                             VkRect2D recorte, VkDescriptorSet set, std::uint32_t vertices) {
  // The steps that can fail come first, so an error returns before this pass has put anything in
  // the command buffer.
  auto variante = variante_para(p, destino.formato);
  if (!variante) return std::unexpected(variante.error());
  // The framebuffer is requested for this variant's render pass, as the two have to be compatible.
  auto marco = detail::marco_de(destino, variante->pase);
  if (!marco) return std::unexpected(marco.error());
  // Waits for earlier writes to the source. In the second pass of a filter this is what makes the
  // scratch pixels of the first one visible to the shader. Both barriers stand before the render
  // pass begins.
  detail::barrera(cb, fuente.imagen, detail::ETAPAS_ESCRITURA, detail::ACCESOS,
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT,
                  VK_ACCESS_SHADER_READ_BIT);
  // Read access is needed besides write: loading the attachment and blending both read the target.
  detail::barrera(cb, destino.imagen, detail::ETAPAS_ESCRITURA, detail::ACCESOS,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  VkRenderPassBeginInfo pase{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pase.renderPass = variante->pase;
  pase.framebuffer = *marco;
  pase.renderArea = recorte;
  vkCmdBeginRenderPass(cb, &pase, VK_SUBPASS_CONTENTS_INLINE);
  // The viewport spans the whole target and the scissor alone restricts the draw. Positions
  // therefore map to the same pixels whatever the clip, and a smaller region does not squeeze the
  // picture.
  const VkViewport vista{0, 0, static_cast<float>(destino.ancho), static_cast<float>(destino.alto), 0, 1};
  vkCmdSetViewport(cb, 0, 1, &vista);
  // Drawing must stay inside the render area, so the scissor is the same rectangle.
  vkCmdSetScissor(cb, 0, 1, &recorte);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, variante->pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.pl, 0, 1, &set, 0, nullptr);
  // There is no vertex buffer: the vertex shader works from the vertex index alone, plus the
  // uniforms in the overlay's case. The filters pass 3 vertices and the overlay 6.
  vkCmdDraw(cb, vertices, 1, 0, 0);
  vkCmdEndRenderPass(cb);
  return {};
}

// Corners to offset and size: (10, 20)–(110, 70) gives offset (10, 20) and extent 100 × 50. The
// subtraction is unsigned and would wrap if a corner were out of order, so callers discard empty
// regions first.
VkRect2D recorte_de(const RegionPx& r) {
  return {{static_cast<std::int32_t>(r.x0), static_cast<std::int32_t>(r.y0)}, {r.x1 - r.x0, r.y1 - r.y0}};
}

// Frames and textures without a GPU record nothing; neither does an inert compositor.
bool graba(const PipelineVk* p, const Frame& frame, const Textura& target) {
  return p != nullptr && frame.tiene_gpu() && !target.sin_gpu();
}

// The scratch texture, made anew when missing or of another size. The old one may be
// used by work recorded into this frame: the slot keeps it until that has run.
std::expected<void, std::string> asegurar_scratch(std::shared_ptr<Textura>& scratch, detail::FrameVk& f,
                                                  std::uint32_t w, std::uint32_t h) {
  // The same size reuses the texture with its old pixels, so a pass may read only what was written
  // in its own call.
  if (scratch && scratch->ancho() == w && scratch->alto() == h) return {};
  // The new texture is made before the old one is retired, so a failure leaves scratch as it was.
  auto nueva = detail::crear_intermedia(f.cadena->d, w, h, detail::Validation::Checked);
  if (!nueva) return std::unexpected(nueva.error());
  // The closure does nothing when run: it exists to own the old texture, which is let go when the
  // slot drops the closure.
  if (scratch) f.cadena->ranuras[f.ranura].al_terminar.push_back([viejo = std::move(scratch)] {});
  scratch = std::move(*nueva);
  return {};
}

// A filter in two passes: `fuera` (target → scratch), then `vuelta` (scratch →
// target) restricted to `region`. The first pass covers `region_ida`.
std::expected<void, std::string> ida_y_vuelta(PipelineVk& p, std::shared_ptr<Textura>& scratch, Frame& frame,
                                              const Textura& target, std::uint32_t w, std::uint32_t h,
                                              const RegionPx& region_ida, const RegionPx& region,
                                              const void* ida, const void* vuelta, VkDeviceSize tamano) {
  detail::FrameVk& f = frame.interno();
  // Must come before the views are gathered, because it may replace the scratch texture and its
  // view with it.
  if (auto e = asegurar_scratch(scratch, f, w, h); !e) return e;
  detail::Ranura& ranura = f.cadena->ranuras[f.ranura];
  const void* const bloques[2] = {ida, vuelta};
  // Set 0 reads the target and set 1 the scratch. The detour is needed because a texture cannot be
  // sampled while the same pass draws into it.
  const VkImageView fuentes[2] = {target.interna().vista, scratch->interna().vista};
  auto sets = preparar_llamada(p, ranura, bloques, tamano, fuentes);
  if (!sets) return std::unexpected(sets.error());
  detail::iniciar_en(f, target.interna(), detail::Uso::Parcial);
  if (auto e = grabar_pase(ranura.cb, p, target.interna(), scratch->interna(), recorte_de(region_ida),
                           sets->sets[0], 3);
      !e) {
    return e;
  }
  return grabar_pase(ranura.cb, p, scratch->interna(), target.interna(), recorte_de(region), sets->sets[1],
                     3);
}

// Truncated towards zero, saturating; NaN counts as 0.
std::uint32_t a_entero(float v) {
  // Written as a negated comparison because NaN fails v > 0 and so lands here with the negatives.
  if (!(v > 0.0f)) return 0;
  // 4294967296 is 2^32, the first value that does not fit. Converting it directly would be
  // undefined behaviour.
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Clips a rectangle to the texture and truncates each edge. With a width of 100, x = -5 and a
// rectangle 20 wide give columns 0 to 15, and x = 10.5 with 20.25 gives 10 to 30. The start is not
// limited to the width: x = 150 gives x0 = 150 and x1 = 100, so callers test the result with
// vacia() before using it.
RegionPx region_px(RectPx rect, std::uint32_t width, std::uint32_t height) {
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  return {a_entero(std::max(rect.x, 0.0f)), a_entero(std::max(rect.y, 0.0f)),
          a_entero(std::max(std::min(rect.x + rect.width, W), 0.0f)),
          a_entero(std::max(std::min(rect.y + rect.height, H), 0.0f))};
}

// Three sigmas hold nearly all of a Gaussian's weight. Sigma 2.5 gives ceil(7.5) = 8, and sigma 20
// would give 60 but is capped at 32, which limits the samples per pixel.
float radio_desenfoque(float sigma) {
  return std::min(std::ceil(3.0f * sigma), 32.0f);
}

// ---- blur --------------------------------------------------------------------------

namespace {
// The shader's BlurParams, std140.
struct BlurParams {
  float direction[2];
  float pixel_size[2];
  float sigma;
  float radius;
  float pad[2];
};
// The fields take 8 + 8 + 4 + 4 bytes and the padding completes 32, as std140 rounds a block to
// 16. The assertion catches a change of size, not one of order.
static_assert(sizeof(BlurParams) == 32);
}  // namespace

std::expected<BlurCompositor, std::string> BlurCompositor::create(const Hal& hal) {
  BlurCompositor c;
  // Without a GPU the pipeline stays null. The compositor is still usable: graba then answers
  // false and blur records nothing.
  if (hal.vacio()) return c;
  c.pipeline_ =
      crear_pipeline(hal, {PANTALLA_VERT, DESENFOQUE_FRAG, VK_FILTER_LINEAR, VK_SHADER_STAGE_FRAGMENT_BIT, sin_mezcla()});
  return c;
}
// Defaulted here and not in the class, since destroying the owned pipeline requires PipelineVk to
// be a complete type, as it is in this file.
BlurCompositor::BlurCompositor(BlurCompositor&&) noexcept = default;
BlurCompositor& BlurCompositor::operator=(BlurCompositor&&) noexcept = default;
BlurCompositor::~BlurCompositor() = default;

std::expected<bool, std::string> BlurCompositor::blur(Frame& frame, const Textura& target,
                                                      std::uint32_t width, std::uint32_t height, RectPx rect,
                                                      float sigma) {
  // False means there is nothing to blur. The negated comparison also turns away a NaN sigma.
  if (width == 0 || height == 0 || !(sigma > 0.0f)) return false;
  const RegionPx region = region_px(rect, width, height);
  if (region.vacia()) return false;
  // True although nothing is recorded: the request was valid, and the result does not depend on
  // whether there is a GPU.
  if (!graba(pipeline_.get(), frame, target)) return true;
  const float radius = radio_desenfoque(sigma);
  // The vertical pass reads up to the radius above and below the rectangle: the
  // horizontal pass writes those rows too, so none is left from an earlier call.
  const auto r = static_cast<std::uint32_t>(radius);
  // Only the rows grow. The vertical pass stays in its own column, so it needs no extra columns in
  // the scratch, and the horizontal pass takes its side neighbours from the target itself.
  RegionPx ida = region;
  // Compared before subtracting, because unsigned numbers would wrap. With r = 8, a region from
  // row 5 starts at 0 and one from row 50 starts at 42.
  ida.y0 = region.y0 > r ? region.y0 - r : 0;
  // The sum is made in 64 bits so that it cannot wrap, then limited to the texture: for a height
  // of 600, an end at row 595 plus 8 gives 600.
  ida.y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{region.y1} + r, height));
  // The size of one pixel in texture coordinates, which turns the shader's pixel offsets into
  // sampling positions. It holds when width and height are the target's own size, which is also
  // the size the scratch gets.
  const float px = 1.0f / static_cast<float>(width), py = 1.0f / static_cast<float>(height);
  // The two passes share the shader and differ in direction: along x towards the scratch, then
  // along y back to the target.
  const BlurParams h{{1, 0}, {px, py}, sigma, radius, {0, 0}};
  const BlurParams v{{0, 1}, {px, py}, sigma, radius, {0, 0}};
  if (auto e =
          ida_y_vuelta(*pipeline_, scratch_, frame, target, width, height, ida, region, &h, &v, sizeof h);
      !e) {
    return std::unexpected(e.error());
  }
  return true;
}

// ---- colour filter -----------------------------------------------------------------

namespace {
// The shader's ColorParams, std140: four coefficient rows, then the offsets.
struct ColorParams {
  // Four floats a row match the 16-byte stride std140 gives array elements and matrix columns, so
  // the rows need no padding.
  float filas[4][4];
  float bias[4];
};
static_assert(sizeof(ColorParams) == 80);

ColorParams params_de(const MatrizColor& m) {
  ColorParams p{};
  for (int k = 0; k < 4; ++k) {
    // The source matrix has 4 rows of 5, the fifth number being the offset. Row 1 takes its
    // coefficients from m[5] to m[8] and its offset from m[9].
    for (int c = 0; c < 4; ++c) p.filas[k][c] = m[static_cast<std::size_t>(5 * k + c)];
    p.bias[k] = m[static_cast<std::size_t>(5 * k + 4)];
  }
  return p;
}

// The ones sit at indices 0, 6, 12 and 18, the diagonal of the 4 × 5 matrix, so each channel
// passes through unchanged.
constexpr MatrizColor IDENTIDAD{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
}  // namespace

std::expected<ColorFilterCompositor, std::string> ColorFilterCompositor::create(const Hal& hal) {
  ColorFilterCompositor c;
  if (hal.vacio()) return c;
  // Nearest filtering, as each output pixel comes from the one at the same place. Without
  // blending, the result replaces the target's pixels, alpha included.
  c.pipeline_ = crear_pipeline(
      hal, {PANTALLA_VERT, FILTRO_COLOR_FRAG, VK_FILTER_NEAREST, VK_SHADER_STAGE_FRAGMENT_BIT, sin_mezcla()});
  return c;
}
ColorFilterCompositor::ColorFilterCompositor(ColorFilterCompositor&&) noexcept = default;
ColorFilterCompositor& ColorFilterCompositor::operator=(ColorFilterCompositor&&) noexcept = default;
ColorFilterCompositor::~ColorFilterCompositor() = default;

std::expected<bool, std::string> ColorFilterCompositor::apply(Frame& frame, const Textura& target,
                                                              std::uint32_t width, std::uint32_t height,
                                                              RectPx rect, const MatrizColor& matrix) {
  if (width == 0 || height == 0) return false;
  const RegionPx region = region_px(rect, width, height);
  if (region.vacia()) return false;
  if (!graba(pipeline_.get(), frame, target)) return true;
  const ColorParams aplicar = params_de(matrix);
  // The way back uses the same shader with the identity, which makes it a plain copy and saves a
  // second pipeline. The matrix must act in one pass only, or it would be applied twice.
  const ColorParams copiar = params_de(IDENTIDAD);
  // Both passes cover the same region: no pixel depends on its neighbours, so there is no margin
  // as in the blur.
  if (auto e = ida_y_vuelta(*pipeline_, scratch_, frame, target, width, height, region, region, &aplicar,
                            &copiar, sizeof aplicar);
      !e) {
    return std::unexpected(e.error());
  }
  return true;
}

// ---- overlay -----------------------------------------------------------------------

bool mezcla_recta() {
  const auto v = env::get("QUORBEL_OVERLAY_BLEND");
  return v && unicode::ascii_iequals(unicode::trim_white_space(*v), "straight");
}

std::expected<OverlayCompositor, std::string> OverlayCompositor::create(const Hal& hal) {
  OverlayCompositor c;
  // Read once, here, so a later change of the variable does not affect a compositor already made.
  // It comes before the early return so that one without a GPU has the flag too.
  c.recta_ = mezcla_recta();
  if (hal.vacio()) return c;
  VkPipelineColorBlendAttachmentState m = sin_mezcla();
  m.blendEnable = VK_TRUE;
  // Straight colour has yet to be multiplied by its alpha, and premultiplied colour already is.
  // Colour 0.8 at alpha 0.5 over 0.2 gives 0.8 * 0.5 + 0.2 * 0.5 = 0.5, and stored premultiplied
  // as 0.4 it gives 0.4 + 0.1, the same.
  m.srcColorBlendFactor = c.recta_ ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
  m.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  m.colorBlendOp = VK_BLEND_OP_ADD;
  // Alpha is not multiplied by itself in either mode: the result is a + b * (1 - a), so an opaque
  // target stays opaque.
  m.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  m.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  m.alphaBlendOp = VK_BLEND_OP_ADD;
  c.pipeline_ = crear_pipeline(hal, {OVERLAY_VERT, OVERLAY_FRAG, VK_FILTER_NEAREST, VK_SHADER_STAGE_VERTEX_BIT, m});
  return c;
}
OverlayCompositor::OverlayCompositor(OverlayCompositor&&) noexcept = default;
OverlayCompositor& OverlayCompositor::operator=(OverlayCompositor&&) noexcept = default;
OverlayCompositor::~OverlayCompositor() = default;

std::expected<void, std::string> OverlayCompositor::composite_ndc(Frame& frame, const Textura& target,
                                                                  const Textura& source, float x0, float y0,
                                                                  float x1, float y1) {
  // Compared by address and rejected even without a GPU, so the mistake shows on any machine. A
  // texture cannot be both sampled and drawn into within one pass.
  if (&target == &source) return std::unexpected(std::string("la fuente del overlay es su propio destino"));
  if (!graba(pipeline_.get(), frame, target) || source.sin_gpu()) return {};
  detail::FrameVk& f = frame.interno();
  detail::Ranura& ranura = f.cadena->ranuras[f.ranura];
  // A local is enough: preparar_llamada copies the 16 bytes into the slot's buffer before it
  // returns.
  const float esquinas[4] = {x0, y0, x1, y1};
  const void* const bloques[1] = {esquinas};
  const VkImageView fuentes[1] = {source.interna().vista};
  auto sets = preparar_llamada(*pipeline_, ranura, bloques, sizeof esquinas, fuentes);
  if (!sets) return std::unexpected(sets.error());
  // The clip is the whole target, since the quad's corners alone bound what is drawn.
  const VkRect2D todo{{0, 0}, {target.ancho(), target.alto()}};
  // Both textures are prepared before the pass is recorded, as the source is read and the target's
  // old pixels show through the blend.
  detail::iniciar_en(f, source.interna(), detail::Uso::Parcial);
  detail::iniciar_en(f, target.interna(), detail::Uso::Parcial);
  return grabar_pase(ranura.cb, *pipeline_, source.interna(), target.interna(), todo, sets->sets[0], 6);
}

std::expected<void, std::string> OverlayCompositor::composite_rect(Frame& frame, const Textura& target,
                                                                   const Textura& source, RectPx rect,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height) {
  // At least 1, so that a zero size does not divide by zero.
  const float W = static_cast<float>(std::max(width, 1u)), H = static_cast<float>(std::max(height, 1u));
  // Pixels to the -1 to 1 range, with y turned over: the top row is 1 and the bottom -1. On 200 ×
  // 100, a rectangle at (50, 25) of 100 × 50 gives (-0.5, 0.5) and (0.5, -0.5).
  return composite_ndc(frame, target, source, 2.0f * rect.x / W - 1.0f, 1.0f - 2.0f * rect.y / H,
                       2.0f * (rect.x + rect.width) / W - 1.0f, 1.0f - 2.0f * (rect.y + rect.height) / H);
}

std::expected<void, std::string> OverlayCompositor::composite(Frame& frame, const Textura& target,
                                                              const Textura& source) {
  // The corners of the full range, top left and bottom right, so the source is stretched over the
  // whole target whatever its size.
  return composite_ndc(frame, target, source, -1.0f, 1.0f, 1.0f, -1.0f);
}

}  // namespace quorbel_hal
