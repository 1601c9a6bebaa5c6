/*
 * Checks the device layer from its environment switches up to a live Vulkan device, and two
 * helpers that populate memory pages and reorder pixel bytes. The switch, limit and error tests
 * compare plain functions with expected values and exact warning lines, and need no GPU. The
 * lavapipe tests create a device through new_inner, then read its properties, report it lost or
 * provoke a validation error. The loss flag and the error scopes are reached through free
 * functions, not through a Hal, so what one test leaves behind can be seen by the next.
 */
#include "quorbel_hal/hal.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cadena.hpp"
#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "vk.hpp"

namespace {

using quorbel_hal::Backend;
using quorbel_hal::Backends;
using quorbel_hal::DeviceType;
using quorbel_hal::HalError;
using quorbel_hal::MemoryHint;
using quorbel_hal::PowerPreference;
namespace aviso = quorbel_hal::aviso;
using Lineas = std::vector<std::string>;

// Values are trimmed and compared without regard to case, and nullopt leaves the choice to the
// default. Blank text is treated as an unknown word here and warns with empty quotes, unlike the
// power and memory switches, which let it pass in silence.
TEST(HalSwitches, Backend) {
  struct Caso {
    std::optional<std::string> valor;
    std::optional<Backends> esperado;
    Lineas lineas;
  };
  const std::vector<Caso> casos = {
      {std::nullopt, std::nullopt, {}},
      {"  Vulkan ", Backends::solo(Backend::Vulkan), {}},
      {"\u3000vk\u00a0", Backends::solo(Backend::Vulkan), {}},  // Unicode white space trimmed
      {"GLES", Backends::solo(Backend::Gl), {}},
      {"egl", Backends::solo(Backend::Gl), {}},
      {"primary", Backends::primary(), {}},
      {"ALL", Backends::all(), {}},
      {"   ", std::nullopt, {"quorbel-hal: QUORBEL_WGPU_BACKEND=«» no reconocido; uso el default (PRIMARY)"}},
      {"Metal", std::nullopt, {"quorbel-hal: QUORBEL_WGPU_BACKEND=«metal» no reconocido; uso el default (PRIMARY)"}},
      {std::string("vulkan\xff"), std::nullopt, {}},  // not UTF-8: as if unset
  };
  for (const auto& c : casos) {
    env::FakeEnv fake;
    if (c.valor) fake.set("QUORBEL_WGPU_BACKEND", *c.valor);
    env::ScopedEnv scope(fake);
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::backend_override(), c.esperado) << c.valor.value_or("(unset)");
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// Unset, empty and unknown values all end in HighPerformance, so the captured line is what tells
// an unknown word from the other two.
TEST(HalSwitches, PowerPreference) {
  struct Caso {
    std::optional<std::string> valor;
    PowerPreference esperado;
    Lineas lineas;
  };
  const std::vector<Caso> casos = {
      {std::nullopt, PowerPreference::HighPerformance, {}},
      {"", PowerPreference::HighPerformance, {}},
      {"INTEGRADA", PowerPreference::LowPower, {}},
      {"ahorro", PowerPreference::LowPower, {}},
      {" discreta", PowerPreference::HighPerformance, {}},
      {"Turbo", PowerPreference::HighPerformance, {"quorbel-hal: QUORBEL_WGPU_POWER=«turbo» no reconocido; uso HighPerformance"}},
  };
  for (const auto& c : casos) {
    env::FakeEnv fake;
    if (c.valor) fake.set("QUORBEL_WGPU_POWER", *c.valor);
    env::ScopedEnv scope(fake);
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::power_preference_override(), c.esperado) << c.valor.value_or("(unset)");
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// A recognised word beats the adapter type: "RAM" gives MemoryUsage even on a discrete GPU, and
// "velocidad" gives Performance even on a CPU. Without one the type decides, and an unknown word
// differs from a blank one just by its warning.
TEST(HalSwitches, MemoryHint) {
  struct Caso {
    std::optional<std::string> valor;
    DeviceType tipo;
    MemoryHint esperado;
    Lineas lineas;
  };
  const std::vector<Caso> casos = {
      {"RAM", DeviceType::DiscreteGpu, MemoryHint::MemoryUsage, {}},
      {"velocidad", DeviceType::Cpu, MemoryHint::Performance, {}},
      {std::nullopt, DeviceType::Cpu, MemoryHint::MemoryUsage, {}},
      {std::nullopt, DeviceType::DiscreteGpu, MemoryHint::Performance, {}},
      {std::nullopt, DeviceType::VirtualGpu, MemoryHint::Performance, {}},
      {" ", DeviceType::Cpu, MemoryHint::MemoryUsage, {}},
      {"poca", DeviceType::Cpu, MemoryHint::MemoryUsage, {"quorbel-hal: QUORBEL_WGPU_MEM=«poca» no reconocido; autodetecto"}},
  };
  for (const auto& c : casos) {
    env::FakeEnv fake;
    if (c.valor) fake.set("QUORBEL_WGPU_MEM", *c.valor);
    env::ScopedEnv scope(fake);
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::resolver_memory_hint(c.tipo), c.esperado) << c.valor.value_or("(unset)");
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
}

// The 1D and 3D limits are copied as they are, which 16000 and 2047 show because neither is a
// power of two. The 2D results fit rounding down to a power of two: 16000 lies between 8192 and
// 16384 and gives 8192.
TEST(HalLimites, TextureDimensionsFromTheAdapterRestFixed) {
  quorbel_hal::LimitesAdaptador a;
  a.max_texture_dimension_1d = 16000;
  a.max_texture_dimension_2d = 16000;
  a.max_texture_dimension_3d = 2047;
  const auto l = quorbel_hal::limites_para(a);
  EXPECT_EQ(l.max_texture_dimension_1d, 16000u);
  EXPECT_EQ(l.max_texture_dimension_2d, 8192u);
  EXPECT_EQ(l.max_texture_dimension_3d, 2047u);
  EXPECT_EQ(l.max_bind_groups, 4u);
  // 128u << 20 is 134217728 bytes, or 128 MiB.
  EXPECT_EQ(l.max_storage_buffer_binding_size, 128u << 20);
  EXPECT_EQ(l.max_non_sampler_bindings, 1000000u);
  // An exact power of two must stay as it is, not drop to the one below.
  a.max_texture_dimension_2d = 16384;
  EXPECT_EQ(quorbel_hal::limites_para(a).max_texture_dimension_2d, 16384u);
  // Zero has no power of two below it, so it is an edge case of its own and must come back as
  // zero.
  a.max_texture_dimension_2d = 0;
  EXPECT_EQ(quorbel_hal::limites_para(a).max_texture_dimension_2d, 0u);
}

// Equal limits count as met. A maximum fails when less is offered than asked, but an alignment
// fails the other way round: an offset that is a multiple of 256, such as 256 itself, need not be
// a multiple of 512.
TEST(HalLimites, AnUnmetLimitIsNamed) {
  quorbel_hal::Limites pedido;
  quorbel_hal::Limites ofrecido;
  EXPECT_EQ(quorbel_hal::limite_no_cumplido(pedido, ofrecido), std::nullopt);
  ofrecido.max_bind_groups = 2;
  EXPECT_EQ(quorbel_hal::limite_no_cumplido(pedido, ofrecido), "maxBindGroups: pedido 4, ofrece 2");
  // Back to the defaults, or the shortfall in bind groups would still be there and could be named
  // instead.
  ofrecido = {};
  ofrecido.min_uniform_buffer_offset_alignment = 512;  // stricter than asked
  EXPECT_EQ(quorbel_hal::limite_no_cumplido(pedido, ofrecido), "minUniformBufferOffsetAlignment: pedido 256, ofrece 512");
}

// to_string gives a sentence with the detail as it is, while forma gives the kind's name with the
// detail quoted and escaped. NoAdapter has no detail, so its debug form has no parentheses.
TEST(HalError, DisplayAndDebugForms) {
  const HalError no{HalError::Kind::NoAdapter, {}};
  const HalError dev{HalError::Kind::RequestDevice, "VK_ERROR_INITIALIZATION_FAILED"};
  const HalError sur{HalError::Kind::CreateSurface, "sin \"X\""};
  EXPECT_EQ(quorbel_hal::to_string(no), "no GPU adapter available");
  EXPECT_EQ(quorbel_hal::to_string(dev), "request_device failed: VK_ERROR_INITIALIZATION_FAILED");
  EXPECT_EQ(quorbel_hal::to_string(sur), "create_surface failed: sin \"X\"");
  EXPECT_EQ(quorbel_hal::depurar::forma(no), "NoAdapter");
  EXPECT_EQ(quorbel_hal::depurar::forma(dev), "RequestDevice(\"VK_ERROR_INITIALIZATION_FAILED\")");
  EXPECT_EQ(quorbel_hal::depurar::forma(sur), "CreateSurface(\"sin \\\"X\\\"\")");
}

// A scope takes messages from its construction to its destruction. It accepts both messages but
// keeps the first one, so error() still answers "primero" after "segundo" came in.
TEST(HalErrores, ValidationMessagesGoToTheInnermostScopeElseWarn) {
  aviso::Captura captura;
  {
    quorbel_hal::AmbitoErrores externo;
    {
      quorbel_hal::AmbitoErrores interno;
      EXPECT_TRUE(quorbel_hal::capturar_en_ambito("primero"));
      EXPECT_TRUE(quorbel_hal::capturar_en_ambito("segundo"));
      EXPECT_EQ(interno.error(), "primero");
    }
    // The inner scope consumed both messages, and its end does not pass them on to the outer one.
    EXPECT_EQ(externo.error(), std::nullopt);
  }
  // With no scope open the function answers false and the warning is a separate call. One line in
  // total shows that just one of these two calls writes.
  EXPECT_FALSE(quorbel_hal::capturar_en_ambito("suelto"));
  quorbel_hal::avisar_error_no_capturado("suelto");
  EXPECT_EQ(captura.lineas(), Lineas{"quorbel-hal: error Vulkan no capturado (no fatal, ignorado): suelto"});
}

// ---- on lavapipe (Mesa's software Vulkan driver), without a window -----------------

TEST(HalLavapipe, DeviceComesUp) {
  // Opened before the device is created, so that warnings from the creation itself are caught too.
  aviso::Captura captura;
  auto hal = quorbel_hal::Hal::new_inner();
  ASSERT_TRUE(hal.has_value()) << quorbel_hal::to_string(hal.error());
  EXPECT_FALSE(hal->vacio());
  EXPECT_EQ(hal->info().backend, Backend::Vulkan);
  EXPECT_FALSE(hal->info().nombre.empty());
  // The only adapter here is a CPU one.
  EXPECT_EQ(hal->info().tipo, DeviceType::Cpu);
  // Follows from the CPU type, as the memory switch is unset in the tests' environment.
  EXPECT_EQ(hal->memory_hint(), MemoryHint::MemoryUsage);
  EXPECT_GE(hal->limites().max_texture_dimension_2d, 4096u);
  EXPECT_FALSE(quorbel_hal::device_perdido_global());
  hal->esperar_inactivo();
  // The text after << is evaluated just when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(captura.lineas().empty()) << captura.lineas().front();
}

// Asking for GL must end in NoAdapter here; falling back to the Vulkan adapter that does exist
// would be an error.
TEST(HalLavapipe, BackendSwitchSelectsOrFindsNone) {
  struct Caso {
    const char* valor;
    bool adaptador;
  };
  for (const Caso c : {Caso{"gl", false}, Caso{"opengl", false}, Caso{"vulkan", true}, Caso{"all", true}}) {
    env::ScopedEnv scope(env::FakeEnv{{"QUORBEL_WGPU_BACKEND", c.valor}});
    auto hal = quorbel_hal::Hal::new_inner();
    EXPECT_EQ(hal.has_value(), c.adaptador) << c.valor;
    if (!hal) {
      // The extra parentheses keep the preprocessor from splitting the braced value at its commas.
      EXPECT_EQ(hal.error(), (HalError{HalError::Kind::NoAdapter, {}}));
    }
  }
}

TEST(HalLavapipe, LossReportSetsTheFlagOnceAndANewDeviceClearsIt) {
  auto hal = quorbel_hal::Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  // Opened after the first device exists, so the lines compared below come from the two loss
  // reports.
  aviso::Captura captura;
  quorbel_hal::detail::informar_perdida(*hal->device(), "Destroyed", "prueba");
  // The second report must add no line: the reason that came first is the one that is shown.
  quorbel_hal::detail::informar_perdida(*hal->device(), "Destroyed", "otra vez");
  EXPECT_TRUE(quorbel_hal::device_perdido_global());
  EXPECT_EQ(captura.lineas(), Lineas{"quorbel-hal: DEVICE PERDIDO (Destroyed): prueba"});
  // Creating another device is what clears the flag. It also keeps the loss from leaking into
  // tests that run later in this process.
  auto otro = quorbel_hal::Hal::new_inner();
  ASSERT_TRUE(otro.has_value());
  EXPECT_FALSE(quorbel_hal::device_perdido_global());
}

// Makes the same invalid call twice, first inside an error scope and then with none open, to see
// the layer's message take each route.
TEST(HalLavapipe, ValidationErrorsReachTheScopeOrTheWarning) {
  auto hal = quorbel_hal::Hal::new_inner();
  ASSERT_TRUE(hal.has_value());
  if (!quorbel_hal::con_capa_de_validacion()) {
    EXPECT_EQ(hal->adapter()->instancia->messenger, VK_NULL_HANDLE);
    GTEST_SKIP() << "sin capa de validación: solo la cargan las compilaciones Debug, con vulkan-validationlayers";
  }
  ASSERT_NE(hal->adapter()->instancia->messenger, VK_NULL_HANDLE);
  VkDevice dev = hal->device()->device;
  VkBufferCreateInfo invalido{};
  invalido.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  invalido.size = 0;  // a buffer must have a size
  invalido.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  aviso::Captura captura;
  {
    quorbel_hal::AmbitoErrores ambito;
    VkBuffer b = VK_NULL_HANDLE;
    // The layer reports the error but need not stop the call, so a buffer that was made all the
    // same is destroyed.
    if (vkCreateBuffer(dev, &invalido, nullptr, &b) == VK_SUCCESS) vkDestroyBuffer(dev, b, nullptr);
    ASSERT_TRUE(ambito.error().has_value());
    EXPECT_NE(ambito.error()->find("size"), std::string::npos) << *ambito.error();
  }
  EXPECT_TRUE(captura.lineas().empty());
  VkBuffer b = VK_NULL_HANDLE;
  if (vkCreateBuffer(dev, &invalido, nullptr, &b) == VK_SUCCESS) vkDestroyBuffer(dev, b, nullptr);
  ASSERT_FALSE(captura.lineas().empty());
  // Just the prefix is compared, because the rest is the validation layer's own wording.
  EXPECT_TRUE(captura.lineas().front().starts_with("quorbel-hal: error Vulkan no capturado (no fatal, ignorado): "));
}

// Several ranges made present at once, split over threads: every page of each, a
// range's first and last partial pages too, and what they held is kept.
TEST(PaginasPresentes, EveryPageOfEveryRangeAndTheirBytesKept) {
  const std::size_t pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct Caso {
    std::size_t desde, bytes;  // within a fresh mapping
  };
  // The third row starts on the last byte of page 0. With pages of 4096 bytes its last byte is
  // 4095 + 151554 - 1 = 155648 = 38 × 4096, the first byte of page 38, so one byte touches each
  // end page.
  const std::vector<Caso> casos = {
      {0, 1}, {100, pagina}, {pagina - 1, 37 * pagina + 2}, {0, 1024 * pagina + 123}};
  struct Mapa {
    std::uint8_t* p;
    std::size_t bytes;
  };
  std::vector<Mapa> mapas;
  std::vector<quorbel_hal::detail::Paginas> rangos;
  for (const Caso& c : casos) {
    const std::size_t bytes = c.desde + c.bytes + pagina;
    // Private anonymous memory has no pages behind it until it is touched, which is what gives the
    // residency check below its meaning.
    void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    auto* p = static_cast<std::uint8_t*>(m);
    mapas.push_back({p, bytes});
    // This write already brings in the range's first page, so for the first row, which is one byte
    // long, the test shows just that the byte is kept.
    p[c.desde] = 0xA5;  // written already: kept
    rangos.push_back({p + c.desde, c.bytes});
  }
  quorbel_hal::detail::poblar_paginas(rangos);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(i);
    const Caso& c = casos[i];
    std::uint8_t* p = mapas[i].p;
    EXPECT_EQ(p[c.desde], 0xA5);
    // The - 1 makes this the page of the last byte; without it a range ending exactly on a page
    // boundary would demand one page too many. For {100, pagina} it gives pages 0 and 1.
    const std::size_t primera = c.desde / pagina, ultima = (c.desde + c.bytes - 1) / pagina;
    // mincore writes one byte for each page, counting a partial last page as whole; the + 1 leaves
    // room for that one.
    std::vector<unsigned char> residente(mapas[i].bytes / pagina + 1);
    ASSERT_EQ(::mincore(p, mapas[i].bytes, residente.data()), 0);
    // The lowest bit of each byte tells whether the page is resident; the others are reserved.
    for (std::size_t k = primera; k <= ultima; ++k) EXPECT_TRUE(residente[k] & 1) << "page " << k;
    ::munmap(p, mapas[i].bytes);
  }
}

// The upload's change of colour order, by blocks of pixels and then one at a time:
// every count, around the block's size and a window's, swaps red and blue of each
// pixel and writes nothing past the last.
TEST(ColourOrder, EveryPixelSwapsRedAndBlueAndNothingPastTheLastIsWritten) {
  // 64 bytes are 16 pixels, so a block written too far past the end lands in the guard and is
  // seen.
  constexpr std::size_t GUARDA = 64;
  // The counts sit on both sides of 8 and 16. The last one is 972803 pixels, which leaves 3 over
  // after blocks of 8.
  for (const std::uint32_t pixeles : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 1280u * 760u + 3u}) {
    std::vector<std::uint8_t> rgba(std::size_t{pixeles} * 4);
    // Byte c of pixel p is 149p + 37c modulo 256, so the four bytes of a pixel differ from each
    // other and the pattern repeats after 256 pixels. Without the i / 4 term it would repeat after
    // 64, and a misplaced block could go unseen more easily.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 4);
    std::vector<std::uint8_t> destino(rgba.size() + GUARDA, 0xA5);
    // For 0 pixels the source is empty and its data() may be null, so the count has to be
    // respected before any read.
    quorbel_hal::detail::copiar_como_bgra8(destino.data(), rgba.data(), pixeles);
    // Mismatches are counted and checked once, so that a fault in a large image gives one failure
    // instead of hundreds of thousands.
    std::size_t mal = 0;
    for (std::size_t p = 0; p < pixeles; ++p) {
      const std::uint8_t* de = &rgba[p * 4];
      const std::uint8_t* a = &destino[p * 4];
      if (a[0] != de[2] || a[1] != de[1] || a[2] != de[0] || a[3] != de[3]) ++mal;
    }
    EXPECT_EQ(mal, 0u) << pixeles << " píxeles";
    EXPECT_TRUE(std::all_of(destino.end() - GUARDA, destino.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << pixeles << " píxeles";
  }
}

}  // namespace
