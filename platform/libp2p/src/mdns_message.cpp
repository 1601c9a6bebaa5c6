/*
 * Turns mDNS messages into packets and back, and builds and reads the messages with which peers
 * announce themselves. encode drives a Writer that appends big-endian fields to one growing
 * buffer; decode drives a Reader whose position advances through the packet, so both must visit
 * header, questions and the three record sections in the same order. peers_query and peer_answer
 * produce messages for encode, while asks_for_peers and peers_in inspect decoded ones. A malformed
 * packet makes decode fail, but peers_in passes over records it cannot use.
 */
#include "libp2p/mdns_message.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace libp2p::mdns {
namespace {

constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t MAX_NAME = 255;
constexpr std::size_t MAX_LABEL = 63;
constexpr std::uint16_t FLAG_RESPONSE = 0x8000;
constexpr std::uint16_t FLAG_AUTHORITATIVE = 0x0400;
constexpr std::string_view DNSADDR = "dnsaddr=";

Error malformed(std::string why) {
  return Error{ErrorKind::Dns, "mDNS message: " + std::move(why)};
}

class Writer {
 public:
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  // Writes length-prefixed labels ending in a zero byte, without compression. The empty name
  // becomes just that zero, and a final dot is accepted because nothing remains after it. A
  // leading or doubled dot gives an empty label, which is refused since its zero length would end
  // the name early.
  std::expected<void, Error> name(std::string_view dotted) {
    // The wire form is two bytes longer than the text: every dot turns into a length byte, and the
    // first length and the closing zero come on top. "a.b" has 3 characters and takes 5 bytes, so
    // the longest text that passes has 253.
    if (dotted.size() + 2 > MAX_NAME)
      return std::unexpected(malformed("name too long: " + std::string(dotted)));
    while (!dotted.empty()) {
      const auto dot = dotted.find('.');
      const auto label = dotted.substr(0, dot);
      if (label.empty() || label.size() > MAX_LABEL)
        return std::unexpected(malformed("bad label in " + std::string(dotted)));
      out_.push_back(static_cast<std::uint8_t>(label.size()));
      out_.insert(out_.end(), label.begin(), label.end());
      dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    out_.push_back(0);
    return {};
  }
  std::expected<void, Error> record(const Record& r) {
    if (auto ok = name(r.name); !ok) return ok;
    u16(r.type);
    u16(r.klass);
    u32(r.ttl);
    // The data length is known only once the data is written, so two zero bytes hold its place and
    // are overwritten below. The place is kept as an index because growing out_ may move its
    // storage.
    const std::size_t length_at = out_.size();
    u16(0);
    if (r.type == TYPE_PTR) {
      if (auto ok = name(r.target); !ok) return ok;
    } else if (r.type == TYPE_TXT) {
      for (const auto& text : r.texts) {
        if (text.size() > 255) return std::unexpected(malformed("text too long"));
        out_.push_back(static_cast<std::uint8_t>(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
      }
    }
    // The 2 takes out the length field itself. Types other than PTR and TXT arrive here with no
    // data written and get length 0.
    const std::size_t length = out_.size() - length_at - 2;
    if (length > 0xffff) return std::unexpected(malformed("record too long"));
    out_[length_at] = static_cast<std::uint8_t>(length >> 8);
    out_[length_at + 1] = static_cast<std::uint8_t>(length);
    return {};
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  std::optional<std::uint16_t> u16() {
    // at_ never exceeds packet_.size(), because each move of it is checked first; otherwise this
    // subtraction would wrap and reads would run past the packet.
    if (packet_.size() - at_ < 2) return std::nullopt;
    const auto v = static_cast<std::uint16_t>(packet_[at_] << 8 | packet_[at_ + 1]);
    at_ += 2;
    return v;
  }
  std::optional<std::uint32_t> u32() {
    auto high = u16();
    auto low = high ? u16() : std::nullopt;
    if (!low) return std::nullopt;
    return std::uint32_t{*high} << 16 | *low;
  }
  // A name at the current place; the place moves past it (not past what pointers lead to).
  std::expected<std::string, Error> name() { return name_at(at_, true); }
  // Reads with its own cursor, so that jumps do not disturb place, which ends just after the
  // name's bytes at the starting point: past the zero, or past the first pointer. With 3 'f' 'o'
  // 'o' at offset 40 and c0 0c at 44, the pointer leads to offset 12, place becomes 46, and the
  // labels found at 12 are added after "foo".
  std::expected<std::string, Error> name_at(std::size_t& place, bool move) {
    std::string out;
    std::size_t at = place;
    int jumps = 0;
    bool jumped = false;
    for (;;) {
      if (at >= packet_.size()) return std::unexpected(malformed("name runs past the end"));
      const std::uint8_t length = packet_[at];
      if ((length & 0xc0) == 0xc0) {
        if (at + 1 >= packet_.size()) return std::unexpected(malformed("name runs past the end"));
        const std::size_t target = static_cast<std::size_t>(length & 0x3f) << 8 | packet_[at + 1];
        // Only backwards, and only so often: no loop can hold the reader.
        if (target >= at || ++jumps > MAX_JUMPS) return std::unexpected(malformed("bad compression pointer"));
        if (!jumped && move) place = at + 2;
        jumped = true;
        at = target;
        continue;
      }
      if ((length & 0xc0) != 0) return std::unexpected(malformed("bad label kind"));
      if (length == 0) {
        if (!jumped && move) place = at + 1;
        return out;
      }
      if (at + 1 + length > packet_.size()) return std::unexpected(malformed("label runs past the end"));
      if (!out.empty()) out += '.';
      out.append(reinterpret_cast<const char*>(packet_.data() + at + 1), length);
      if (out.size() > MAX_NAME) return std::unexpected(malformed("name too long"));
      at += 1 + length;
    }
  }

  std::expected<Question, Error> question() {
    auto n = name();
    if (!n) return std::unexpected(n.error());
    // Each read runs only if the one before succeeded, so the last field is missing after a cut
    // anywhere in the chain and one test is enough.
    auto type = u16();
    auto klass = type ? u16() : std::nullopt;
    if (!klass) return std::unexpected(malformed("question runs past the end"));
    // The top bit of the class asks for a unicast answer.
    return Question{std::move(*n), *type, static_cast<std::uint16_t>(*klass & 0x7fff)};
  }

  std::expected<Record, Error> record() {
    Record r;
    auto n = name();
    if (!n) return std::unexpected(n.error());
    r.name = std::move(*n);
    auto type = u16();
    auto klass = type ? u16() : std::nullopt;
    auto ttl = klass ? u32() : std::nullopt;
    auto length = ttl ? u16() : std::nullopt;
    if (!length) return std::unexpected(malformed("record runs past the end"));
    if (packet_.size() - at_ < *length) return std::unexpected(malformed("record data runs past the end"));
    r.type = *type;
    r.klass = static_cast<std::uint16_t>(*klass & 0x7fff);  // the top bit flushes caches
    r.ttl = *ttl;
    const std::size_t end = at_ + *length;
    if (r.type == TYPE_PTR) {
      std::size_t place = at_;
      auto target = name_at(place, true);
      if (!target) return std::unexpected(target.error());
      // A pointer may lead outside the record, but the bytes read in place must not cross its end;
      // name_at checks against the whole packet alone.
      if (place > end) return std::unexpected(malformed("PTR target runs past its record"));
      r.target = std::move(*target);
    } else if (r.type == TYPE_TXT) {
      for (std::size_t at = at_; at < end;) {
        const std::size_t size = packet_[at];
        if (at + 1 + size > end) return std::unexpected(malformed("text runs past its record"));
        r.texts.emplace_back(reinterpret_cast<const char*>(packet_.data() + at + 1), size);
        at += 1 + size;
      }
    }
    // The declared length decides where the next record starts, so data of other types, and bytes
    // left over after a PTR target, are skipped.
    at_ = end;
    return r;
  }

  std::size_t left() const { return packet_.size() - at_; }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t at_ = 0;
};

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> encode(const Message& message) {
  Writer w;
  w.u16(message.id);
  w.u16(message.response ? FLAG_RESPONSE | FLAG_AUTHORITATIVE : 0);
  w.u16(static_cast<std::uint16_t>(message.questions.size()));
  w.u16(static_cast<std::uint16_t>(message.answers.size()));
  w.u16(static_cast<std::uint16_t>(message.authorities.size()));
  w.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& q : message.questions) {
    if (auto ok = w.name(q.name); !ok) return std::unexpected(ok.error());
    w.u16(q.type);
    w.u16(q.klass);
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& r : *section) {
      if (auto ok = w.record(r); !ok) return std::unexpected(ok.error());
    }
  }
  return w.take();
}

std::expected<Message, Error> decode(std::span<const std::uint8_t> packet) {
  if (packet.size() < HEADER_SIZE) return std::unexpected(malformed("shorter than its header"));
  Reader r(packet);
  Message m;
  // The six 16-bit reads from here on take exactly the 12 bytes checked above, so none comes back
  // empty. The braces around the counts guarantee evaluation from left to right, in packet order.
  m.id = *r.u16();
  m.response = (*r.u16() & FLAG_RESPONSE) != 0;
  const std::uint16_t counts[4] = {*r.u16(), *r.u16(), *r.u16(), *r.u16()};
  // Each entry takes at least 5 bytes (question) or 11 (record): a count the
  // packet cannot hold is refused before anything is reserved for it.
  const std::size_t least =
      counts[0] * std::size_t{5} + (counts[1] + counts[2] + counts[3]) * std::size_t{11};
  // One question and one answer need at least 5 + 11 = 16 bytes after the header. Entries can
  // still fail later if their names or data run out, and bytes after the last record are ignored.
  if (least > r.left()) return std::unexpected(malformed("counts larger than the packet"));
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    auto q = r.question();
    if (!q) return std::unexpected(q.error());
    m.questions.push_back(std::move(*q));
  }
  std::vector<Record>* sections[3] = {&m.answers, &m.authorities, &m.additionals};
  for (int s = 0; s < 3; ++s) {
    for (std::uint16_t i = 0; i < counts[s + 1]; ++i) {
      auto rec = r.record();
      if (!rec) return std::unexpected(rec.error());
      sections[s]->push_back(std::move(*rec));
    }
  }
  return m;
}

Message peers_query() {
  Message m;
  m.questions.push_back(Question{SERVICE_NAME, TYPE_PTR, CLASS_IN});
  return m;
}

// Puts one PTR in the answers, from the service name to this peer's full name, and one TXT per
// address in the additionals under that full name, by which peers_in joins them. With no addresses
// the PTR goes alone and yields no peer.
Message peer_answer(const std::string& peer_name, const PeerId& self, const std::vector<Multiaddr>& addresses,
                    std::uint32_t ttl) {
  Message m;
  m.response = true;
  const std::string full = peer_name + "." + SERVICE_NAME;
  Record ptr;
  ptr.name = SERVICE_NAME;
  ptr.type = TYPE_PTR;
  ptr.ttl = ttl;
  ptr.target = full;
  m.answers.push_back(std::move(ptr));
  const std::string suffix = "/p2p/" + self.to_string();
  for (const auto& address : addresses) {
    Record txt;
    txt.name = full;
    txt.type = TYPE_TXT;
    txt.ttl = ttl;
    txt.texts.push_back(std::string(DNSADDR) + address.without_peer_id().to_string() + suffix);
    m.additionals.push_back(std::move(txt));
  }
  return m;
}

bool asks_for_peers(const Message& message) {
  if (message.response) return false;
  return std::ranges::any_of(message.questions, [](const Question& q) {
    return (q.type == TYPE_PTR || q.type == 255) && same_name(q.name, SERVICE_NAME);
  });
}

// PTR records are taken from the answers alone, but their TXT records from all three sections.
// Results are not deduplicated: two PTRs with the same target report its addresses twice. The
// lifetime passed on is that of the TXT.
std::vector<Discovered> peers_in(const Message& message) {
  std::vector<Discovered> found;
  if (!message.response) return found;
  const std::vector<Record>* sections[3] = {&message.answers, &message.authorities, &message.additionals};
  for (const auto& ptr : message.answers) {
    if (ptr.type != TYPE_PTR || !same_name(ptr.name, SERVICE_NAME)) continue;
    for (const auto* section : sections) {
      for (const auto& txt : *section) {
        if (txt.type != TYPE_TXT || !same_name(txt.name, ptr.target)) continue;
        for (const auto& text : txt.texts) {
          if (!text.starts_with(DNSADDR)) continue;
          auto address = Multiaddr::parse(std::string_view(text).substr(DNSADDR.size()));
          if (!address) continue;
          auto peer = address->peer_id();
          if (!peer) continue;
          found.push_back(Discovered{std::move(*peer), address->without_peer_id(), txt.ttl});
        }
      }
    }
  }
  return found;
}

}  // namespace libp2p::mdns
