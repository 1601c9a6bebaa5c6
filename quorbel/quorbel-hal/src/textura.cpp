// Intermediate textures and the copy pipeline that presents them.

#include <fmt/format.h>

#include <span>

#include "cadena.hpp"

namespace quorbel_hal {

namespace {
// SPIR-V compiled from shaders/blit.vert and shaders/blit.frag at build time.
constexpr std::uint32_t BLIT_VERT[] =
#include "blit.vert.inc"
    ;
// Held as 32-bit words, which gives the alignment vkCreateShaderModule needs; being a real array,
// it also converts to a span that knows its own length.
constexpr std::uint32_t BLIT_FRAG[] =
#include "blit.frag.inc"
    ;
}  // namespace

// The sizes are read through interna_ because the parameter has already been moved from. This
// needs a non-null pointer, and interna_ declared before ancho_ and alto_ in the class, since
// members initialise in declaration order.
Textura::Textura(std::unique_ptr<detail::TexturaVk> interna)
    : interna_(std::move(interna)), ancho_(interna_->ancho), alto_(interna_->alto) {}
// Records a size without any Vulkan objects behind it.
Textura::Textura(std::uint32_t ancho, std::uint32_t alto) : ancho_(ancho), alto_(alto) {}
// Defaulted here, where TexturaVk is a complete type, because deleting one through a unique_ptr
// requires that.
Textura::~Textura() = default;

namespace detail {

// Also serves as the cleanup for a half-built texture: crear_intermedia returns early on failure
// and relies on the null checks here to release just what exists. The member d is destroyed after
// this body, so the device outlives the calls below.
TexturaVk::~TexturaVk() {
  if (!d || d->device == VK_NULL_HANDLE) return;
  // Submitted frames may still be using the image, and Vulkan forbids destroying objects in use.
  // No other thread may be submitting to the device's queues during this call.
  vkDeviceWaitIdle(d->device);
  // Users go before what they refer to: the framebuffer holds the view, the view holds the image,
  // and the image is bound to the memory.
  if (marco != VK_NULL_HANDLE) vkDestroyFramebuffer(d->device, marco, nullptr);
  if (vista != VK_NULL_HANDLE) vkDestroyImageView(d->device, vista, nullptr);
  if (imagen != VK_NULL_HANDLE) vkDestroyImage(d->device, imagen, nullptr);
  if (memoria != VK_NULL_HANDLE) vkFreeMemory(d->device, memoria, nullptr);
}

// Records a barrier whose target layout is fixed to GENERAL, for the single mip level and layer
// these images have. Passing UNDEFINED as `anterior` lets the driver discard the contents; to keep
// them, pass the layout the image is really in.
void barrera(VkCommandBuffer cb, VkImage imagen, VkPipelineStageFlags desde, VkAccessFlags acceso_previo,
             VkPipelineStageFlags hacia, VkAccessFlags acceso_siguiente, VkImageLayout anterior) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = acceso_previo;
  b.dstAccessMask = acceso_siguiente;
  b.oldLayout = anterior;
  b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  // Both families ignored means no ownership transfer, just a layout and memory dependency.
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = imagen;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, desde, hacia, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Moves a new image out of UNDEFINED and, unless the use is Entera, clears it to zero. With Entera
// the contents stay undefined, so the caller must write every pixel before anything reads them.
void grabar_primer_borrado(VkCommandBuffer cb, VkImage imagen, Uso uso) {
  // There is no earlier work to wait for and no content to keep, hence top of pipe with no access.
  // That holds just for an image's first use; on a later one it would throw away the contents.
  barrera(cb, imagen, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED);
  if (uso == Uso::Entera) return;
  const VkClearColorValue cero{};
  const VkImageSubresourceRange rango{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // The layout named here has to match the one the barrier above has just set.
  vkCmdClearColorImage(cb, imagen, VK_IMAGE_LAYOUT_GENERAL, &cero, 1, &rango);
}

// Gives a CPU pointer to the whole allocation, or null when the adapter is not a CPU device, the
// memory type is not host visible, or mapping fails. A caller that gets a pointer must unmap the
// memory itself.
void* mapa_si_es_de_cpu(Dispositivo& d, VkDeviceMemory memoria, std::uint32_t tipo) {
  const Adaptador& a = *d.adaptador;
  if (a.info.tipo != DeviceType::Cpu ||
      (a.memoria.memoryTypes[tipo].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
    return nullptr;
  }
  void* mapa = nullptr;
  // A failed map is treated like memory that cannot be mapped: it does not go through ok(), so it
  // reports nothing and the caller simply carries on.
  if (vkMapMemory(d.device, memoria, 0, VK_WHOLE_SIZE, 0, &mapa) != VK_SUCCESS) return nullptr;
  return mapa;
}

// Best effort, with no result to check. The mapping lasts just for this call, so the memory is
// unmapped again on return and can be mapped later.
void poblar_si_es_de_cpu(Dispositivo& d, VkDeviceMemory memoria, VkDeviceSize tamano, std::uint32_t tipo) {
  void* mapa = mapa_si_es_de_cpu(d, memoria, tipo);
  if (mapa == nullptr) return;
  poblar_paginas(mapa, static_cast<std::size_t>(tamano));
  vkUnmapMemory(d.device, memoria);
}

// Performs the start that crear_intermedia put off under EnSuPrimerUso, inside the frame's own
// command buffer. Call it before recording the texture's first use, and outside a render pass,
// where barriers of this kind and image clears are not allowed.
void iniciar_en(FrameVk& f, TexturaVk& t, Uso uso) {
  if (!t.por_iniciar) return;
  grabar_primer_borrado(f.cadena->ranuras[f.ranura].cb, t.imagen, uso);
  // Cleared when the commands are recorded, not when they run, so a second use in the same frame
  // does not wipe what the first one drew.
  t.por_iniciar = false;
  // A raw pointer goes into the list, so the texture must stay alive for as long as the frame may
  // read it.
  f.iniciadas.push_back(&t);
}

// Asks about optimal tiling because crear_intermedia creates its images with that tiling.
bool formato_sirve_de_intermedia(const Adaptador& a, VkFormat formato) {
  VkFormatProperties propiedades{};
  vkGetPhysicalDeviceFormatProperties(a.fisico, formato, &propiedades);
  constexpr VkFormatFeatureFlags necesarias =
      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
      VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
  // Comparing with the full mask demands all five features; a test against zero would accept a
  // format that can be sampled but not blended.
  return (propiedades.optimalTilingFeatures & necesarias) == necesarias;
}

// Builds image, memory, view and first content in that order. `t` owns each handle as soon as it
// exists, so an early return needs no cleanup of its own: ~TexturaVk releases what was made.
std::expected<std::shared_ptr<Textura>, std::string> crear_intermedia(const std::shared_ptr<Dispositivo>& d,
                                                                      std::uint32_t ancho, std::uint32_t alto,
                                                                      Validation validation, VkFormat formato,
                                                                      PrimerBorrado borrado,
                                                                      Poblado poblado) {
  // Opened before the first Vulkan call so that it collects validation messages from the whole
  // creation. Being declared before `t`, it also outlives it on a failed return, so messages
  // raised by that cleanup land in the scope too.
  std::optional<AmbitoErrores> ambito;
  if (validation == Validation::Checked) ambito.emplace();
  auto t = std::make_unique<TexturaVk>();
  t->d = d;
  t->ancho = ancho;
  t->alto = alto;
  t->formato = formato;

  VkImageUsageFlags uso = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  VkFormatProperties propiedades{};
  vkGetPhysicalDeviceFormatProperties(d->adaptador->fisico, formato, &propiedades);
  // Storage use is optional: requesting it for a format without the feature would make the image
  // creation invalid.
  if ((propiedades.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0)
    uso |= VK_IMAGE_USAGE_STORAGE_BIT;

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = formato;
  info.extent = {ancho, alto, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = uso;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(d->device, &info, nullptr, &t->imagen);
  if (!ok(r, d.get(), "vkCreateImage")) {
    // After a failed call the output handle cannot be relied on, and the destructor decides by
    // comparing with null.
    t->imagen = VK_NULL_HANDLE;
    return std::unexpected(fmt::format("vkCreateImage {}x{}: {}", ancho, alto, nombre_resultado(r)));
  }

  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(d->device, t->imagen, &req);
  // No property is required, device-local is just preferred, so a type allowed by the image is
  // still accepted when none of them is device-local.
  const auto tipo = tipo_memoria(*d->adaptador, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!tipo) return std::unexpected(std::string("ningún tipo de memoria sirve para la textura intermedia"));
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *tipo;
  r = vkAllocateMemory(d->device, &alloc, nullptr, &t->memoria);
  if (!ok(r, d.get(), "vkAllocateMemory")) {
    t->memoria = VK_NULL_HANDLE;
    return std::unexpected(fmt::format("vkAllocateMemory {} bytes: {}", req.size, nombre_resultado(r)));
  }
  // Must come before the view is created, since a view needs an image with memory bound to it.
  r = vkBindImageMemory(d->device, t->imagen, t->memoria, 0);
  if (!ok(r, d.get(), "vkBindImageMemory"))
    return std::unexpected("vkBindImageMemory: " + nombre_resultado(r));
  // Kept with the texture because these are the size and type that poblar_si_es_de_cpu takes,
  // should the pages not be populated here.
  t->tamano_memoria = req.size;
  t->tipo_memoria = *tipo;
  if (poblado == Poblado::AlCrearla) poblar_si_es_de_cpu(*d, t->memoria, req.size, *tipo);

  VkImageViewCreateInfo vista{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vista.image = t->imagen;
  vista.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vista.format = formato;
  vista.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  r = vkCreateImageView(d->device, &vista, nullptr, &t->vista);
  if (!ok(r, d.get(), "vkCreateImageView")) {
    t->vista = VK_NULL_HANDLE;
    return std::unexpected("vkCreateImageView: " + nombre_resultado(r));
  }

  // Nothing is submitted in this case: the image stays in UNDEFINED until iniciar_en runs, and
  // must not be used before that.
  if (borrado == PrimerBorrado::EnSuPrimerUso) {
    t->por_iniciar = true;
  } else {
    // Into the general layout it keeps for life, and a defined content.
    const VkImage imagen = t->imagen;
    // Uso::Parcial forces the clear, because nothing is known here about how much the first user
    // will write. The call waits for the GPU, so the texture is ready on return.
    const bool hecho =
        ejecutar_y_esperar(*d, [imagen](VkCommandBuffer cb) { grabar_primer_borrado(cb, imagen, Uso::Parcial); });
    if (!hecho) return std::unexpected(std::string("no se pudo preparar la textura intermedia"));
  }
  // Read last so that it covers the steps above, the immediate first clear included. A captured
  // message rejects the texture even if each call returned VK_SUCCESS.
  if (ambito) {
    if (auto e = ambito->error()) return std::unexpected(*e);
  }
  return std::make_shared<Textura>(std::move(t));
}

// Returns std::unexpected rather than a full expected, so functions with different value types can
// return it directly. The text is the operation, a colon and the result name, as in
// "vkCreateSampler: VK_ERROR_DEVICE_LOST".
std::unexpected<std::string> fallo(const char* op, VkResult r) {
  return std::unexpected(fmt::format("{}: {}", op, nombre_resultado(r)));
}

// Zero initialisation leaves blending off, so the shader's colour replaces the old one. The write
// mask has to be set explicitly, since a zero mask would write no channel.
VkPipelineColorBlendAttachmentState sin_mezcla() {
  VkPipelineColorBlendAttachmentState m{};
  m.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                     VK_COLOR_COMPONENT_A_BIT;
  return m;
}

// Describes a pass with one single-sampled colour attachment whose result is stored. The caller
// owns the returned pass, and must not pair UNDEFINED as `inicial` with a load operation that is
// meant to keep the contents.
std::expected<VkRenderPass, std::string> pase_de_un_color(Dispositivo& d, VkFormat formato,
                                                          VkAttachmentLoadOp carga, VkImageLayout inicial,
                                                          VkImageLayout final, VkImageLayout en_uso,
                                                          const VkSubpassDependency* dep) {
  VkAttachmentDescription color{};
  color.format = formato;
  color.samples = VK_SAMPLE_COUNT_1_BIT;
  color.loadOp = carga;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  color.initialLayout = inicial;
  color.finalLayout = final;
  VkAttachmentReference ref{0, en_uso};
  VkSubpassDescription subpase{};
  subpase.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpase.colorAttachmentCount = 1;
  subpase.pColorAttachments = &ref;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 1;
  info.pAttachments = &color;
  info.subpassCount = 1;
  info.pSubpasses = &subpase;
  // With a null `dep`, Vulkan's implicit external dependencies apply instead.
  info.dependencyCount = dep != nullptr ? 1 : 0;
  info.pDependencies = dep;
  VkRenderPass pase = VK_NULL_HANDLE;
  if (VkResult r = vkCreateRenderPass(d.device, &info, nullptr, &pase); !ok(r, &d, "vkCreateRenderPass")) {
    return fallo("vkCreateRenderPass", r);
  }
  return pase;
}

// Builds a pipeline that reads no vertex buffers, so the vertex shader must derive its positions
// by itself, for instance from the vertex index. `pase` and `pl` remain the caller's; the two
// shader modules live just for this call.
std::expected<VkPipeline, std::string> pipeline_sin_vertices(
    Dispositivo& d, VkRenderPass pase, VkPipelineLayout pl, std::span<const std::uint32_t> vert,
    std::span<const std::uint32_t> frag, const VkPipelineColorBlendAttachmentState& mezcla) {
  VkDevice dev = d.device;
  VkShaderModule modulos[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  // Vulkan wants the code size in bytes, not words: a shader of 300 words gives 1200.
  const std::pair<const std::uint32_t*, std::size_t> codigos[2] = {{vert.data(), vert.size_bytes()},
                                                                   {frag.data(), frag.size_bytes()}};
  for (int i = 0; i < 2; ++i) {
    VkShaderModuleCreateInfo m{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    m.codeSize = codigos[i].second;
    m.pCode = codigos[i].first;
    if (VkResult r = vkCreateShaderModule(dev, &m, nullptr, &modulos[i]);
        !ok(r, &d, "vkCreateShaderModule")) {
      // When the second module fails, the first one exists and has no owner yet; when the first
      // fails, there is nothing to free.
      if (i == 1) vkDestroyShaderModule(dev, modulos[0], nullptr);
      return fallo("vkCreateShaderModule", r);
    }
  }
  VkPipelineShaderStageCreateInfo etapas[2]{};
  for (int i = 0; i < 2; ++i) {
    etapas[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    etapas[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    etapas[i].module = modulos[i];
    etapas[i].pName = "main";
  }
  VkPipelineVertexInputStateCreateInfo entrada{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo ensamblado{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ensamblado.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vista{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are still required although the rectangles themselves are dynamic and left null
  // here.
  vista.viewportCount = 1;
  vista.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo muestras{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  muestras.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo mezclas{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  mezclas.attachmentCount = 1;
  mezclas.pAttachments = &mezcla;
  // Size-independent, so a resize needs no new pipeline; in exchange, viewport and scissor must be
  // set in the command buffer before drawing.
  const VkDynamicState dinamicos[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dinamico{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dinamico.dynamicStateCount = 2;
  dinamico.pDynamicStates = dinamicos;

  VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gp.stageCount = 2;
  gp.pStages = etapas;
  gp.pVertexInputState = &entrada;
  gp.pInputAssemblyState = &ensamblado;
  gp.pViewportState = &vista;
  gp.pRasterizationState = &raster;
  gp.pMultisampleState = &muestras;
  gp.pColorBlendState = &mezclas;
  gp.pDynamicState = &dinamico;
  gp.layout = pl;
  gp.renderPass = pase;
  gp.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult r = vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gp, nullptr, &pipeline);
  // The modules are no longer needed once creation has returned, and freeing them before the check
  // covers both success and failure.
  vkDestroyShaderModule(dev, modulos[0], nullptr);
  vkDestroyShaderModule(dev, modulos[1], nullptr);
  if (!ok(r, &d, "vkCreateGraphicsPipelines")) return fallo("vkCreateGraphicsPipelines", r);
  return pipeline;
}

// Creates the framebuffer on the first call and returns that same one afterwards, whatever `pase`
// is then. Later passes must therefore be compatible with the first, with the same attachment
// format and sample count. The texture owns the result, so callers must not destroy it.
std::expected<VkFramebuffer, std::string> marco_de(TexturaVk& t, VkRenderPass pase) {
  if (t.marco != VK_NULL_HANDLE) return t.marco;
  VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fb.renderPass = pase;
  fb.attachmentCount = 1;
  fb.pAttachments = &t.vista;
  fb.width = t.ancho;
  fb.height = t.alto;
  fb.layers = 1;
  if (VkResult e = vkCreateFramebuffer(t.d->device, &fb, nullptr, &t.marco);
      !ok(e, t.d.get(), "vkCreateFramebuffer")) {
    // Keeps the cache test above honest: a failed attempt leaves null, so the next call tries
    // again.
    t.marco = VK_NULL_HANDLE;
    return fallo("vkCreateFramebuffer", e);
  }
  return t.marco;
}

namespace {

// A layout of one combined image sampler for the fragment stage.
std::expected<VkDescriptorSetLayout, std::string> disposicion_de_una_textura(Dispositivo& d) {
  // The fragment shader has to declare its sampler at this binding, in set 0, as crear_blitter
  // puts this layout first in the pipeline layout.
  VkDescriptorSetLayoutBinding enlace{};
  enlace.binding = 0;
  enlace.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  enlace.descriptorCount = 1;
  enlace.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo disp{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  disp.bindingCount = 1;
  disp.pBindings = &enlace;
  VkDescriptorSetLayout out = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorSetLayout(d.device, &disp, nullptr, &out);
      !ok(r, &d, "vkCreateDescriptorSetLayout")) {
    return std::unexpected("vkCreateDescriptorSetLayout: " + nombre_resultado(r));
  }
  return out;
}

}  // namespace

// Copes with a partly built object, as crear_blitter leaves one when a step fails. Descriptor sets
// taken from the pool are freed along with it.
Blitter::~Blitter() {
  if (!d || d->device == VK_NULL_HANDLE) return;
  vkDeviceWaitIdle(d->device);
  if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(d->device, pool, nullptr);
  if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(d->device, pipeline, nullptr);
  if (pl != VK_NULL_HANDLE) vkDestroyPipelineLayout(d->device, pl, nullptr);
  if (disposicion != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(d->device, disposicion, nullptr);
  if (muestreo != VK_NULL_HANDLE) vkDestroySampler(d->device, muestreo, nullptr);
  if (pase != VK_NULL_HANDLE) vkDestroyRenderPass(d->device, pase, nullptr);
}

// Each object is handed to `b` once created, so a failure midway releases the earlier ones through
// ~Blitter. `formato` must be that of the images being presented, because the render pass and
// pipeline are tied to it.
std::expected<std::unique_ptr<Blitter>, std::string> crear_blitter(const std::shared_ptr<Dispositivo>& d,
                                                                   VkFormat formato) {
  auto b = std::make_unique<Blitter>();
  b->d = d;
  VkDevice dev = d->device;

  // Every pixel is written, so the old contents are never loaded. The layout change
  // waits for the acquisition semaphore's stage.
  VkSubpassDependency dep{};
  dep.srcSubpass = VK_SUBPASS_EXTERNAL;
  dep.dstSubpass = 0;
  // Without this the implicit dependency would start at top of pipe, and the layout change could
  // run before the image is acquired. It works if the submission waits on its acquisition
  // semaphore at this same stage.
  dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.srcAccessMask = 0;
  dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  auto pase =
      pase_de_un_color(*d, formato, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                       VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, &dep);
  if (!pase) return std::unexpected(pase.error());
  b->pase = *pase;

  VkSamplerCreateInfo muestreo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  // Nearest filtering takes one texel per sample, so neighbouring colours are not blended during
  // the copy.
  muestreo.magFilter = VK_FILTER_NEAREST;
  muestreo.minFilter = VK_FILTER_NEAREST;
  muestreo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  muestreo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  muestreo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  if (VkResult r = vkCreateSampler(dev, &muestreo, nullptr, &b->muestreo);
      !ok(r, d.get(), "vkCreateSampler")) {
    b->muestreo = VK_NULL_HANDLE;
    return fallo("vkCreateSampler", r);
  }

  auto disposicion = disposicion_de_una_textura(*d);
  if (!disposicion) return std::unexpected(disposicion.error());
  b->disposicion = *disposicion;
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &b->disposicion;
  if (VkResult r = vkCreatePipelineLayout(dev, &pl, nullptr, &b->pl);
      !ok(r, d.get(), "vkCreatePipelineLayout")) {
    b->pl = VK_NULL_HANDLE;
    return fallo("vkCreatePipelineLayout", r);
  }

  // One set per frame in flight.
  VkDescriptorPoolSize tam{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Tied to the descriptor count in `tam`: two sets of one sampler each use two descriptors. More
  // frames in flight would need both numbers raised. No flag allows freeing sets singly, so they
  // last until the pool is reset or destroyed.
  pool.maxSets = 2;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &tam;
  if (VkResult r = vkCreateDescriptorPool(dev, &pool, nullptr, &b->pool);
      !ok(r, d.get(), "vkCreateDescriptorPool")) {
    b->pool = VK_NULL_HANDLE;
    return fallo("vkCreateDescriptorPool", r);
  }

  // The temporary from sin_mezcla lives until this statement ends, which is long enough because
  // the pipeline keeps no pointer to it.
  auto pipeline = pipeline_sin_vertices(*d, b->pase, b->pl, BLIT_VERT, BLIT_FRAG, sin_mezcla());
  if (!pipeline) return std::unexpected(pipeline.error());
  b->pipeline = *pipeline;
  return b;
}

}  // namespace detail
}  // namespace quorbel_hal
