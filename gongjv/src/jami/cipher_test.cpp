// Layers, envelope, hex armour, the text holder and the self-test of jami.
#include "gongjv/jami.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "jami_layered.h"
#include "kernels.h"

namespace jd = gongjv::jami_detail;

namespace {

// Takes ints so that zero bytes and values above 7F can be listed without casts.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The caller owns the generator; with a fixed seed, the data is the same on each run.
std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// "Hello, World! 你好，世界！" and a GBK sentence with zero bytes mixed in.
const std::string kGreeting = "Hello, World! \xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1";
// The length is passed because a plain literal would end at its first zero byte, after four of the
// eleven bytes.
const std::string kGbkWithZeros = std::string("\xB2\xE2\xCA\xD4\0\0\xCE\xC4\xB1\xBE\0", 11);

// ---- constant tables -------------------------------------------------------

std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  // Shift-and-add multiplication in the AES field: r collects a for each set bit of b, while a is
  // doubled and reduced by 1B whenever its top bit falls out. For 02 times 80, a doubles seven
  // times from 02 to 80 and then 1B, so the product is 1B.
  std::uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return r;
}

TEST(JamiTables, SboxIsTheAesSboxDerivedFromItsDefinition) {
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inv = 0;
    // Finds the multiplicative inverse by trying each y. Zero has none, so inv stays 0 and the
    // S-box value is the bare constant 63. For x = 1 the inverse is 1, and 01 ^ 02 ^ 04 ^ 08 ^ 10
    // ^ 63 = 7C.
    for (int y = 1; y < 256 && x != 0; ++y) {
      if (gf_mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1)
        inv = static_cast<std::uint8_t>(y);
    }
    std::uint8_t s = static_cast<std::uint8_t>(inv ^ jd::rotl8(inv, 1) ^ jd::rotl8(inv, 2) ^
                                               jd::rotl8(inv, 3) ^ jd::rotl8(inv, 4) ^ 0x63);
    ASSERT_EQ(jd::kSbox[static_cast<std::size_t>(x)], s) << "x=" << x;
    // The S-box is a permutation, so looking up each s also visits every entry of the inverse
    // table.
    ASSERT_EQ(jd::kInverseSbox[s], x) << "x=" << x;
  }
}

// ---- layers ------------------------------------------------------------------

struct LayerCase {
  const char* name;
  // The layers share one signature, which lets a single table drive them all in both directions.
  std::string (*layer)(const std::string&, bool);
  bool encrypt;
  std::string in, out;
};

