// The present through shared memory: the X connection, the segments and their imported
// device memory, the put and the wait for its completion.

#include "compartida.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "cadena.hpp"
#include "xlib.hpp"

namespace quorbel_hal::detail {

namespace {

// A software driver's X server under load still answers well within this.
constexpr std::chrono::milliseconds ESPERA_SERVIDOR{2000};

// xcb hands out replies, errors and events as malloc'd blocks that the caller frees, so the
// deleter is free rather than delete.
template <typename T>
struct Libre {
  void operator()(T* p) const { std::free(p); }
};
// Owns one xcb reply, error or event. A null pointer means a missing reply or an empty queue, and
// nothing is freed for it.
template <typename T>
using DeXcb = std::unique_ptr<T, Libre<T>>;

// The address family of the socket's own end tells how the display was reached. A display
// forwarded as localhost:10 runs over TCP, so its family is not AF_UNIX and it is refused even
// though the name looks local.
bool es_local(xcb_connection_t* c) {
  sockaddr_storage local{};
  socklen_t largo = sizeof local;
  return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&local), &largo) == 0 &&
         local.ss_family == AF_UNIX;
}

// The window's visual, when it is 24-bit TrueColor in the byte order B8G8R8A8 images have.
bool visual_bgrx(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth) {
  // With the least significant byte first, a pixel 0x112233 lies in memory as 33 22 11 and a
  // filler byte, which is blue, green, red, unused. The opposite byte order would swap the
  // channels.
  if (depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  // Depth 24 does not settle the pixel size: a server may pack such pixels in 3 bytes. The copies
  // here count 4 bytes a pixel, so the format has to say 32 bits.
  bool de_32_bits = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == 24) de_32_bits = f.data->bits_per_pixel == 32;
  }
  if (!de_32_bits) return false;
  // Visuals are nested in depths and depths in screens, so the search walks all three levels. The
  // first visual with the wanted id decides the answer by its class and masks, and an id that is
  // not found counts as unsuitable.
  for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s)) {
    for (auto p = xcb_screen_allowed_depths_iterator(s.data); p.rem > 0; xcb_depth_next(&p)) {
      for (auto v = xcb_depth_visuals_iterator(p.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
               v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
      }
    }
  }
  return false;
}

}  // namespace

// The private X connection and what hangs from it. Requests sent here have their errors and events
// queued here, where leer_eventos picks them up.
struct Compartida::Conexion {
  xcb_connection_t* c = nullptr;
  xcb_window_t ventana = 0;
  xcb_gcontext_t gc = 0;
  // Extension event numbers are assigned by the server, so the completion event is recognised as
  // this base plus XCB_SHM_COMPLETION.
  std::uint8_t primer_evento = 0;
  ~Conexion() {
    // The pointer is null only before xcb_connect has been called. A connection that failed is
    // still an object that xcb_disconnect must release.
    if (c == nullptr) return;
    if (gc != 0) xcb_free_gc(c, gc);
    xcb_disconnect(c);
  }
};

// One frame slot's pixels, seen three ways: the X server's segment, our own mapping and the Vulkan
// buffer over imported memory. Null or zero fields mark steps not yet taken, which lets
// soltar_segmentos undo a half-built slot.
struct Compartida::Segmento {
  xcb_shm_seg_t id = 0;
  void* mapa = nullptr;
  std::size_t bytes = 0;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  // Put and not yet read back by the server.
  bool del_servidor = false;
};

// Marks the present as broken. The first reason is kept, since later failures tend to follow from
// it, while the caller gets the reason of its own failure. Nothing clears razon_, so rota() stays
// true for the object's life.
std::unexpected<std::string> Compartida::romper(std::string razon) {
  if (razon_.empty()) razon_ = razon;
  return std::unexpected(std::move(razon));
}

