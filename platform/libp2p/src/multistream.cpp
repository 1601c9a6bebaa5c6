/*
 * Agrees on the protocol of a stream by exchanging short text messages, each sent as a varint
 * length, the text and a newline. Send what start returns, then pass incoming bytes to receive in
 * pieces of any size; an incomplete message waits in pending_. The returned Step carries replies
 * to send and, once a protocol is agreed, its name and the bytes that came after the agreement.
 * Later bytes belong to that protocol and must not go to receive, which would read them as
 * messages.
 */
#include "libp2p/multistream.hpp"

#include "libp2p/varint.hpp"

namespace libp2p::multistream {
namespace {

Error negotiation_error(std::string detail) {
  return Error{ErrorKind::Negotiation, std::move(detail)};
}

void append_message(std::vector<std::uint8_t>& out, std::string_view text) {
  // The length counts the newline: "ls" goes out as 3, 'l', 's', newline.
  varint::append(out, text.size() + 1);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\n');
}

std::vector<std::uint8_t> rest_after(std::vector<std::uint8_t>& pending, std::size_t used) {
  std::vector<std::uint8_t> rest(pending.begin() + static_cast<std::ptrdiff_t>(used), pending.end());
  pending.clear();
  return rest;
}

// Takes the complete messages of `pending`: first the header, then each one
// goes to `answer`, which queues replies in the step and returns true once a
// protocol is agreed. Whatever follows the agreement is the step's leftover.
template <class Answer>
std::expected<Step, Error> take_messages(std::vector<std::uint8_t>& pending, bool& header_seen,
                                         Answer answer) {
  // used counts the bytes of the messages handled in this call, and pending is cut once at the
  // end. An error leaves them in place, so a negotiation cannot be resumed after one.
  Step step;
  std::size_t used = 0;
  for (;;) {
    const auto parsed = parse_message(std::span(pending).subspan(used));
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) break;
    used += (*parsed)->size;
    const std::string& text = (*parsed)->text;
    // header_seen outlives the call, so the header is demanded once, as the first message, however
    // the bytes are split.
    if (!header_seen) {
      if (text != PROTOCOL_ID) {
        return std::unexpected(negotiation_error("el otro lado no habla " + std::string(PROTOCOL_ID)));
      }
      header_seen = true;
      continue;
    }
    auto agreed = answer(text, step);
    if (!agreed) return std::unexpected(agreed.error());
    if (*agreed) {
      step.leftover = rest_after(pending, used);
      return step;
    }
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  return step;
}

}  // namespace

std::vector<std::uint8_t> message(std::string_view text) {
  std::vector<std::uint8_t> out;
  append_message(out, text);
  return out;
}

// An empty optional means that more bytes are needed; an error means that more would not help. The
// length is judged before the body arrives, so an oversized message is refused at once and not
// waited for.
std::expected<std::optional<Parsed>, Error> parse_message(std::span<const std::uint8_t> bytes) {
  const auto length = varint::decode(bytes);
  if (!length) {
    if (length.error() == varint::VarintError::Truncated && bytes.size() < 3) return std::optional<Parsed>{};
    return std::unexpected(negotiation_error("longitud de mensaje inválida"));
  }
  if (length->value == 0 || length->value > MAX_MESSAGE) {
    return std::unexpected(negotiation_error("mensaje de " + std::to_string(length->value) + " bytes"));
  }
  const std::size_t size = length->size + static_cast<std::size_t>(length->value);
  if (bytes.size() < size) return std::optional<Parsed>{};
  if (bytes[size - 1] != '\n') return std::unexpected(negotiation_error("mensaje sin salto de línea"));
  const auto text = bytes.subspan(length->size, static_cast<std::size_t>(length->value) - 1);
  return Parsed{std::string(text.begin(), text.end()), size};
}

Dialer::Dialer(std::vector<std::string> protocols) : protocols_(std::move(protocols)) {}

// The first proposal goes out together with the header, without waiting for the other side's
// header, which saves a round trip.
std::vector<std::uint8_t> Dialer::start() {
  std::vector<std::uint8_t> out;
  append_message(out, PROTOCOL_ID);
  if (!protocols_.empty()) append_message(out, protocols_[0]);
  return out;
}

std::expected<Step, Error> Dialer::receive(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  return take_messages(pending_, header_seen_,
                       [this](const std::string& text, Step& step) -> std::expected<bool, Error> {
                         if (proposing_ >= protocols_.size())
                           return std::unexpected(negotiation_error("respuesta sin propuesta"));
                         if (text == protocols_[proposing_]) {
                           step.protocol = text;
                           return true;
                         }
                         if (text != NOT_AVAILABLE)
                           return std::unexpected(negotiation_error("respuesta inesperada «" + text + "»"));
                         // With two protocols, the first refusal moves proposing_ from 0 to 1 and
                         // sends the second; another moves it to 2 and ends with an error naming
                         // both.
                         if (++proposing_ == protocols_.size()) {
                           std::string tried;
                           for (const auto& p : protocols_) tried += (tried.empty() ? "" : ", ") + p;
                           return std::unexpected(negotiation_error("el otro lado no admite " + tried));
                         }
                         append_message(step.send, protocols_[proposing_]);
                         return false;
                       });
}

Listener::Listener(std::function<bool(std::string_view)> supports) : supports_(std::move(supports)) {}

std::vector<std::uint8_t> Listener::start() {
  return message(PROTOCOL_ID);
}

std::expected<Step, Error> Listener::receive(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  return take_messages(pending_, header_seen_,
                       [this](const std::string& text, Step& step) -> std::expected<bool, Error> {
                         // The two reserved words never reach supports_, so neither can be agreed
                         // as a protocol; they are refused and counted like any other. An empty
                         // supports_ refuses everything.
                         if (text != NOT_AVAILABLE && text != "ls" && supports_ && supports_(text)) {
                           append_message(step.send, text);
                           step.protocol = text;
                           return true;
                         }
                         // Counted over the whole negotiation, not per call: MAX_PROPOSALS
                         // refusals are answered and the next one ends it, so a dialer cannot go
                         // on proposing forever.
                         if (++proposals_ > MAX_PROPOSALS)
                           return std::unexpected(negotiation_error("demasiadas propuestas rechazadas"));
                         append_message(step.send, NOT_AVAILABLE);
                         return false;
                       });
}

}  // namespace libp2p::multistream
