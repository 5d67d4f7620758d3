#include "platform/crypto/hmac_sha256.h"
#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  // The FIPS 180-4 examples, and lengths at the padding's edges: 55 octets
  // pad within one block, 56 need a second one, 64 fill one exactly.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"55 octets", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 octets", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 octets", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"a million", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(Sha256(c.message)), c.digest);
  }
}

TEST(HmacSha256, Rfc4231Cases) {
  // Test cases 1 (a short key) and 6 (a key longer than a block, hashed first).
  EXPECT_EQ(HexOf(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(HexOf(HmacSha256(std::string(131, '\xaa'),
                             "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// A message given in pieces hashes as the whole: pieces that end inside a
// block, on its edge and across several blocks, and a context that serves
// two messages after a common beginning.
TEST(Sha256Context, PiecesHashAsTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  const Sha256Digest whole = Sha256(message);
  const size_t splits[][3] = {{0, 0, 0}, {1, 63, 64}, {64, 64, 128}, {55, 56, 57},
                              {10, 140, 299}, {63, 129, 300}};
  for (const auto& split : splits) {
    SCOPED_TRACE(std::to_string(split[0]) + "," + std::to_string(split[1]) + "," +
                 std::to_string(split[2]));
    Sha256Context context;
    context.Update(std::string_view(message).substr(0, split[0]));
    context.Update(std::string_view(message).substr(split[0], split[1] - split[0]));
    context.Update(std::string_view(message).substr(split[1], split[2] - split[1]));
    context.Update(std::string_view(message).substr(split[2]));
    EXPECT_EQ(HexOf(context.Final()), HexOf(whole));
    EXPECT_EQ(HexOf(context.Final()), HexOf(whole));  // Final leaves the context as it was
  }
  Sha256Context common;
  common.Update("ab");
  Sha256Context first = common;
  first.Update("c");
  EXPECT_EQ(HexOf(first.Final()), HexOf(Sha256("abc")));
  Sha256Context second = common;
  second.Update("d");
  EXPECT_EQ(HexOf(second.Final()), HexOf(Sha256("abd")));
}

TEST(HmacSha256Key, OneKeyManyMessages) {
  const HmacSha256Key key(std::string(131, '\xaa'));
  EXPECT_EQ(HexOf(key.Sign("Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(HexOf(key.Sign({"Test Using Larger Than ", "Block-Size Key - Hash Key First"})),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  const HmacSha256Key short_key(std::string(20, '\x0b'));
  EXPECT_EQ(HexOf(short_key.Sign("Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

}  // namespace
}  // namespace platform