std::expected<std::unique_ptr<Compartida>, std::string> Compartida::abrir(std::shared_ptr<Dispositivo> d,
                                                                          void* display,
                                                                          std::uint64_t ventana,
                                                                          std::uint32_t ranuras) {
  // Checked before anything is made: without host memory import the GPU could not write into the
  // segments.
  if (!d->memoria_del_anfitrion)
    return std::unexpected(std::string("el dispositivo no importa memoria del anfitrión"));
  // The object exists before the first step that can fail, so each early return below releases
  // through its destructors whatever was made until then.
  std::unique_ptr<Compartida> p(new Compartida());
  p->d_ = std::move(d);
  p->ranuras_ = ranuras;
  // The slots start zeroed and without memory. Until dimensionar succeeds, ancho_ and alto_ are 0
  // and there is nothing to copy into.
  p->segmentos_ = std::make_unique<Segmento[]>(ranuras);
  p->x_ = std::make_unique<Conexion>();
  Conexion& x = *p->x_;
  const std::string nombre = nombre_de_display(display);
  x.c = xcb_connect(nombre.c_str(), nullptr);
  // xcb_connect reports failure through the connection's error state and not through a null
  // pointer, hence this test.
  if (xcb_connection_has_error(x.c) != 0) return std::unexpected("no se pudo conectar a " + nombre);
  // A remote display cannot map our memory.
  if (!es_local(x.c)) return std::unexpected(std::string("display remoto"));
  // The extension data belongs to xcb's cache and must not be freed, unlike the replies below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_shm_id);
  if (ext == nullptr || ext->present == 0)
    return std::unexpected(std::string("el servidor no ofrece MIT-SHM"));
  x.primer_evento = ext->first_event;
  x.ventana = static_cast<xcb_window_t>(ventana);

  // The three requests go out before the first reply is awaited, so they cost about one round trip
  // to the server instead of three.
  const auto version_c = xcb_shm_query_version(x.c);
  const auto geometria_c = xcb_get_geometry(x.c, x.ventana);
  const auto atributos_c = xcb_get_window_attributes(x.c, x.ventana);
  DeXcb<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(x.c, version_c, nullptr));
  DeXcb<xcb_get_geometry_reply_t> geometria(xcb_get_geometry_reply(x.c, geometria_c, nullptr));
  DeXcb<xcb_get_window_attributes_reply_t> atributos(
      xcb_get_window_attributes_reply(x.c, atributos_c, nullptr));
  // 1.2 passes segments as file descriptors.
  if (!version || (version->major_version == 1 && version->minor_version < 2))
    return std::unexpected(std::string("el servidor no ofrece MIT-SHM 1.2"));
  if (!geometria || !atributos) return std::unexpected(std::string("la ventana no existe"));
  if (!visual_bgrx(xcb_get_setup(x.c), atributos->visual, geometria->depth))
    return std::unexpected(fmt::format("la ventana es de {} bits en otro orden", geometria->depth));

  // From here on the requests are unchecked. An error in them arrives later as an event of type 0,
  // and leer_eventos then breaks the present.
  x.gc = xcb_generate_id(x.c);
  // A new graphics context has graphics exposures switched on. They are turned off because
  // leer_eventos has no use for such events.
  const std::uint32_t sin_exposiciones = 0;
  xcb_create_gc(x.c, x.gc, x.ventana, XCB_GC_GRAPHICS_EXPOSURES, &sin_exposiciones);
  // Exposures also reach this connection, never the windowing library's.
  const std::uint32_t eventos = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // X keeps an event mask per client, so this selection leaves the one the windowing library made
  // on the same window as it was.
  xcb_change_window_attributes(x.c, x.ventana, XCB_CW_EVENT_MASK, &eventos);
  return p;
}

// The segments go first, while the connection and the device they need are still held by x_ and
// d_.
Compartida::~Compartida() {
  soltar_segmentos();
}

