/*
 * Pins the daemon's frame format: a 4-byte little-endian body length, then a body that opens with
 * a variant index. Encoded requests and responses are compared byte for byte with literal frames,
 * and raw reply bytes are pushed through a real loopback connection to exercise the decoder. The
 * remaining tests cover the body size limit in both directions, malformed or truncated replies,
 * and spare bytes inside a body.
 */
#include "hoska_sorel_daemon/wire.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "hoska_sorel_daemon/listener.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;
using hoska_sorel_daemon::transport::deadline_in;
using hoska_sorel_daemon::transport::Listener;
using hoska_sorel_daemon::transport::TcpStream;
using hoska_sorel_daemon::wire::encode_frame;
using hoska_sorel_daemon::wire::MAX_BODY;
using hoska_sorel_daemon::wire::read_frame;
using hoska_sorel_daemon::wire::Request;
using hoska_sorel_daemon::wire::Response;
using hoska_sorel_daemon::wire::write_frame;
using socket_local::ErrorKind;
using Bytes = compact::Bytes;

// Both ends of one loopback connection.
struct Connection {
  outside_tool::ScratchDir folder{TEST_BINARY_DIR};
  // Members initialise in declaration order, and each needs the one before: the listener binds
  // inside the folder, the client needs its port, and accept needs a client already connecting.
  // Reordering them breaks the setup.
  Listener listener = Listener::bind(folder.path() / "sorel.sock").value();
  TcpStream client =
      TcpStream::connect_loopback(listener.port(), deadline_in(std::chrono::seconds{5})).value();
  TcpStream server = listener.accept(std::chrono::seconds{5}).value();
};

Bytes frame(std::initializer_list<std::uint8_t> bytes) {
  return Bytes(bytes);
}

