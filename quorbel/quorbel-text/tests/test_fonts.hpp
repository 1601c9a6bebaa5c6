#pragma once
// The tests' fixed system fonts, installed for the whole test binary.

#include <gtest/gtest.h>

#include <memory>

#include "quorbel_text/font_context.hpp"

namespace quorbel_text::testing {

inline quorbel_text::SystemFonts test_system_fonts() {
  return quorbel_text::SystemFonts::from_config_file(TEST_SOURCE_DIR "/fonts.conf");
}

}  // namespace quorbel_text::testing