// Releases the slots in whatever state they are, whole or half built. The GPU must be done with
// the buffers, because nothing here waits for it.
void Compartida::soltar_segmentos() {
  VkDevice dev = d_ ? d_->device : VK_NULL_HANDLE;
  for (std::uint32_t i = 0; segmentos_ && i < ranuras_; ++i) {
    Segmento& s = segmentos_[i];
    if (dev != VK_NULL_HANDLE) {
      // The buffer goes before the memory bound to it, and the memory before the munmap below:
      // imported host memory must stay mapped for as long as the Vulkan object exists.
      if (s.buffer != VK_NULL_HANDLE) vkDestroyBuffer(dev, s.buffer, nullptr);
      if (s.memoria != VK_NULL_HANDLE) vkFreeMemory(dev, s.memoria, nullptr);
    }
    // The server handles the detach after every put of the segment, and keeps its own
    // mapping until then.
    if (s.id != 0 && x_ && x_->c != nullptr) xcb_shm_detach(x_->c, s.id);
    if (s.mapa != nullptr) ::munmap(s.mapa, s.bytes);
    // With the fields back at zero a second call finds nothing to release in this slot, as when
    // the destructor runs after a failed dimensionar.
    s = Segmento{};
  }
  // Detach requests wait in xcb's output buffer until flushed. Without this the server could keep
  // the old segments mapped for a long time.
  if (x_ && x_->c != nullptr) xcb_flush(x_->c);
  // A size of 0 × 0 means no segments, so a later dimensionar at the former size builds them again
  // instead of returning early.
  ancho_ = alto_ = 0;
}

std::expected<void, std::string> Compartida::dimensionar(std::uint32_t ancho, std::uint32_t alto) {
  if (rota()) return std::unexpected(razon_);
  if (ancho == ancho_ && alto == alto_) return {};
  soltar_segmentos();
  // The protocol carries widths and heights as 16-bit numbers, and poner narrows to that type.
  if (ancho > 0xFFFF || alto > 0xFFFF) return romper("ventana demasiado grande para MIT-SHM");
  Dispositivo& d = *d_;
  VkDevice dev = d.device;
  // An imported pointer and its size must be multiples of the device's import alignment, and mmap
  // works in pages, so the larger of the two is the unit.
  const std::size_t pagina = std::max<std::size_t>(d.alineacion_anfitrion, ::sysconf(_SC_PAGESIZE));
  // Rounds up to whole units. For 1000 × 700 that is 2,800,000 bytes, and with a unit of 4096 it
  // becomes 684 units, or 2,801,664 bytes. The product is formed in size_t, not in 32 bits.
  const std::size_t bytes = (std::size_t{ancho} * alto * 4 + pagina - 1) / pagina * pagina;
  xcb_connection_t* c = x_->c;
  for (std::uint32_t i = 0; i < ranuras_; ++i) {
    Segmento& s = segmentos_[i];
    // The descriptor has one owner at a time: this function until the attach request, xcb
    // afterwards. That is why the failures before the attach close it and those after it do not.
    const int fd = ::memfd_create("quorbel-presente", MFD_CLOEXEC);
    if (fd < 0) return romper("memfd_create falló");
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      ::close(fd);
      return romper("ftruncate del segmento falló");
    }
    void* mapa = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapa == MAP_FAILED) {
      ::close(fd);
      return romper("mmap del segmento falló");
    }
    // Stored in the slot before the next step that can fail, so that soltar_segmentos finds the
    // mapping.
    s.mapa = mapa;
    s.bytes = bytes;
    s.id = xcb_generate_id(c);
    // xcb sends and closes the descriptor; the server maps it read-only.
    DeXcb<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_fd_checked(c, s.id, fd, 1)));
    // The checked request waits for the server's answer, and a null error means success. On
    // failure the id is zeroed, since detaching a segment the server never attached would raise
    // another error.
    if (error) {
      s.id = 0;
      return romper(fmt::format("xcb_shm_attach_fd falló (error {})", error->error_code));
    }

    VkExternalMemoryBufferCreateInfo externa{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO};
    // Memory imported from a host pointer can only be bound to a buffer created with the same
    // handle type.
    externa.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.pNext = &externa;
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(dev, &info, nullptr, &s.buffer); !ok(r, &d, "vkCreateBuffer")) {
      s.buffer = VK_NULL_HANDLE;
      return romper("vkCreateBuffer: " + nombre_resultado(r));
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(dev, s.buffer, &req);
    VkMemoryHostPointerPropertiesEXT propiedades{VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    if (VkResult r = d.propiedades_de_puntero(dev, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                              mapa, &propiedades);
        r != VK_SUCCESS) {
      return romper("vkGetMemoryHostPointerPropertiesEXT: " + nombre_resultado(r));
    }
    // The type must suit both the buffer and this particular pointer, so the two bit masks are
    // intersected. With 0b0110 and 0b0011, only type 1 is left.
    const auto tipo = tipo_memoria(*d.adaptador, req.memoryTypeBits & propiedades.memoryTypeBits, 0);
    if (!tipo) return romper("ningún tipo de memoria importa el segmento");
    VkImportMemoryHostPointerInfoEXT importada{VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT};
    importada.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    importada.pHostPointer = mapa;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.pNext = &importada;
    alloc.allocationSize = bytes;
    alloc.memoryTypeIndex = *tipo;
    if (VkResult r = vkAllocateMemory(dev, &alloc, nullptr, &s.memoria); !ok(r, &d, "vkAllocateMemory")) {
      s.memoria = VK_NULL_HANDLE;
      return romper("vkAllocateMemory (importada): " + nombre_resultado(r));
    }
    if (VkResult r = vkBindBufferMemory(dev, s.buffer, s.memoria, 0); !ok(r, &d, "vkBindBufferMemory"))
      return romper("vkBindBufferMemory: " + nombre_resultado(r));
  }
  // Made present now: the first frame's copy would otherwise fault on every page.
  std::vector<Paginas> rangos;
  // Reached only when each slot has been built. The size is recorded after this, so a failure
  // midway leaves it at 0 × 0.
  for (std::uint32_t i = 0; i < ranuras_; ++i) rangos.push_back({segmentos_[i].mapa, segmentos_[i].bytes});
  poblar_paginas(rangos);
  ancho_ = ancho;
  alto_ = alto;
  otro_tamano_ = false;
  return {};
}

