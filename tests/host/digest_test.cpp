/*
 * Checks the digest, HMAC, hex, comparison and random-byte helpers against known digests and small
 * inputs. Expected digests are written as lower-case hex, which HexText must produce, so a fault
 * in HexText would fail the digest tests too. The tests share no state and can run in any order.
 */
#include "host/digest.h"

#include <gtest/gtest.h>

#include <string>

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
  // A 100-byte key is longer than MD5's 64-byte block, so HMAC replaces it with its digest;
  // passing that 16-byte digest as the key must give the same result.
  const std::string long_key(100, 'k');
  const Md5Digest hashed = Md5(long_key);
  EXPECT_EQ(HmacMd5(long_key, "m"),
            HmacMd5(std::string(reinterpret_cast<const char*>(hashed.data()), hashed.size()), "m"));
}

TEST(DigestTest, Sha256AndItsHmac) {
  const struct {
    std::string message;
    const char16_t* hex;
  } cases[] = {
      {"", u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), u"41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexText(Sha256(c.message)), c.hex) << c.message.size();
  EXPECT_EQ(HexText(HmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            u"f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(HexText(HmacSha256(std::string(100, 'k'), "msg")),
            u"bd56a1782c2830e8abc6ed866a57a1230661e650b84c62f7ee3accc5fa5af491");
}

TEST(DigestTest, HexBothWays) {
  std::string bytes;
  ASSERT_TRUE(HexBytes(u"00Ff7a", bytes));
  // The length is given because the first byte is zero and would end a C string at once.
  EXPECT_EQ(bytes, std::string("\x00\xff\x7a", 3));
  EXPECT_EQ(HexText(bytes), u"00ff7a");
  // An odd number of digits fails and also clears the three bytes left by the call before.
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
  // Two equal draws of 32 random bytes are too unlikely to matter, so equality would mean repeated
  // output.
  EXPECT_NE(a, SecretBytes(32));
}

}  // namespace
}  // namespace zelkor::host
