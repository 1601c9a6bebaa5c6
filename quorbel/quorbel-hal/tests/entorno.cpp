// The GPU switches are read from the environment; the tests start from an empty one,
// whatever the developer's shell exports, and install their own values per case.
#include <gtest/gtest.h>

#include <memory>

#include "env/env.hpp"

namespace {

class EntornoVacio : public ::testing::Environment {
 public:
  void SetUp() override { scope_ = std::make_unique<env::ScopedEnv>(env::FakeEnv{}); }
  void TearDown() override { scope_.reset(); }

 private:
  std::unique_ptr<env::ScopedEnv> scope_;
};

[[maybe_unused]] ::testing::Environment* const REGISTRO = ::testing::AddGlobalTestEnvironment(new EntornoVacio);

}  // namespace