// Drains the queue without blocking and turns events into the flags the other methods read. It is
// the one place where del_servidor is cleared.
void Compartida::leer_eventos() {
  xcb_connection_t* c = x_->c;
  while (DeXcb<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
    // The top bit marks events sent by another client and is masked out. Type 0 is an error from
    // an unchecked request.
    const std::uint8_t tipo = e->response_type & 0x7F;
    if (tipo == 0) {
      romper(fmt::format("error X {} en la presentación por memoria compartida",
                         reinterpret_cast<xcb_generic_error_t*>(e.get())->error_code));
    } else if (tipo == XCB_EXPOSE) {
      expuesta_ = true;
    } else if (tipo == XCB_CONFIGURE_NOTIFY) {
      const auto* cambio = reinterpret_cast<const xcb_configure_notify_event_t*>(e.get());
      // The last notification wins, so a window resized and then returned to the segments' size
      // clears the flag again.
      if (cambio->window == x_->ventana) otro_tamano_ = cambio->width != ancho_ || cambio->height != alto_;
    } else if (tipo == x_->primer_evento + XCB_SHM_COMPLETION) {
      const auto* hecho = reinterpret_cast<const xcb_shm_completion_event_t*>(e.get());
      for (std::uint32_t i = 0; i < ranuras_; ++i) {
        // Matched by segment id and not by order. A late completion of a segment already replaced
        // normally matches no slot, as new segments get new ids.
        if (segmentos_[i].id == hecho->shmseg) segmentos_[i].del_servidor = false;
      }
    }
  }
  // xcb_poll_for_event returns null both for an empty queue and for a dead connection, so the two
  // are told apart here.
  if (xcb_connection_has_error(c) != 0) romper("la conexión X de la presentación se cerró");
}

