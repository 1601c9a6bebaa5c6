// DNS answers to a dnsaddr lookup, as a resolver hands them back: the input
// itself as an answer message, whose records are never more than it counts
// nor longer than its bytes; and the input read as records put into an answer
// message, whose TXT records come back in order, each its strings joined, or,
// when a string claims more bytes than its record holds, fail.
//
// The records: a type byte, a count byte (its low 7 bits: how many strings;
// bit 7: the last string's length says one byte more than it holds), then the
// strings, each a length byte and its bytes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzing/target.hpp"
#include "libp2p/dns.hpp"

namespace {

using fuzzing::check;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t TYPE_TXT = 16;
constexpr std::uint16_t CLASS_IN = 1;

struct Record {
  std::uint16_t type = TYPE_TXT;
  std::vector<Bytes> strings;  // other types than TXT carry them back to back
  bool overlong = false;       // the last string claims a byte more than it holds
};

std::vector<Record> records_of(std::span<const std::uint8_t> input) {
  std::vector<Record> records;
  while (input.size() >= 2) {
    Record record{input[0], {}, (input[1] & 0x80) != 0};
    std::size_t count = input[1] & 0x7f;
    input = input.subspan(2);
    for (; count > 0 && !input.empty(); --count) {
      const std::size_t n = std::min<std::size_t>(input[0], input.size() - 1);
      record.strings.emplace_back(input.begin() + 1, input.begin() + 1 + static_cast<std::ptrdiff_t>(n));
      input = input.subspan(1 + n);
    }
    record.overlong = record.overlong && !record.strings.empty() && record.strings.back().size() < 255;
    records.push_back(std::move(record));
  }
  return records;
}

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A response to "_dnsaddr.example TXT": the question once, then each record
// under a pointer to its name; the joined texts of the TXT ones in `texts`,
// and whether one of them is overlong in `broken`.
Bytes answer_of(const std::vector<Record>& records, std::vector<std::string>& texts, bool& broken) {
  Bytes out;
  put16(out, 0x1234);  // id
  put16(out, 0x8180);  // a response, recursion desired and available, no error
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(records.size()));
  put16(out, 0);
  put16(out, 0);
  for (const std::string_view label : {"_dnsaddr", "example"}) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
  put16(out, TYPE_TXT);
  put16(out, CLASS_IN);
  for (const auto& record : records) {
    Bytes data;
    std::string text;
    for (const auto& piece : record.strings) {
      const bool claims_more = record.overlong && &piece == &record.strings.back();
      if (record.type == TYPE_TXT) data.push_back(static_cast<std::uint8_t>(piece.size() + claims_more));
      data.insert(data.end(), piece.begin(), piece.end());
      text.append(piece.begin(), piece.end());
    }
    if (record.type == TYPE_TXT && record.overlong) broken = true;
    if (record.type == TYPE_TXT) texts.push_back(std::move(text));
    put16(out, 0xc00c);  // the question's name
    put16(out, record.type);
    put16(out, CLASS_IN);
    put16(out, 0);
    put16(out, 60);  // time to live
    put16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

void check_any_answer(std::span<const std::uint8_t> bytes) {
  const auto records = libp2p::txt_records(bytes);
  if (!records) return;
  check(bytes.size() >= 12, "an answer has its header");
  const std::size_t counted = std::size_t{bytes[6]} << 8 | bytes[7];
  check(records->size() <= counted, "no more records than the answer counts");
  std::size_t total = 0;
  for (const auto& text : *records) total += text.size();
  check(total <= bytes.size(), "records hold no more than the answer's bytes");
}

}  // namespace

FUZZ_TARGET(dns_txt) {
  const auto input = fuzzing::as_bytes(data, size);
  check_any_answer(input);
  std::vector<std::string> texts;
  bool broken = false;
  const Bytes answer = answer_of(records_of(input), texts, broken);
  const auto read = libp2p::txt_records(answer);
  if (broken) {
    check(!read.has_value(), "a string longer than its record fails the answer");
    return 0;
  }
  check(read.has_value(), "a well-formed answer reads");
  check(*read == texts, "each TXT record reads as its strings joined, in order");
  return 0;
}