// Pins each layer to bytes worked out by hand, so that a mistake made alike in both directions,
// which a round trip would not notice, still shows.
TEST(JamiLayers, KnownBytes) {
  const LayerCase cases[] = {
      {"l5 enc abc", jami::layer5_checksum, true, "abc", "abc`"},
      {"l5 dec abc`", jami::layer5_checksum, false, "abc`", "abc"},
      {"l5 enc empty", jami::layer5_checksum, true, "", bytes({0})},
      {"l5 dec empty", jami::layer5_checksum, false, "", ""},
      {"l5 dec 00", jami::layer5_checksum, false, bytes({0}), ""},
      {"l4 enc", jami::layer4_diffusion, true, bytes({1, 2, 3, 4}), bytes({1, 3, 0, 4})},
      {"l4 dec", jami::layer4_diffusion, false, bytes({1, 3, 0, 4}), bytes({1, 2, 3, 4})},
      {"l4 enc one", jami::layer4_diffusion, true, bytes({0x9C}), bytes({0x9C})},
      {"l4 dec one", jami::layer4_diffusion, false, bytes({0x9C}), bytes({0x9C})},
      {"l2 enc", jami::layer2_permutation, true, "abc", "cba"},
      {"l2 dec", jami::layer2_permutation, false, "abc", "cba"},
      {"l2 odd middle", jami::layer2_permutation, true, "abcde", "edcba"},
      // rotr(00,1) ^ A5 ^ 0 = A5; rotr(01,1) ^ A5 ^ 1 = 80 ^ A5 ^ 01 = 24
      {"l1 enc", jami::layer1_bitwise, true, bytes({0x00, 0x01}), bytes({0xA5, 0x24})},
      {"l1 dec", jami::layer1_bitwise, false, bytes({0xA5, 0x24}), bytes({0x00, 0x01})},
      // rotl(sbox[00] = 63, 2) = 8D, ^ 3C = B1; rotl(sbox[01] = 7C, 2) = F1, ^ 3C = CD
      {"l3 enc", jami::layer3_sbox, true, bytes({0x00, 0x01, 0x00}), bytes({0xB1, 0xCD, 0xB1})},
      {"l3 dec", jami::layer3_sbox, false, bytes({0xB1, 0xCD}), bytes({0x00, 0x01})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.layer(c.in, c.encrypt), c.out) << c.name;
  // layer5_checksum is left out of this loop because it turns the empty text into one zero byte;
  // the table covers that case.
  for (auto layer : {jami::layer1_bitwise, jami::layer2_permutation, jami::layer3_sbox,
                     jami::layer4_diffusion}) {
    EXPECT_EQ(layer("", true), "");
    EXPECT_EQ(layer("", false), "");
  }
}

TEST(JamiLayers, ChecksumMismatchThrowsTheRuntimeError) {
  // In each input the last byte differs from the XOR of those before it: "abc" gives 60 but 'd' is
  // 64, and the XOR of no bytes, or of two zeros, is 0 but the last byte is 1.
  for (const std::string& bad : {std::string("abcd"), bytes({1}), bytes({0, 0, 1})}) {
    try {
      jami::layer5_checksum(bad, false);
      ADD_FAILURE() << "no error for " << bad.size() << " bytes";
    } catch (const std::runtime_error& e) {
      // The text is compared as well as the type, since decryptOnce throws the same message from
      // its own code.
      EXPECT_STREQ(e.what(), "Checksum verification failed");
    }
  }
}

// Equal input bytes show the position alone: layer 1 varies from one byte to the next and repeats
// after 256, while layer 3 ignores the position.
TEST(JamiLayers, PositionRepeatsEvery256Bytes) {
  std::string same(512, '\x42');
  std::string l1 = jami::layer1_bitwise(same, true);
  for (std::size_t p = 0; p < 256; ++p) {
    EXPECT_EQ(l1[p], l1[p + 256]);
    // At p = 255 the neighbour is position 256, whose position byte is 0 again, so the two still
    // differ.
    EXPECT_NE(l1[p], l1[p + 1]);
  }
  std::string l3 = jami::layer3_sbox(same, true);
  EXPECT_EQ(l3, std::string(512, l3[0]));
}

TEST(JamiLayers, EveryByteAtEveryPositionComesBack) {
  // 256 values times 256 position bytes make 65536 bytes, enough for each pairing to occur once.
  std::string all(65536, '\0');
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<char>(i >> 8);                    // value v at positions v*256..
  std::string shifted = all.substr(1) + all.substr(0, 1);  // and every phase of position
  for (const std::string& s : {all, shifted}) {
    EXPECT_EQ(jami::layer1_bitwise(jami::layer1_bitwise(s, true), false), s);
    EXPECT_EQ(jami::layer3_sbox(jami::layer3_sbox(s, true), false), s);
  }
  std::mt19937 rng(5);
  // These layers mix or move bytes rather than map each one alone, so lengths matter more than
  // values; length 1 takes the early return of layer 4.
  for (std::size_t n : {1u, 2u, 3u, 255u, 256u, 257u, 1000u}) {
    std::string s = random_bytes(rng, n);
    EXPECT_EQ(jami::layer2_permutation(jami::layer2_permutation(s, true), false), s);
    EXPECT_EQ(jami::layer4_diffusion(jami::layer4_diffusion(s, true), false), s);
    EXPECT_EQ(jami::layer5_checksum(jami::layer5_checksum(s, true), false), s);
  }
}

// ---- rounds and envelope -------------------------------------------------------

TEST(JamiEnvelope, LengthsAndArmourShape) {
  EXPECT_EQ(jami::encryptFiveTimes(""), bytes({5}));
  EXPECT_EQ(jami::encryptToHex(""), "05");
  EXPECT_EQ(jami::encryptOnce(""), "");
  EXPECT_EQ(jami::decryptOnce(""), "");
  // The envelope adds one round-count byte and one checksum for each of five rounds, so 26 bytes
  // become 32, and 64 hex digits.
  for (std::size_t n : {1u, 2u, 26u, 300u}) {
    std::string text(n, 'x');
    std::string env = jami::encryptFiveTimes(text);
    ASSERT_EQ(env.size(), n + 6);
    EXPECT_EQ(env[0], 5);
    std::string armour = jami::encryptToHex(text);
    ASSERT_EQ(armour.size(), 2 * n + 12);
    EXPECT_EQ(armour.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(armour.substr(0, 2), "05");
    EXPECT_EQ(jami::encryptFiveTimes(text), env);  // keyless: always the same envelope
  }
}

// The envelope format byte for byte: the round-count byte and five rounds of a short text. The
// bytes were worked out once, apart from this code, from the layer definitions; the layer-by-layer
// composition must still give them, and so must the public operation and every kernel path.
TEST(JamiEnvelope, KnownEnvelopes) {
  // text is the plain input and armour the expected envelope in upper-case hex.
  struct Case {
    std::string text;
    std::string armour;
  };
  const Case cases[] = {
      {"jami", "057F759C1D1083DA5D9F"},
      {kGreeting, "05CAABE54A7877F35DA1079446E05D8EF1DB5594C069D24882AC673EF7EDA33E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.armour);
    const std::string envelope = jami::fromHex(c.armour);
    // Checks the expected value itself first: "jami" has 4 bytes, so its envelope has 10 and the
    // armour 20 digits.
    ASSERT_EQ(envelope.size(), c.text.size() + 6);
    // Three separate routes must agree on the same bytes: the layers composed one by one, the
    // public call on the best path, and each kernel path by name.
    EXPECT_EQ(jami_layered::encrypt_five_times(c.text), envelope);
    EXPECT_EQ(jami::encryptToHex(c.text), c.armour);
    EXPECT_EQ(jami::decryptFiveTimes(envelope), c.text);
    for (int p = 0; p < jd::kPathCount; ++p) {
      const auto path = static_cast<jd::Path>(p);
      // A path this processor cannot run is skipped, so how much is covered depends on the
      // machine.
      if (!jd::is_path_supported(path)) continue;
      // Filled with 05 beforehand because this overload is given the whole envelope but the caller
      // sets the round-count byte, as the wrapper in envelope.h does.
      std::string got(c.text.size() + 6, '\x05');
      jd::encrypt_five_times(path, reinterpret_cast<const std::uint8_t*>(c.text.data()),
                             c.text.size(), reinterpret_cast<std::uint8_t*>(got.data()));
      EXPECT_EQ(got, envelope) << jd::path_name(path);
    }
  }
}

TEST(JamiEnvelope, RoundTrips) {
  std::mt19937 rng(11);
  // The texts include zero bytes, a lone zero byte and line breaks, which must come back
  // untouched, and 4097 random bytes for a length that is no multiple of a block size.
  for (const std::string& text : {kGreeting, kGbkWithZeros, std::string(1, '\0'),
                                  std::string("\r\n\r\n"), random_bytes(rng, 4097)}) {
    EXPECT_EQ(jami::decryptFiveTimes(jami::encryptFiveTimes(text)), text);
    std::string armour = jami::encryptToHex(text);
    EXPECT_TRUE(jami::canDecryptHex(armour));
    EXPECT_EQ(jami::decryptFromHex(armour), text);
    EXPECT_EQ(jami::decryptOnce(jami::encryptOnce(text)), text);
  }
}

TEST(JamiEnvelope, DecryptOncePassesTheChecksumError) {
  std::string round = jami::encryptOnce("abc");
  // The round of "abc" has four bytes, so index 1 lies inside it. A single round passes the error
  // on as an exception, whereas decryptFiveTimes answers with an empty string.
  round[1] ^= 0x10;
  EXPECT_THROW(jami::decryptOnce(round), std::runtime_error);
}

TEST(JamiEnvelope, EverySingleByteChangeIsRefused) {
  const std::string env = jami::encryptFiveTimes(kGreeting);
  // The 26-byte greeting gives 32 positions and 255 changes for each. Position 0 is the
  // round-count byte, refused by the shape test; the others must fail a checksum.
  for (std::size_t pos = 0; pos < env.size(); ++pos) {
    // Starts at 1, because XOR with 0 would leave the envelope as it was.
    for (int delta = 1; delta < 256; ++delta) {
      std::string bad = env;
      bad[pos] = static_cast<char>(bad[pos] ^ delta);
      ASSERT_EQ(jami::decryptFiveTimes(bad), "") << "pos " << pos << " delta " << delta;
      // Seven of the changes, 1, 38, 75 and so on up to 223, are also tried through the hex
      // armour.
      if (delta % 37 == 1) {
        ASSERT_FALSE(jami::canDecryptHex(jami::toHex(bad))) << "pos " << pos;
      }
    }
  }
}

TEST(JamiEnvelope, MalformedEnvelopesGiveEmpty) {
  std::string env = jami::encryptFiveTimes("payload");
  // Both copies keep a valid body, so only the round-count byte can be the reason for refusing
  // them.
  std::string four = env, six = env;
  four[0] = 4;
  six[0] = 6;
  // The list goes from too short to hold a text, through a wrong round count, to an envelope one
  // byte short or one byte too long.
  for (const std::string& bad : {std::string(), bytes({5}), bytes({5, 0}), bytes({5, 1}), four, six,
                                 env.substr(0, env.size() - 1), env + "x"}) {
    EXPECT_EQ(jami::decryptFiveTimes(bad), "") << jami::toHex(bad);
  }
  EXPECT_FALSE(jami::canDecryptHex("0500"));
  EXPECT_FALSE(jami::canDecryptHex("0501"));
  // This is the armour of the empty text. It is refused because an empty result cannot be told
  // from a failure.
  EXPECT_FALSE(jami::canDecryptHex("05"));
  EXPECT_EQ(jami::decryptFromHex("05"), "");
}

// ---- hex -------------------------------------------------------------------------

TEST(JamiHex, WritesUpperCaseAndReadsEitherCase) {
  EXPECT_EQ(jami::toHex(bytes({0x00, 0xFF, 0x5A})), "00FF5A");
  EXPECT_EQ(jami::fromHex("00ff5a"), bytes({0x00, 0xFF, 0x5A}));
  EXPECT_EQ(jami::fromHex("00Ff5A"), bytes({0x00, 0xFF, 0x5A}));
  EXPECT_EQ(jami::toHex(""), "");
  EXPECT_EQ(jami::fromHex(""), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string hex = jami::toHex(all + all);  // long enough for the vector loop and its tail
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  // Each byte takes two digits, so byte A9 starts at digit 2 * A9. The pair A9, AA crosses from
  // the digits to the letters in its low half.
  EXPECT_EQ(hex.substr(2 * 0xA9, 4), "A9AA");
  EXPECT_EQ(jami::fromHex(hex), all + all);
}

TEST(JamiHex, AnyBadCharacterAnywhereEmptiesTheResult) {
  EXPECT_EQ(jami::fromHex("0G"), "");
  // All three characters are hex digits; the odd length is what refuses them.
  EXPECT_EQ(jami::fromHex("ABC"), "");
  const std::string good =
      jami::toHex(std::string(45, '\x5C'));  // 90 digits: vector blocks and a tail
  // Most of these sit right beside a valid range, where a wrong bound in a comparison would let
  // them in: '/' and ':' around the digits, '@' and 'G' around the capitals, '`' and 'g' around
  // the small letters. 80 and FF are negative where char is signed.
  const char bad_chars[] = {' ', '\n', 'G',    'g',    'z',  '/', ':',
                            '@', '`',  '\x80', '\xFF', '\0', '+'};
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    for (char c : bad_chars) {
      std::string bad = good;
      bad[pos] = c;
      ASSERT_EQ(jami::fromHex(bad), "")
          << "pos " << pos << " char " << int(static_cast<unsigned char>(c));
    }
  }
  // The unchanged digits still decode, so the refusals above came from the bad character alone.
  EXPECT_EQ(jami::fromHex(good).size(), 45u);
}

TEST(JamiHex, ArmourRules) {
  std::string armour = jami::encryptToHex(kGreeting);
  std::string lower = armour, mixed = armour;
  // The cast is needed because tolower() is undefined for negative values other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lowers only the first digit of each pair, so both cases meet within one byte.
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = lower[i];
  EXPECT_EQ(jami::decryptFromHex(lower), kGreeting);
  EXPECT_EQ(jami::decryptFromHex(mixed), kGreeting);
  // A trailing newline or space, or a missing first digit, makes the length odd. The sixteen
  // digits are valid hex but begin with 01 instead of 05. The last one has an even length and a
  // character that is not hex.
  for (const std::string& bad : {armour + "\n", armour + " ", armour.substr(1), std::string(),
                                 std::string("0123456789ABCDEF"), "G" + armour.substr(1)}) {
    EXPECT_FALSE(jami::canDecryptHex(bad));
    EXPECT_EQ(jami::decryptFromHex(bad), "");
  }
}

// ---- the text holder ------------------------------------------------------------------

TEST(JamiObject, EncryptTestAndDecryptTheHeldText) {
  // Follows one object through the whole cycle; the steps depend on each other, since the text
  // held after each one is the input of the next.
  jami o(kGreeting);
  const std::string armour = jami::encryptToHex(kGreeting);
  EXPECT_EQ(o.jiami(), armour);
  // The greeting has an even length, so it is refused for not being hex.
  EXPECT_FALSE(o.pdjiemi());
  o.jiami_zj();
  EXPECT_EQ(o.text(), armour);
  EXPECT_TRUE(o.pdjiemi());
  EXPECT_EQ(o.jiemi(), kGreeting);
  EXPECT_EQ(o.text(), armour);  // jiemi() leaves the armour in place
  o.jiemi_zj();
  EXPECT_EQ(o.text(), kGreeting);
}

TEST(JamiObject, RepeatedWrappingUnwindsInOrder) {
  jami o("layered");
  for (int k = 0; k < 3; ++k) o.jiami_zj();
  // Each wrapping turns a length n into 2n + 12, so 7 grows to 26, then 64, then 140.
  EXPECT_EQ(o.text().size(), ((7u * 2 + 12) * 2 + 12) * 2 + 12);
  for (int k = 0; k < 3; ++k) o.jiemi_zj();
  EXPECT_EQ(o.text(), "layered");
}

TEST(JamiObject, TextArgumentsLeaveTheObjectAlone) {
  // The held text is not decryptable, so if jiemi(lower) used it instead of its argument, the
  // process would end here.
  jami o("not armour\n");
  const std::string armour = jami::encryptToHex("other");
  EXPECT_EQ(o.jiami("other"), armour);
  EXPECT_TRUE(o.pdjiemi(armour));
  std::string lower = armour;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(o.pdjiemi(lower));
  EXPECT_EQ(o.jiemi(lower), "other");
  EXPECT_EQ(o.text(), "not armour\n");
}

TEST(JamiObject, EmptyText) {
  jami o;
  // The empty text can be wrapped, but its armour does not count as decryptable, so this test
  // stops short of jiemi_zj(), which would end the process.
  EXPECT_EQ(o.jiami(), "05");
  EXPECT_FALSE(o.pdjiemi());
  o.jiami_zj();
  EXPECT_EQ(o.text(), "05");
}

using JamiObjectDeathTest = ::testing::Test;

// EXPECT_EXIT runs each statement in a child process and matches its standard error; the pattern
// ^$ demands that nothing was printed. Googletest runs suites whose names end in DeathTest before
// the others.
TEST_F(JamiObjectDeathTest, UndecryptableTextEndsTheProcessWithFailureAndNoMessage) {
  std::string tampered = jami::encryptToHex("secret");
  // Digit 4 belongs to the third byte, past the round count. Swapping in '0' or '1' always changes
  // it and keeps it valid hex, so it is a checksum that fails.
  tampered[4] = tampered[4] == '0' ? '1' : '0';
  // The newline makes 25 characters, an odd length.
  const std::string with_newline = jami::encryptToHex("secret") + "\n";
  // A default object holds the empty text, which is not decryptable either.
  EXPECT_EXIT(jami().jiemi(), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
  EXPECT_EXIT(
      {
        jami o;
        o.jiemi_zj();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
  EXPECT_EXIT(jami("x").jiemi(tampered), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
  EXPECT_EXIT(jami(with_newline).jiemi(), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
  EXPECT_EXIT(
      {
        jami o(tampered);
        o.jiemi_zj();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
}

// ---- self-test --------------------------------------------------------------------------

TEST(JamiSelfTest, PrintsTheHeadingAndSixPassedLines) {
  ::testing::internal::CaptureStdout();
  bool ok = jami::test();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  const std::string pass = "\xCD\xA8\xB9\xFD";  // 通过
  // The expected output is in GBK bytes. The literals are split before the test numbers because a
  // hex escape takes in every hex digit that follows, so \xD4 directly before 1 would be read as
  // one longer escape.
  const std::string expected =
      "=== \xB2\xE2\xCA\xD4\xBC\xD3\xC3\xDC\xBD\xE2\xC3\xDC\xB9\xA6\xC4\xDC ===\n"
      "\xB2\xE2\xCA\xD4"
      "1 - \xBB\xF9\xB1\xBE\xD7\xD6\xB7\xFB\xB4\xAE: " +
      pass +
      "\n"
      "\xB2\xE2\xCA\xD4"
      "2 - canDecryptHex\xD1\xE9\xD6\xA4\xD3\xD0\xD0\xA7\xC3\xDC\xCE\xC4: " +
      pass +
      "\n"
      "\xB2\xE2\xCA\xD4"
      "3 - canDecryptHex\xBC\xEC\xB2\xE2\xCE\xDE\xD0\xA7\xC3\xDC\xCE\xC4: " +
      pass +
      "\n"
      "\xB2\xE2\xCA\xD4"
      "4 - \xBC\xEC\xB2\xE2\xB4\xDB\xB8\xC4\xB5\xC4\xC3\xDC\xCE\xC4: " +
      pass +
      "\n"
      "\xB2\xE2\xCA\xD4"
      "5 - \xBF\xD5\xD7\xD6\xB7\xFB\xB4\xAE\xB4\xA6\xC0\xED: " +
      pass +
      "\n"
      "\xB2\xE2\xCA\xD4"
      "6 - \xB3\xA4\xCE\xC4\xB1\xBE\xB4\xA6\xC0\xED: " +
      pass + "\n";
  EXPECT_EQ(out, expected);
  // The armour of test 1: 26 text bytes, 5 checksums and the round-count byte make 64 digits.
  EXPECT_EQ(jami::encryptToHex(kGreeting).size(), 64u);
}

}  // namespace
