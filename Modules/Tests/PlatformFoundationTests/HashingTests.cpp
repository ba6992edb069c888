/*
 * Pins the SHA-256, hexadecimal and Base64 helpers to fixed answers. Base64 is driven by two
 * tables: one pairs bytes with text and is run in both directions, the other lists texts for which
 * the decoder must return an empty optional. The tests share no state, so their order does not
 * matter.
 */
#include "PlatformFoundation/Hashing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvex {
namespace hashing_tests {

TEST(Sha256Test, KnownVectors) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A default string_view has a null data pointer, so this is the empty input without an address
  // to read from.
  EXPECT_EQ(sha256Hex(std::string_view()), sha256Hex(""));
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks.
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256Test, HashesBytesNotCStrings) {
  // The explicit length keeps the NUL and the "b". Without it the string would end at the NUL and
  // equal "a".
  const std::string withNul("a\0b", 3);
  EXPECT_NE(sha256Hex(withNul), sha256Hex("a"));
  const auto digest = sha256("abc");
  // The first and last byte of the "abc" digest above, ba... and ...ad: the raw bytes come in the
  // order of the hex text.
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
}

TEST(HexEncodeTest, LowerCaseTwoDigitsPerByte) {
  // 0x00 and 0x10 show that zero digits are kept; 0xff and 0xab are negative where char is signed
  // and must still give two digits.
  EXPECT_EQ(hexEncode(std::string("\x00\xff\x10\xab", 4)), "00ff10ab");
  EXPECT_EQ(hexEncode(""), "");
}

struct Base64Case {
  const char* name;
  const char* bytes;
  const char* text;
};

void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }

class Base64VectorTest : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64VectorTest, EncodesAndDecodes) {
  const Base64Case& c = GetParam();
  EXPECT_EQ(base64Encode(c.bytes), c.text);
  // Wrapped in an optional, so the empty row must decode to an empty string and not to nullopt.
  EXPECT_EQ(base64Decode(c.text), std::optional<std::string>(c.bytes));
}

// RFC 4648 section 10.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64VectorTest,
                         ::testing::Values(Base64Case{"empty", "", ""}, Base64Case{"f", "f", "Zg=="},
                                         Base64Case{"fo", "fo", "Zm8="}, Base64Case{"foo", "foo", "Zm9v"},
                                         Base64Case{"foob", "foob", "Zm9vYg=="},
                                         Base64Case{"fooba", "fooba", "Zm9vYmE="},
                                         Base64Case{"foobar", "foobar", "Zm9vYmFy"},
                                         Base64Case{"highAlphabet", "\xfb\xff\xbf", "+/+/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and on to 222 go through the
  // three padding forms. The loop stops short of 256, hence the check after it.
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string part = bytes.substr(0, length);
    EXPECT_EQ(base64Decode(base64Encode(part)), part) << length;
  }
  EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
}

struct MalformedCase {
  const char* name;
  const char* text;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class Base64MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Base64MalformedTest, IsRejected) { EXPECT_EQ(base64Decode(GetParam().text), std::nullopt); }

// "Zg" and "Zg=" are not a multiple of four long. "Z===" is, but one character carries 6 bits,
// less than a byte. The nonASCII row is four bytes long too, so its length alone does not give it
// away.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64MalformedTest,
    ::testing::Values(MalformedCase{"missingPadding", "Zg"}, MalformedCase{"shortPadding", "Zg="},
                    MalformedCase{"threePads", "Z==="}, MalformedCase{"onlyPadding", "===="},
                    MalformedCase{"paddingInside", "Zm=v"}, MalformedCase{"paddedQuantumNotLast", "Zg==Zg=="},
                    MalformedCase{"extraPaddingQuantum", "Zm9v===="}, MalformedCase{"urlAlphabet", "Zm9-"},
                    MalformedCase{"newline", "Zm9v\nZm9v"}, MalformedCase{"leadingSpace", " Zm9v"},
                    MalformedCase{"nonASCII", "Zm\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