std::expected<void, std::string> Compartida::esperar_libre(std::uint32_t ranura) {
  const auto limite = std::chrono::steady_clock::now() + ESPERA_SERVIDOR;
  for (;;) {
    // Events are read before sleeping: those xcb has already taken off the socket would not wake
    // poll.
    leer_eventos();
    if (rota()) return std::unexpected(razon_);
    if (!segmentos_[ranura].del_servidor) return {};
    const auto falta =
        std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    // A timeout is final. It breaks the present, since the server may still be reading the segment
    // and the slot cannot be written again.
    if (falta.count() <= 0) return romper("el servidor X no terminó de leer el segmento");
    // poll may return early or for an unrelated event, so the loop checks the slot again. The
    // remaining time was truncated to whole milliseconds, and the added 1 makes up for it: 12.7 ms
    // left sleeps up to 13.
    pollfd p{xcb_get_file_descriptor(x_->c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(falta.count()) + 1);
  }
}

bool Compartida::otro_tamano() {
  leer_eventos();
  return otro_tamano_;
}

bool Compartida::expuesta() {
  leer_eventos();
  // Reading clears the flag, so each exposure is reported once and the caller that gets true has
  // to act on it. otro_tamano, in contrast, leaves its flag set.
  const bool fue = expuesta_;
  expuesta_ = false;
  return fue;
}

void Compartida::grabar_copia(VkCommandBuffer cb, VkImage imagen, std::uint32_t ranura, std::uint32_t desde,
                              std::uint32_t hasta, std::uint32_t ancho) const {
  const Segmento& s = segmentos_[ranura];
  VkBufferImageCopy copia{};
  // Rows keep in the segment the position they have in the window. With 800-pixel rows, row 100
  // starts at byte 100 * 800 * 4 = 320,000.
  copia.bufferOffset = VkDeviceSize{desde} * ancho_ * 4;
  // The row length is the segment's full width even when fewer pixels are copied. poner gives the
  // server the same pitch, and a mismatch would slant the picture.
  copia.bufferRowLength = ancho_;
  copia.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copia.imageOffset = {0, static_cast<std::int32_t>(desde), 0};
  copia.imageExtent = {ancho, hasta - desde, 1};
  vkCmdCopyImageToBuffer(cb, imagen, VK_IMAGE_LAYOUT_GENERAL, s.buffer, 1, &copia);
  // The server reads the segment with its CPU, so the transfer writes must be made available to
  // the host. The barrier takes effect with the command buffer, so the frame must have finished
  // before poner.
  VkBufferMemoryBarrier b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.buffer = s.buffer;
  b.offset = 0;
  b.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &b,
                       0, nullptr);
}

std::expected<void, std::string> Compartida::poner(std::uint32_t ranura, std::uint32_t desde,
                                                   std::uint32_t hasta, std::uint32_t ancho) {
  if (rota()) return std::unexpected(razon_);
  Segmento& s = segmentos_[ranura];
  xcb_connection_t* c = x_->c;
  // The segment is described at its full size and the source rectangle picks rows [desde, hasta),
  // placed at the same height in the window. The depth of 24 is the one visual_bgrx required, and
  // the 1 after the format asks for the completion event that frees the slot.
  xcb_shm_put_image(c, x_->ventana, x_->gc, static_cast<std::uint16_t>(ancho_),
                    static_cast<std::uint16_t>(alto_), 0, static_cast<std::uint16_t>(desde),
                    static_cast<std::uint16_t>(ancho), static_cast<std::uint16_t>(hasta - desde), 0,
                    static_cast<std::int16_t>(desde), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, s.id, 0);
  // Set once the put is queued. From here the slot must not be written until esperar_libre returns
  // without error.
  s.del_servidor = true;
  if (xcb_flush(c) <= 0) return romper("la conexión X de la presentación se cerró");
  return {};
}

}  // namespace quorbel_hal::detail