// A frame header for a body of `n` bytes.
Bytes header(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

TEST(Frames, RequestsAreByteExact) {
  struct Case {
    const char* name;
    Request request;
    Bytes bytes;
  };
  // Strings and lists carry a length or count first: the batch {"a", ""} is index 3, count 2, then
  // 01 61 and a bare 00, five body bytes in all.
  const Case cases[] = {
      {"model info", {Request::ModelInfo{}}, frame({0x01, 0, 0, 0, 0x00})},
      {"embed abc", {Request::Embed{"abc"}}, frame({0x05, 0, 0, 0, 0x02, 0x03, 0x61, 0x62, 0x63})},
      {"empty batch", {Request::EmbedBatch{}}, frame({0x02, 0, 0, 0, 0x03, 0x00})},
      {"batch of two",
       {Request::EmbedBatch{{"a", ""}}},
       frame({0x05, 0, 0, 0, 0x03, 0x02, 0x01, 0x61, 0x00})},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_frame(c.request).value(), c.bytes) << c.name;
}

TEST(Frames, ResponsesAreByteExact) {
  ModelId hashed{"m", 2, hoska_sorel_core::ModelHash{}};
  (*hashed.hash)[0] = 0xab;
  // Index 0, name "m", dim 2, then 1 for a hash that is present and its first byte; the resize
  // adds the other 31, giving a 37-byte body.
  Bytes with_hash = {0x00, 0x01, 0x6d, 0x02, 0x01, 0xab};
  with_hash.resize(with_hash.size() + 31, 0x00);
  Bytes with_hash_frame = header(static_cast<std::uint32_t>(with_hash.size()));
  with_hash_frame.insert(with_hash_frame.end(), with_hash.begin(), with_hash.end());

  struct Case {
    const char* name;
    Response response;
    Bytes bytes;
  };
  const Case cases[] = {
      {"model info with hash", {Response::ModelInfo{hashed}}, with_hash_frame},
      // 1.0f and -2.0f, little-endian.
      {"embedding",
       {Response::Embedding{EmbeddingVector{ModelId{"m", 2, std::nullopt}, {1.0f, -2.0f}}}},
       frame({0x0e, 0, 0, 0, 0x02, 0x01, 0x6d, 0x02, 0x00, 0x02, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00,
              0xc0})},
      {"no embeddings", {Response::Embeddings{}}, frame({0x02, 0, 0, 0, 0x03, 0x00})},
      {"error", {Response::Error{"x"}}, frame({0x03, 0, 0, 0, 0x04, 0x01, 0x78})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_frame(c.response).value(), c.bytes);
    Connection link;
    ASSERT_TRUE(link.server.write_all(c.bytes));
    auto read = read_frame<Response>(link.client);
    ASSERT_TRUE(read) << read.error().mensaje;
    // Encoding the decoded value again and getting the same bytes shows that reading dropped or
    // altered no encoded field.
    EXPECT_EQ(encode_frame(*read).value(), c.bytes);
  }
}

// An Embed whose body is `body` bytes long: index, 4-byte length, text.
Request embed_with_body(std::size_t body) {
  // The 5 is one index byte plus a length that takes four bytes only for texts of 2^21 to 2^28 - 1
  // bytes, so this helper suits bodies near MAX_BODY, not small ones.
  return {Request::Embed{std::string(body - 5, 'a')}};
}

TEST(Frames, EightMebibytesPassAndOneByteMoreIsRefusedWhenSending) {
  EXPECT_EQ(encode_frame(embed_with_body(MAX_BODY)).value().size(), 4u + MAX_BODY);
  const auto refused = encode_frame(embed_with_body(MAX_BODY + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(refused.error().mensaje, "frame demasiado grande");

  Connection link;
  // A frame this large may not fit in the socket buffers, so the write can block until the peer
  // reads; doing both on one thread could hang.
  std::thread reader([&] {
    auto got = read_frame<Request>(link.server);
    ASSERT_TRUE(got) << got.error().mensaje;
    EXPECT_EQ(std::get<Request::Embed>(got->kind).text.size(), MAX_BODY - 5);
  });
  EXPECT_TRUE(write_frame(link.client, embed_with_body(MAX_BODY)));
  reader.join();

  // The refused frame leaves the stream untouched: the peer sees only the end.
  EXPECT_EQ(write_frame(link.client, embed_with_body(MAX_BODY + 1)).error().mensaje,
            "frame demasiado grande");
  { TcpStream closed = std::move(link.client); }
  std::uint8_t byte = 0;
  // Had any byte of the refused frame been sent, this one-byte read would succeed instead of
  // meeting the end.
  EXPECT_EQ(link.server.read_exact(std::span(&byte, 1)).error().kind, ErrorKind::UnexpectedEof);
}

TEST(Frames, EightMebibytesPassAndOneByteMoreIsRefusedWhenReading) {
  Connection link;
  // The length is stored in 7-bit groups, lowest first: 123 + 127 * 2^7 + 127 * 2^14 + 3 * 2^21 =
  // 8388603, which is 8 MiB less 5.
  Bytes body = {0x04, 0xfb, 0xff, 0xff, 0x03};  // Error, text of MAX_BODY - 5 bytes
  body.resize(MAX_BODY, 'e');
  Bytes whole = header(MAX_BODY);
  whole.insert(whole.end(), body.begin(), body.end());
  std::thread writer([&] { EXPECT_TRUE(link.server.write_all(whole)); });
  auto got = read_frame<Response>(link.client);
  // Join before the ASSERT below: a failed one returns from the test, and destroying a thread that
  // is still joinable terminates the program.
  writer.join();
  ASSERT_TRUE(got) << got.error().mensaje;
  EXPECT_EQ(std::get<Response::Error>(got->kind).message.size(), MAX_BODY - 5);

  // Refused from the header alone: no body follows and the read does not wait for one.
  ASSERT_TRUE(link.server.write_all(header(MAX_BODY + 1)));
  // The server end stays open, so a reader that did wait for a body would run into this deadline
  // rather than an end of stream.
  link.client.set_deadline(deadline_in(std::chrono::seconds{5}));
  const auto refused = read_frame<Response>(link.client);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(refused.error().mensaje, "frame demasiado grande");
}

TEST(Frames, MalformedRepliesAreInvalidDataAndShortOnesAnEarlyEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
    ErrorKind kind;
  };
  // InvalidData is for a body that arrived whole but does not decode, such as two floats announced
  // and four bytes given; UnexpectedEof is for a stream that ends before the header or the
  // announced body is complete.
  const Case cases[] = {
      {"variant index 5", frame({0x01, 0, 0, 0, 0x05}), ErrorKind::InvalidData},
      {"variant index past 32 bits", frame({0x05, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x7f}),
       ErrorKind::InvalidData},
      {"string longer than the body", frame({0x03, 0, 0, 0, 0x04, 0x05, 0x61}), ErrorKind::InvalidData},
      {"text not UTF-8", frame({0x03, 0, 0, 0, 0x04, 0x01, 0xff}), ErrorKind::InvalidData},
      {"hash option byte 2", frame({0x05, 0, 0, 0, 0x00, 0x01, 0x6d, 0x02, 0x02}), ErrorKind::InvalidData},
      {"floats cut short", frame({0x0a, 0, 0, 0, 0x02, 0x01, 0x6d, 0x02, 0x00, 0x02, 0, 0, 0x80, 0x3f}),
       ErrorKind::InvalidData},
      {"header cut short", frame({0x01, 0}), ErrorKind::UnexpectedEof},
      {"body cut short", frame({0x05, 0, 0, 0, 0x02, 0x03}), ErrorKind::UnexpectedEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection link;
    // The bytes are sent before the server end closes, so the client still receives them and then
    // meets the end.
    ASSERT_TRUE(link.server.write_all(c.bytes));
    { TcpStream closed = std::move(link.server); }
    auto got = read_frame<Response>(link.client);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().mensaje;
  }
}

TEST(Frames, BytesAfterTheMessageAreIgnored) {
  Connection link;
  // The header counts four body bytes but the message uses three, so 0xee is spare data within the
  // frame, not the start of another.
  ASSERT_TRUE(link.server.write_all(frame({0x04, 0, 0, 0, 0x04, 0x01, 0x78, 0xee})));
  auto got = read_frame<Response>(link.client);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<Response::Error>(got->kind).message, "x");
}

}  // namespace
