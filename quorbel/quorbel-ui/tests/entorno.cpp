// Every switch of the runtime is cached on first query; the tests make that first
// query see an empty environment, whatever the developer's shell exports.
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
