/*
 * Checks how the present mode, the swapchain format and the alpha mode are picked from what a
 * surface offers and, for the first two, from an environment switch. A table row installs a fake
 * environment and a capture of warning lines, calls the chooser, then compares the result and the
 * lines written. Both guards live for one row, so neither a switch nor a line reaches the next
 * case. The order of the offered lists is part of the input: several expectations hold just
 * because the wanted entry does not come first.
 */
#include "quorbel_hal/formato.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"

namespace {

using quorbel_hal::AlphaMode;
using quorbel_hal::Formato;
using quorbel_hal::ObjetivoColor;
using quorbel_hal::PresentMode;
namespace aviso = quorbel_hal::aviso;

// With the switch unset, Mailbox is taken where offered and Fifo otherwise. A mode that is not
// offered and a word that is not recognised give the same mode as no switch, and no row may write
// a warning.
TEST(PresentMode, SwitchWordsAndFallbacks) {
  const std::vector<PresentMode> todos{PresentMode::Immediate, PresentMode::Mailbox, PresentMode::Fifo,
                                       PresentMode::FifoRelaxed};
  // Fifo comes first, so the Mailbox expected from this list cannot come from taking the first
  // offered mode.
  const std::vector<PresentMode> sin_immediate{PresentMode::Fifo, PresentMode::Mailbox};
  // Immediate is here too, whatever the name says; what counts is that Mailbox is missing, which
  // forces the step down to Fifo.
  const std::vector<PresentMode> solo_fifo{PresentMode::Fifo, PresentMode::Immediate};
  struct Caso {
    std::optional<std::string> valor;
    const std::vector<PresentMode>* ofrecidos;
    PresentMode esperado;
  };
  const Caso casos[] = {
      {std::nullopt, &todos, PresentMode::Mailbox},
      {std::nullopt, &solo_fifo, PresentMode::Fifo},
      {" VSync ", &todos, PresentMode::Fifo},
      {"fifo_relaxed", &todos, PresentMode::FifoRelaxed},
      {"FifoRelaxed", &todos, PresentMode::FifoRelaxed},
      {"novsync", &todos, PresentMode::Immediate},
      {"immediate", &sin_immediate, PresentMode::Mailbox},  // asked for, not offered
      {"mailbox", &solo_fifo, PresentMode::Fifo},
      {"rapidísimo", &todos, PresentMode::Mailbox},
  };
  for (const auto& c : casos) {
    env::FakeEnv fake;
    // An unset variable is left out of the fake altogether, which is not the same case as setting
    // it to an empty string.
    if (c.valor) fake.set("QUORBEL_PRESENT_MODE", *c.valor);
    env::ScopedEnv scope(fake);
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::choose_present_mode(*c.ofrecidos), c.esperado) << c.valor.value_or("(unset)");
    EXPECT_TRUE(captura.lineas().empty());
  }
}

// Blank or empty text counts as not asked and is silent, while an unknown word counts as asking
// for srgb8 and warns. So nullopt stands for "no request", not for "not understood".
TEST(ObjetivoColor, Words) {
  struct Caso {
    const char* valor;
    std::optional<ObjetivoColor> esperado;
    bool aviso;
  };
  const Caso casos[] = {
      {"8", ObjetivoColor::Srgb8, false},   {"SRGB", ObjetivoColor::Srgb8, false},
      {"10bit", ObjetivoColor::Rgb10, false}, {" rgb10 ", ObjetivoColor::Rgb10, false},
      {"HDR", ObjetivoColor::Float16, false}, {"f16", ObjetivoColor::Float16, false},
      {"  ", std::nullopt, false},          {"", std::nullopt, false},
      {"Brillante", ObjetivoColor::Srgb8, true},
  };
  for (const auto& c : casos) {
    env::ScopedEnv scope(env::FakeEnv{{"QUORBEL_COLOR", c.valor}});
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::objetivo_pedido(), c.esperado) << c.valor;
    if (c.aviso) {
      // The row passes "Brillante" but the line quotes «brillante»: the message shows the word
      // after it was put in lower case.
      EXPECT_EQ(captura.lineas(),
                std::vector<std::string>{"quorbel-hal: QUORBEL_COLOR=«brillante» no reconocido; uso srgb8"});
    } else {
      EXPECT_TRUE(captura.lineas().empty()) << c.valor;
    }
  }
  // The table has no row for an unset variable, so that case is checked here.
  env::ScopedEnv sin(env::FakeEnv{});
  EXPECT_EQ(quorbel_hal::objetivo_pedido(), std::nullopt);
}

// No ScopedEnv here: the test relies on the empty environment installed for the whole run, where
// QUORBEL_COLOR is unset.
TEST(FormatoDeSwapchain, WithoutTargetTakesTheEightBitListSilently) {
  aviso::Captura captura;
  // The sRGB format is offered first, yet the plain unorm one wins: the preferred list is searched
  // before the order of the offer counts.
  EXPECT_EQ(quorbel_hal::formato_de_swapchain(std::vector{Formato::Bgra8UnormSrgb, Formato::Rgba8Unorm}, "ventana"),
            Formato::Rgba8Unorm);
  // Nothing of the lists offered: the first offered format.
  EXPECT_EQ(quorbel_hal::formato_de_swapchain(std::vector{Formato::Bgra8UnormSrgb}, "ventana"), Formato::Bgra8UnormSrgb);
  EXPECT_EQ(quorbel_hal::formato_de_swapchain(std::vector<Formato>{}, "ventana"), std::nullopt);
  EXPECT_TRUE(captura.lineas().empty());
}

