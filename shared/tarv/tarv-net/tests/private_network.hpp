#pragma once
// Test support: a network of the test's own, where a wildcard listener has
// only the loopback address to hand out.

#include <functional>

namespace tarv_net_test {

// Runs `body` on a thread of its own inside a new network namespace with only
// its loopback interface, brought up; threads that `body` starts share it.
// Returns false without running `body` when this process may not make
// namespaces (it is not root).
bool run_in_private_network(const std::function<void()>& body);

}  // namespace tarv_net_test
