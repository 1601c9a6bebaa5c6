// Installs the fixed font configuration before any test makes a typesetter.
#include "test_fonts.hpp"

namespace {

class FontEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    scope_ = std::make_unique<quorbel_text::ScopedSystemFonts>(quorbel_text::testing::test_system_fonts());
  }
  void TearDown() override { scope_.reset(); }

 private:
  std::unique_ptr<quorbel_text::ScopedSystemFonts> scope_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FontEnvironment);

}  // namespace
