// The example under a real accessibility stack: a session bus of its own with
// at-spi2-core's services, and a small assistive technology over libatspi that
// finds the window "Quorbel" and its button and clicks it.

#include <gtest/gtest.h>

#include <filesystem>

#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"

namespace {

using namespace std::chrono_literals;
using quorbel_prueba::entorno_hijo;
using quorbel_prueba::Hijo;
using quorbel_prueba::real;

// A window test: it runs alone, like every "Timing" suite.
class AtspiTiming : public ::testing::Test {
 protected:
  outside_tool::ScratchDir home_{TEST_BINARY_DIR};
};

TEST_F(AtspiTiming, AnAssistiveTechnologyFindsTheWindowAndClicksItsButton) {
  if (!real("DISPLAY")) GTEST_SKIP() << "sin display";
  if (auto falta = outside_tool::missing("dbus-run-session")) FAIL() << *falta;
  ASSERT_TRUE(std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
      << "at-spi-bus-launcher: not found; it comes with the Debian package at-spi2-core (run "
         "scripts/install-deps)";
  // GSettings in memory: switching accessibility on writes no user settings.
  Hijo cliente({"dbus-run-session", "--", QUORBEL_ATSPI_CLIENT, QUORBEL_EJEMPLO},
               entorno_hijo(true, {"GSETTINGS_BACKEND=memory"}, home_.path()),
               quorbel_prueba::Salida::Capturada);
  ASSERT_TRUE(cliente.vivo());
  const int codigo = cliente.espera_salida(45s);
  EXPECT_EQ(codigo, 0) << cliente.err();
  const std::string& salida = cliente.err();
  EXPECT_NE(salida.find("ventana Quorbel\n"), std::string::npos) << salida;
  EXPECT_NE(salida.find("botón Añadir nudo\n"), std::string::npos) << salida;
  EXPECT_NE(salida.find("pulsado 1\n"), std::string::npos) << salida;
  // The tree after the press is the new frame's.
  EXPECT_NE(salida.find("etiqueta pulsado 1 veces\n"), std::string::npos) << salida;
}

}  // namespace
