#include "platform/dns/dns_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Hands out `input` in pieces of at most `piece` octets, then its end; keeps
// what is written.
class ScriptStream : public ByteStream {
 public:
  explicit ScriptStream(Bytes input, size_t piece = 1000) : input_(std::move(input)), piece_(piece) {}
  size_t Read(uint8_t* data, size_t size) override {
    size_t n = std::min({size, piece_, input_.size() - position_});
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), n, data);
    position_ += n;
    return n;
  }
  void Write(const uint8_t* data, size_t size) override {
    written.insert(written.end(), data, data + size);
    ++writes;
  }
  size_t position() const { return position_; }
  Bytes written;
  int writes = 0;

 private:
  Bytes input_;
  size_t piece_;
  size_t position_ = 0;
};

std::string Outcome(ScriptStream& stream) {
  try {
    std::optional<Bytes> frame = ReadDnsFrame(stream);
    if (!frame) return "end";
    return std::to_string(frame->size()) + " octets";
  } catch (const Error& error) {
    return error.kind() + ": " + error.message();
  }
}

TEST(DnsStreamTest, WritesTheLengthAndTheMessageInOneWrite) {
  ScriptStream stream({});
  WriteDnsFrame(stream, Bytes(300, 7));
  ASSERT_EQ(stream.written.size(), 302u);
  EXPECT_EQ(stream.written[0], 1);
  EXPECT_EQ(stream.written[1], 44);
  EXPECT_EQ(stream.writes, 1);
}

TEST(DnsStreamTest, ReadsWholeMessagesAndRefusesCutOrOverlongOnes) {
  const std::string cut = std::string("EIdDnsResolverError: ") + "Ungültige Paketgröße 3";
  Bytes two_messages = {0, 3, 1, 2, 3, 0, 1, 9};
  struct Case {
    const char* what;
    Bytes input;
    size_t piece;
    std::string outcome;
  };
  const Case cases[] = {
      {"whole, in one piece", {0, 3, 1, 2, 3}, 1000, "3 octets"},
      {"whole, octet by octet", {0, 3, 1, 2, 3}, 1, "3 octets"},
      {"end between messages", {}, 1000, "end"},
      {"end inside the length", {0}, 1000, cut},
      {"end inside the message", {0, 5, 1, 2}, 1000, cut},
      {"longest allowed", [] { Bytes b = {0x20, 0x00}; b.resize(2 + 8192); return b; }(), 1000,
       "8192 octets"},
      {"length over the bound", {0x20, 0x01, 1, 2, 3}, 1000, cut},
  };
  for (const Case& c : cases) {
    ScriptStream stream(c.input, c.piece);
    EXPECT_EQ(Outcome(stream), c.outcome) << c.what;
  }
  ScriptStream over({0xFF, 0xFF, 1, 2, 3});
  Outcome(over);
  EXPECT_EQ(over.position(), 2u) << "nothing is read past an overlong length";
  ScriptStream both(two_messages);
  EXPECT_EQ(Outcome(both), "3 octets");
  EXPECT_EQ(Outcome(both), "1 octets");
  EXPECT_EQ(Outcome(both), "end");
}

}  // namespace
}  // namespace platform
