// The atlas's GPU objects on Vulkan.

#include "quorbel_hal/atlas.hpp"

#include <fmt/format.h>

#include <cstring>
#include <utility>

#include "cadena.hpp"
#include "quorbel_hal/aviso.hpp"
#include "vk.hpp"

namespace quorbel_hal {

namespace ga = quorbel_raster::gpu_atlas;

namespace {

// One R8 image with the memory bound to it, as plain handles with no destructor: copies are free
// to make, and `Impl` destroys the pair at the end. The size kept here is the one the image was
// really created with, and uploads and read-backs are bounded by it.
struct TexturaAtlas {
  VkImage imagen = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// A host-visible buffer for one transfer, destroyed with it.
struct Intermedio {
  VkDevice device = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  void* mapa = nullptr;
  Intermedio() = default;
  // Empties the source's handles so that its destructor releases nothing; without the exchange
  // both objects would destroy the same buffer.
  Intermedio(Intermedio&& o) noexcept
      : device(o.device),
        buffer(std::exchange(o.buffer, VK_NULL_HANDLE)),
        memoria(std::exchange(o.memoria, VK_NULL_HANDLE)),
        mapa(std::exchange(o.mapa, nullptr)) {}
  Intermedio& operator=(Intermedio&&) = delete;
  ~Intermedio() {
    if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer, nullptr);
    if (memoria != VK_NULL_HANDLE) vkFreeMemory(device, memoria, nullptr);
  }
};

}  // namespace

// Holds the objects behind the ids handed to the atlas. Texture and view ids are positions in
// these two vectors plus one, which leaves 0 for failure, so entries are only ever appended:
// removing one would shift the ids after it. The shared `d` keeps the device record alive until
// the destructor has used it.
struct AtlasVk::Impl {
  std::shared_ptr<detail::Dispositivo> d;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::vector<TexturaAtlas> texturas;
  std::vector<VkImageView> vistas;

