#include "host/digest.h"

#include <gtest/gtest.h>

namespace zelkor::host {
namespace {

TEST(DigestTest, Md5MatchesTheReferenceSuite) {
  const struct {
    const char* message;
    const char16_t* hex;
  } cases[] = {
      {"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", u"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", u"d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexText(Md5(c.message)), c.hex) << c.message;
}

TEST(DigestTest, HmacHashesALongKeyFirst) {
  EXPECT_EQ(HexText(HmacMd5("key", "The quick brown fox jumps over the lazy dog")),
            u"80070713463e7749b90c2dc24911e275");
  const std::string long_key(100, 'k');
  const Md5Digest hashed = Md5(long_key);
  EXPECT_EQ(HmacMd5(long_key, "m"),
            HmacMd5(std::string(reinterpret_cast<const char*>(hashed.data()), hashed.size()), "m"));
}

TEST(DigestTest, HexBothWays) {
  std::string bytes;
  ASSERT_TRUE(HexBytes(u"00Ff7a", bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
  EXPECT_EQ(HexText(bytes), u"00ff7a");
  EXPECT_FALSE(HexBytes(u"abc", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(HexBytes(u"zz", bytes));
}

TEST(DigestTest, SameTextAndSecretBytes) {
  EXPECT_TRUE(SameText(u"abc", u"abc"));
  EXPECT_FALSE(SameText(u"abc", u"abd"));
  EXPECT_FALSE(SameText(u"abc", u"abcd"));
  EXPECT_TRUE(SameText(u"", u""));
  const std::string a = SecretBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, SecretBytes(32));
}

}  // namespace
}  // namespace zelkor::host