// A granted target follows its own order of preference: srgb8 takes Bgra8Unorm though Rgba8Unorm
// is offered first. When none of its formats is offered, another one is still returned and the
// line says DEGRADADO, with the formats wanted and those offered.
TEST(FormatoDeSwapchain, ReportsWhenATargetIsAsked) {
  struct Caso {
    const char* valor;
    std::vector<Formato> ofrecidos;
    std::optional<Formato> esperado;
    // Compared as a whole, so an extra line, a missing one or a change of order fails the case.
    std::vector<std::string> lineas;
  };
  const std::vector<Caso> casos = {
      {"hdr",
       {Formato::Rgb10a2Unorm, Formato::Bgra8Unorm},
       Formato::Rgb10a2Unorm,
       {"quorbel-hal[ventana]: QUORBEL_COLOR=float16 DEGRADADO a A2B10G10R10_UNORM_PACK32: la surface no ofrece ninguno "
        "de [R16G16B16A16_SFLOAT]; ofrece [A2B10G10R10_UNORM_PACK32, B8G8R8A8_UNORM]"}},
      {"f16",
       {Formato::Bgra8Unorm, Formato::Rgba16Float},
       Formato::Rgba16Float,
       {"quorbel-hal[ventana]: QUORBEL_COLOR=float16 concedido: R16G16B16A16_SFLOAT"}},
      {"srgb8",
       {Formato::Rgba8Unorm, Formato::Bgra8Unorm},
       Formato::Bgra8Unorm,
       {"quorbel-hal[ventana]: QUORBEL_COLOR=srgb8 concedido: B8G8R8A8_UNORM"}},
      {"10",
       {Formato::Bgra8UnormSrgb},
       Formato::Bgra8UnormSrgb,
       {"quorbel-hal[ventana]: QUORBEL_COLOR=rgb10 DEGRADADO a B8G8R8A8_SRGB: la surface no ofrece ninguno de "
        "[A2B10G10R10_UNORM_PACK32]; ofrece [B8G8R8A8_SRGB]"}},
      {"10", {}, std::nullopt, {"quorbel-hal[ventana]: QUORBEL_COLOR=rgb10: la surface no ofrece ningún formato"}},
      // An unrecognised word warns once, then reports as srgb8.
      {"nítido",
       {static_cast<Formato>(1000), Formato::Rgba8Unorm},
       Formato::Rgba8Unorm,
       {"quorbel-hal: QUORBEL_COLOR=«nítido» no reconocido; uso srgb8",
        "quorbel-hal[ventana]: QUORBEL_COLOR=srgb8 concedido: R8G8B8A8_UNORM"}},
  };
  for (const auto& c : casos) {
    env::ScopedEnv scope(env::FakeEnv{{"QUORBEL_COLOR", c.valor}});
    aviso::Captura captura;
    EXPECT_EQ(quorbel_hal::formato_de_swapchain(c.ofrecidos, "ventana"), c.esperado) << c.valor;
    EXPECT_EQ(captura.lineas(), c.lineas) << c.valor;
  }
}

TEST(FormatoDeSwapchain, UnknownFormatsAreNamedByNumber) {
  EXPECT_EQ(quorbel_hal::nombre(static_cast<Formato>(1000)), "VkFormat(1000)");
  // Called directly, the report has no "quorbel-hal[ventana]" prefix; that is put on by the path
  // through formato_de_swapchain.
  EXPECT_EQ(quorbel_hal::informe_formato(ObjetivoColor::Srgb8, static_cast<Formato>(7), std::vector{static_cast<Formato>(7)}),
            "QUORBEL_COLOR=srgb8 DEGRADADO a VkFormat(7): la surface no ofrece ninguno de [B8G8R8A8_UNORM, "
            "R8G8B8A8_UNORM]; ofrece [VkFormat(7)]");
}

// An empty offer gives the window nullopt but the layer Opaque, so a caller has a missing value to
// handle just for the window.
TEST(AlphaMode, WindowTakesTheFirstLayerPrefersBlending) {
  using V = std::vector<AlphaMode>;
  EXPECT_EQ(quorbel_hal::alpha_de_ventana(V{AlphaMode::Opaque, AlphaMode::Inherit}), AlphaMode::Opaque);
  EXPECT_EQ(quorbel_hal::alpha_de_ventana(V{}), std::nullopt);
  EXPECT_EQ(quorbel_hal::alpha_de_capa(V{AlphaMode::Opaque, AlphaMode::Inherit}), AlphaMode::Inherit);
  // PreMultiplied wins although PostMultiplied comes first: the layer ranks the modes itself
  // instead of following the offer.
  EXPECT_EQ(quorbel_hal::alpha_de_capa(V{AlphaMode::PostMultiplied, AlphaMode::PreMultiplied}), AlphaMode::PreMultiplied);
  EXPECT_EQ(quorbel_hal::alpha_de_capa(V{AlphaMode::Opaque}), AlphaMode::Opaque);
  EXPECT_EQ(quorbel_hal::alpha_de_capa(V{}), AlphaMode::Opaque);
}

}  // namespace