  // Also runs when `create` gives up halfway, which is why the pool, sampler and layout are
  // checked one by one.
  ~Impl() {
    if (!d || d->device == VK_NULL_HANDLE) return;
    VkDevice dev = d->device;
    // Submitted work may still read these images through a descriptor set, and Vulkan forbids
    // destroying objects in use.
    vkDeviceWaitIdle(dev);
    // Views go before the images they refer to, and each image before its memory.
    for (VkImageView v : vistas) vkDestroyImageView(dev, v, nullptr);
    for (const TexturaAtlas& t : texturas) {
      vkDestroyImage(dev, t.imagen, nullptr);
      vkFreeMemory(dev, t.memoria, nullptr);
    }
    // Destroying the pool frees the descriptor sets allocated from it, so they are not tracked
    // anywhere else.
    if (pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(dev, pool, nullptr);
    if (sampler != VK_NULL_HANDLE) vkDestroySampler(dev, sampler, nullptr);
    if (layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(dev, layout, nullptr);
  }

  // Turns an id into its record: id 1 is slot 0, and 0 or an id past the end gives null. The
  // pointer leads into the vector, so it must not be kept across a `create_texture`, whose
  // `push_back` may move the records.
  const TexturaAtlas* textura(ga::TextureId id) const {
    if (id.value == 0 || id.value > texturas.size()) return nullptr;
    return &texturas[id.value - 1];
  }

  // Makes a mapped transfer buffer, `uso` saying whether it feeds an upload or receives a
  // read-back. Every early return leaves the release of what was already made to the destructor of
  // `b`.
  std::expected<Intermedio, std::string> intermedio(VkDeviceSize tamano, VkBufferUsageFlags uso) {
    Intermedio b;
    b.device = d->device;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan refuses buffers of size 0.
    info.size = std::max<VkDeviceSize>(tamano, 1);
    info.usage = uso;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult e = vkCreateBuffer(d->device, &info, nullptr, &b.buffer);
        !detail::ok(e, d.get(), "vkCreateBuffer")) {
      b.buffer = VK_NULL_HANDLE;
      return std::unexpected("vkCreateBuffer: " + nombre_resultado(e));
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(d->device, b.buffer, &req);
    // Host-coherent memory lets the callers use a plain copy through `mapa`, with no flush after
    // writing and no invalidate before reading.
    const auto tipo =
        detail::tipo_memoria(*d->adaptador, req.memoryTypeBits,
                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!tipo) return std::unexpected(std::string("ninguna memoria visible para el intermedio del atlas"));
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *tipo;
    VkResult e = vkAllocateMemory(d->device, &alloc, nullptr, &b.memoria);
    // Each step runs only if the one before succeeded, so `e` ends up as the code of the first
    // failure.
    if (e == VK_SUCCESS) e = vkBindBufferMemory(d->device, b.buffer, b.memoria, 0);
    if (e == VK_SUCCESS) e = vkMapMemory(d->device, b.memoria, 0, VK_WHOLE_SIZE, 0, &b.mapa);
    if (!detail::ok(e, d.get(), "vkMapMemory"))
      return std::unexpected("memoria del intermedio: " + nombre_resultado(e));
    return b;
  }
};

AtlasVk::AtlasVk(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtlasVk::~AtlasVk() = default;

// Builds the layout, sampler and pool that all the bind groups share. On a failure the handle is
// set back to null before returning, so that `~Impl` destroys just what was really created.
std::expected<std::unique_ptr<AtlasVk>, std::string> AtlasVk::create(const Hal& hal) {
  if (hal.vacio()) return std::unexpected(std::string("sin device"));
  auto impl = std::make_unique<Impl>();
  impl->d = hal.device();
  VkDevice dev = impl->d->device;

  // Image and sampler are separate bindings, 0 and 1, visible to the fragment stage alone. Shaders
  // and the writes in `create_bind_group` must use the same numbers and types.
  VkDescriptorSetLayoutBinding bindings[2]{};
  bindings[0].binding = 0;
  bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  bindings[0].descriptorCount = 1;
  bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  bindings[1].binding = 1;
  bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  bindings[1].descriptorCount = 1;
  bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layout.bindingCount = 2;
  layout.pBindings = bindings;
  if (VkResult e = vkCreateDescriptorSetLayout(dev, &layout, nullptr, &impl->layout);
      !detail::ok(e, impl->d.get(), "vkCreateDescriptorSetLayout")) {
    impl->layout = VK_NULL_HANDLE;
    return std::unexpected("vkCreateDescriptorSetLayout: " + nombre_resultado(e));
  }

  VkSamplerCreateInfo s{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  s.magFilter = VK_FILTER_LINEAR;
  s.minFilter = VK_FILTER_LINEAR;
  s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Filtering at the texture's border repeats the edge texel instead of blending in the opposite
  // side.
  s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  s.maxLod = 32.0f;
  if (VkResult e = vkCreateSampler(dev, &s, nullptr, &impl->sampler);
      !detail::ok(e, impl->d.get(), "vkCreateSampler")) {
    impl->sampler = VK_NULL_HANDLE;
    return std::unexpected("vkCreateSampler: " + nombre_resultado(e));
  }

  // A few atlases at most live at once.
  constexpr std::uint32_t CONJUNTOS = 16;
  // A set takes one descriptor of each type, so both counts equal `maxSets`. The pool is created
  // without the flag for freeing single sets: a set keeps its place until the pool is destroyed.
  const VkDescriptorPoolSize tamanos[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, CONJUNTOS},
                                           {VK_DESCRIPTOR_TYPE_SAMPLER, CONJUNTOS}};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = CONJUNTOS;
  pool.poolSizeCount = 2;
  pool.pPoolSizes = tamanos;
  if (VkResult e = vkCreateDescriptorPool(dev, &pool, nullptr, &impl->pool);
      !detail::ok(e, impl->d.get(), "vkCreateDescriptorPool")) {
    impl->pool = VK_NULL_HANDLE;
    return std::unexpected("vkCreateDescriptorPool: " + nombre_resultado(e));
  }
  return std::unique_ptr<AtlasVk>(new AtlasVk(std::move(impl)));
}

// There is a single layout and a single sampler, so both ids are the constant 1, the value
// `create_bind_group` checks for.
ga::BindGroupLayoutId AtlasVk::atlas_layout() const {
  return {1};
}
ga::SamplerId AtlasVk::atlas_sampler() const {
  return {1};
}

// Creates a one-byte-per-texel image, zeroes it and registers it; the record joins `texturas` only
// once everything has succeeded. Failure writes a warning and returns id 0. A zero width or height
// is raised to 1, since Vulkan has no empty images.
ga::TextureId AtlasVk::create_texture(const ga::TextureDesc& desc) {
  detail::Dispositivo& d = *impl_->d;
  TexturaAtlas t;
  t.ancho = std::max<std::uint32_t>(desc.width, 1);
  t.alto = std::max<std::uint32_t>(desc.height, 1);
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8_UNORM;
  info.extent = {t.ancho, t.alto, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Copy source besides what the atlas asks for, so that it can be read back.
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Releases whatever `t` holds so far, which is why a failed `vkCreateImage` nulls the handle
  // before calling it.
  auto fallar = [&](std::string_view que, VkResult e) {
    aviso::escribir(fmt::format("quorbel-hal: no se pudo crear la textura del atlas «{}» ({}: {})",
                                desc.label, que, nombre_resultado(e)));
    if (t.imagen != VK_NULL_HANDLE) vkDestroyImage(d.device, t.imagen, nullptr);
    if (t.memoria != VK_NULL_HANDLE) vkFreeMemory(d.device, t.memoria, nullptr);
    return ga::TextureId{0};
  };
  if (VkResult e = vkCreateImage(d.device, &info, nullptr, &t.imagen); !detail::ok(e, &d, "vkCreateImage")) {
    t.imagen = VK_NULL_HANDLE;
    return fallar("vkCreateImage", e);
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(d.device, t.imagen, &req);
  const auto tipo =
      detail::tipo_memoria(*d.adaptador, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = tipo.value_or(0);
  // With no suitable memory type the allocation is skipped, so the placeholder index 0 above is
  // never used, and the case is reported as lack of device memory.
  VkResult e = tipo ? vkAllocateMemory(d.device, &alloc, nullptr, &t.memoria) : VK_ERROR_OUT_OF_DEVICE_MEMORY;
  if (e == VK_SUCCESS) e = vkBindImageMemory(d.device, t.imagen, t.memoria, 0);
  if (!detail::ok(e, &d, "vkBindImageMemory")) return fallar("memoria", e);
  // Kept in the general layout, zeroed, so that a texel never uploaded reads as 0.
  const bool hecho = detail::ejecutar_y_esperar(d, [&](VkCommandBuffer cb) {
    // Coming from the undefined layout discards the old contents, which is fine as the clear
    // overwrites every texel. There is no earlier use to wait for.
    detail::barrera(cb, t.imagen, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED);
    const VkClearColorValue cero{};
    const VkImageSubresourceRange rango{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, t.imagen, VK_IMAGE_LAYOUT_GENERAL, &cero, 1, &rango);
  });
  // The helper answers only yes or no, so a generic code fills the message.
  if (!hecho) return fallar("preparación", VK_ERROR_INITIALIZATION_FAILED);
  impl_->texturas.push_back(t);
  // The size after the append is the slot plus one: the first texture gets id 1.
  return {impl_->texturas.size()};
}

// Views are numbered apart from textures: a second view of texture 1 would be view 2. An unknown
// texture gives view 0, which `create_bind_group` then refuses, so a failed creation passes down
// the chain as zeros.
ga::ViewId AtlasVk::create_default_view(ga::TextureId texture) {
  const TexturaAtlas* t = impl_->textura(texture);
  if (t == nullptr) return {0};
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = t->imagen;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = VK_FORMAT_R8_UNORM;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView vista = VK_NULL_HANDLE;
  if (VkResult e = vkCreateImageView(impl_->d->device, &info, nullptr, &vista);
      !detail::ok(e, impl_->d.get(), "vkCreateImageView")) {
    aviso::escribir(
        fmt::format("quorbel-hal: no se pudo crear la vista del atlas ({})", nombre_resultado(e)));
    return {0};
  }
  impl_->vistas.push_back(vista);
  return {impl_->vistas.size()};
}

ga::BindGroupId AtlasVk::create_bind_group(std::string_view label, ga::BindGroupLayoutId layout,
                                           ga::ViewId view, ga::SamplerId sampler) {
  // Ids are checked before they index anything; 0 is what the failed creations return.
  if (layout.value != 1 || sampler.value != 1 || view.value == 0 || view.value > impl_->vistas.size())
    return {0};
  VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  alloc.descriptorPool = impl_->pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &impl_->layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (VkResult e = vkAllocateDescriptorSets(impl_->d->device, &alloc, &set);
      !detail::ok(e, impl_->d.get(), "vkAllocateDescriptorSets")) {
    aviso::escribir(
        fmt::format("quorbel-hal: no se pudo crear el bind group «{}» ({})", label, nombre_resultado(e)));
    return {0};
  }
  // The layout named here must be the one the image is in when sampled; the images stay in the
  // general layout, so uploads need no transition. In each of these two records Vulkan ignores the
  // fields its descriptor type does not use.
  VkDescriptorImageInfo imagen{VK_NULL_HANDLE, impl_->vistas[view.value - 1], VK_IMAGE_LAYOUT_GENERAL};
  VkDescriptorImageInfo muestreo{impl_->sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  VkWriteDescriptorSet w[2]{};
  w[0].sType = w[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  w[0].dstSet = w[1].dstSet = set;
  w[0].dstBinding = 0;
  w[0].descriptorCount = 1;
  w[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  w[0].pImageInfo = &imagen;
  w[1].dstBinding = 1;
  w[1].descriptorCount = 1;
  w[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  w[1].pImageInfo = &muestreo;
  vkUpdateDescriptorSets(impl_->d->device, 2, w, 0, nullptr);
  // Descriptor sets are plain handles; the set's value is its id.
  return {reinterpret_cast<std::uint64_t>(set)};
}

// Uploads a rectangle through a temporary buffer and waits for the queue, so `data` and the buffer
// are free again on return. Bad arguments are dropped silently; Vulkan failures write a warning,
// as there is no result to return.
void AtlasVk::write_texture(ga::TextureId texture, std::uint32_t x, std::uint32_t y,
                            std::span<const std::uint8_t> data, std::uint32_t bytes_per_row,
                            std::uint32_t rows_per_image, std::uint32_t width, std::uint32_t height) {
  const TexturaAtlas* t = impl_->textura(texture);
  // Rejecting an origin outside the texture also keeps the unsigned subtractions below from
  // wrapping.
  if (t == nullptr || width == 0 || height == 0 || x >= t->ancho || y >= t->alto) return;
  // Nothing outside the texture or past the data is ever touched.
  width = std::min(width, t->ancho - x);
  height = std::min({height, t->alto - y, rows_per_image});
  // The last row needs only `width` bytes, not a full stride: with 256 bytes per row, 3 rows and
  // width 10, 256 × 2 + 10 = 522 bytes are enough. The product is taken in 64 bits so that it
  // cannot overflow.
  if (bytes_per_row < width || data.size() < std::uint64_t{bytes_per_row} * (height - 1) + width) return;
  auto b = impl_->intermedio(data.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!b) {
    aviso::escribir("quorbel-hal: subida al atlas fallida: " + b.error());
    return;
  }
  std::memcpy(b->mapa, data.data(), data.size());
  const bool hecho = detail::ejecutar_y_esperar(*impl_->d, [&](VkCommandBuffer cb) {
    // Shader reads already under way must finish before the copy overwrites the texels they
    // sample.
    detail::barrera(cb, t->imagen, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkBufferImageCopy copia{};
    // Vulkan counts this in texels, which equals bytes only because the format has one byte per
    // texel. The checks above keep it no smaller than the copied width, as Vulkan requires.
    copia.bufferRowLength = bytes_per_row;
    copia.bufferImageHeight = rows_per_image;
    copia.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copia.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
    copia.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cb, b->buffer, t->imagen, VK_IMAGE_LAYOUT_GENERAL, 1, &copia);
    // Makes the new texels visible to the fragment shaders that sample the atlas afterwards.
    detail::barrera(cb, t->imagen, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  });
  if (!hecho) aviso::escribir("quorbel-hal: subida al atlas fallida: la cola no terminó");
}

// Reads a whole texture back as tightly packed rows, top first: the texel (x, y) is at y × width +
// x, so in a 4 × 3 texture (1, 2) is byte 9. It blocks until the queue has done the copy.
std::expected<std::vector<std::uint8_t>, std::string> AtlasVk::leer(ga::TextureId texture) {
  const TexturaAtlas* t = impl_->textura(texture);
  if (t == nullptr) return std::unexpected(std::string("textura desconocida"));
  const VkDeviceSize tamano = VkDeviceSize{t->ancho} * t->alto;
  auto b = impl_->intermedio(tamano, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!b) return std::unexpected(b.error());
  const bool hecho = detail::ejecutar_y_esperar(*impl_->d, [&](VkCommandBuffer cb) {
    detail::barrera(cb, t->imagen, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    // Row length and image height stay 0, which tells Vulkan that the rows follow each other
    // without padding.
    VkBufferImageCopy copia{};
    copia.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copia.imageExtent = {t->ancho, t->alto, 1};
    vkCmdCopyImageToBuffer(cb, t->imagen, VK_IMAGE_LAYOUT_GENERAL, b->buffer, 1, &copia);
  });
  if (!hecho) return std::unexpected(std::string("la cola no terminó"));
  const auto* p = static_cast<const std::uint8_t*>(b->mapa);
  // The bytes are copied out here because the mapping ends when `b` is destroyed on return.
  return std::vector<std::uint8_t>(p, p + tamano);
}

}  // namespace quorbel_hal
