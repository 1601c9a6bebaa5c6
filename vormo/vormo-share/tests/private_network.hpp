#pragma once
// Test support: a network of the test's own, for the fixed beacon port.

#include <functional>

namespace vormo_share_testing {

// Runs `body` on a thread of its own inside a new network namespace that has
// only its loopback interface, brought up: port 7701 there belongs to the test
// alone, and nothing sent there, broadcasts included, leaves the machine.
// Threads that `body` starts share the namespace. Returns false without
// running `body` when this process may not make namespaces (it is not root).
bool run_in_private_network(const std::function<void()>& body);

}  // namespace vormo_share_testing
