// multistream-select as the other side of a fresh connection or stream speaks
// it, fed to both roles in pieces of the sizes the input's first byte picks.
// A message reads back from its own encoding; an agreement names a protocol
// this side offered or serves, and what follows it is the tail of what came.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzzing/target.hpp"
#include "libp2p/multistream.hpp"

namespace {

using fuzzing::check;
namespace ms = libp2p::multistream;

const std::vector<std::string> DIALER_OFFERS = {"/noise", "/yamux/1.0.0"};

bool listener_serves(std::string_view protocol) {
  return protocol == "/yamux/1.0.0" || protocol == "/ipfs/id/1.0.0";
}

bool is_tail_of(std::span<const std::uint8_t> tail, std::span<const std::uint8_t> whole) {
  return tail.size() <= whole.size() && std::ranges::equal(tail, whole.last(tail.size()));
}

// Every reply is whole messages, each "na" or the protocol agreed on.
void check_negotiation_replies(std::span<const std::uint8_t> send, const std::optional<std::string>& agreed) {
  while (!send.empty()) {
    const auto parsed = ms::parse_message(send);
    check(parsed && *parsed, "a reply is whole messages");
    const std::string& text = (**parsed).text;
    check(text == ms::NOT_AVAILABLE || text == agreed || text == DIALER_OFFERS[1],
          "a reply refuses, agrees or proposes");
    send = send.subspan((**parsed).size);
  }
}

template <class Side>
void run_negotiation(Side side, std::span<const std::uint8_t> input, std::size_t piece) {
  std::size_t fed = 0;
  while (fed < input.size()) {
    const std::size_t n = std::min(piece, input.size() - fed);
    auto step = side.receive(input.subspan(fed, n));
    fed += n;
    if (!step) return;
    check_negotiation_replies(step->send, step->protocol);
    if (step->protocol) {
      check(is_tail_of(step->leftover, input.first(fed)), "the leftover is what came after the agreement");
      if constexpr (std::is_same_v<Side, ms::Listener>) {
        check(listener_serves(*step->protocol), "a listener agrees only to what it serves");
      } else {
        check(std::ranges::find(DIALER_OFFERS, *step->protocol) != DIALER_OFFERS.end(),
              "a dialer agrees only to what it offered");
      }
      return;
    }
    check(step->leftover.empty(), "no leftover before an agreement");
  }
}

}  // namespace

FUZZ_TARGET(multistream) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const auto input = fuzzing::as_bytes(data + 1, size - 1);

  if (auto parsed = ms::parse_message(input); parsed && *parsed) {
    const auto& message = **parsed;
    check(message.size <= input.size() && message.size <= ms::MAX_MESSAGE + 2, "a message stays in bounds");
    check(std::ranges::equal(ms::message(message.text), input.first(message.size)),
          "a message is its own encoding");
  }
  run_negotiation(ms::Listener(listener_serves), input, piece);
  ms::Dialer dialer(DIALER_OFFERS);
  (void)dialer.start();
  run_negotiation(std::move(dialer), input, piece);
  return 0;
}
