// The fused round kernels against the plain composition of the layers, on
// every instruction-set path this CPU can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gongjv/jami.h"
#include "jami_layered.h"
#include "kernels.h"

namespace jd = gongjv::jami_detail;

namespace {

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::uint8_t* u(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

std::vector<std::size_t> test_lengths(std::mt19937& rng) {
  std::vector<std::size_t> lens;
  for (std::size_t n = 1; n <= 300; ++n) lens.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 1023u, 4096u, 4099u, 65536u, 65541u}) lens.push_back(n);
  // Around the switch to the 32-lane layout (32 KiB), where the padding of its last lanes ends on
  // or crosses a 16-step tile, and long texts whose lanes get stretched.
  for (std::size_t n :
       {8187u,  8192u,  8193u,  16380u, 16384u, 32763u,  32767u,  32768u,  32769u,  33274u,
        33275u, 33276u, 33786u, 33787u, 49152u, 100000u, 262139u, 524283u, 600001u, 1048576u})
    lens.push_back(n);
  // One-pass decryption works in 2 KiB chunks: texts ending on, just before and just after a
  // chunk, and within the 32 values each chunk shares with the next.
  for (std::size_t n :
       {2047u, 2048u, 2049u, 2050u, 2051u, 2052u, 2079u, 2080u, 2081u, 4095u, 4097u, 6144u})
    lens.push_back(n);
  for (int i = 0; i < 12; ++i) lens.push_back(300 + rng() % 200000);
  return lens;
}

class KernelPath : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    p_ = static_cast<jd::Path>(GetParam());
    if (!jd::is_path_supported(p_))
      GTEST_SKIP() << jd::path_name(p_)
                   << " is not in this build, not supported on this CPU, or turned off by "
                      "JAMI_KERNELS=portable";
  }
  // A generator seed of its own for each path (the parameter counts the paths from 0).
  std::mt19937::result_type seed(std::mt19937::result_type base) const {
    return base + static_cast<std::mt19937::result_type>(GetParam());
  }
  jd::Path p_{};
};

TEST_P(KernelPath, FiveRoundsMatchTheLayersBothWays) {
  std::mt19937 rng(seed(1234));
  for (std::size_t n : test_lengths(rng)) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::string plain = random_bytes(rng, n);
    std::string expected = jami_layered::encrypt_five_times(plain);

    std::string env(n + 6, '\0');
    env[0] = 5;
    jd::encrypt_five_times(p_, u(plain), n, u(env));
    ASSERT_EQ(env, expected);

    std::string body = expected.substr(1);
    std::string out(body.size() - 1, '\0');
    ASSERT_TRUE(jd::decrypt_five_times(p_, u(body), body.size(), u(out)));
    ASSERT_EQ(out.substr(0, n), plain);
  }
}

TEST_P(KernelPath, SingleRoundsMatchTheLayersBothWays) {
  std::mt19937 rng(seed(99));
  for (std::size_t n : test_lengths(rng)) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::string plain = random_bytes(rng, n);
    std::string expected = jami_layered::encrypt_once(plain);
    std::string got(n + 1, '\0');
    jd::encrypt_once(p_, u(plain), n, u(got));
    ASSERT_EQ(got, expected);

    std::string back(n, '\0');
    ASSERT_TRUE(jd::decrypt_once(p_, u(expected), expected.size(), u(back)));
    ASSERT_EQ(back, plain);

    // Decrypting arbitrary bytes: same verdict as layer 5, same bytes when it holds.
    std::string noise = random_bytes(rng, n);
    std::string want;
    bool ref_ok = true;
    try {
      want = jami_layered::decrypt_once(noise);
    } catch (const std::runtime_error&) {
      ref_ok = false;
    }
    std::string fused(n - 1, '\0');
    bool ok = jd::decrypt_once(p_, u(noise), n, u(fused));
    ASSERT_EQ(ok, ref_ok);
    if (ok) {
      ASSERT_EQ(fused, want);
    }
  }
}

// Bodies that pass k rounds and then meet a bad checksum (or none): the fused verdict agrees.
TEST_P(KernelPath, ChecksumVerdictMatchesInEveryRound) {
  std::mt19937 rng(seed(7));
  for (std::size_t n :
       {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 257u, 1000u, 2048u, 2051u, 5000u}) {
    for (int rounds = 0; rounds <= 5; ++rounds) {
      for (int variant = 0; variant < 4; ++variant) {
        std::string t = random_bytes(rng, n + 5 - static_cast<std::size_t>(rounds));
        for (int k = 0; k < rounds; ++k) t = jami_layered::encrypt_once(t);
        if (variant == 3 && rounds == 5) t[rng() % t.size()] ^= static_cast<char>(1 + rng() % 255);
        std::string want;
        bool ref_ok = jami_layered::open_body(t, want);
        std::string out(t.size() - 1, '\0');
        bool ok = jd::decrypt_five_times(p_, u(t), t.size(), u(out));
        ASSERT_EQ(ok, ref_ok) << "n=" << n << " rounds=" << rounds << " variant=" << variant;
        if (ok) {
          ASSERT_EQ(out.substr(0, t.size() - 5), want);
        }
      }
    }
  }
}

// The text handed over in windows from its end (as a large file is read), and the rounds run a
// window at a time in memory: the same envelope.
TEST_P(KernelPath, WindowedEncryptionMatches) {
  std::mt19937 rng(seed(57));
  for (std::size_t n : {1u, 255u, 256u, 257u, 5000u, 70001u}) {
    for (std::size_t window : {256u, 768u, 65536u}) {
      SCOPED_TRACE("length " + std::to_string(n) + ", window " + std::to_string(window));
      std::string plain = random_bytes(rng, n);
      struct Source {
        const std::string* text;
        std::size_t next_hi;    // windows must come from the end down, without gaps
        bool in_place = false;  // every other window is handed where it lies, not copied to buf
        static const std::uint8_t* read(void* ctx, std::size_t lo, std::size_t hi,
                                        std::uint8_t* buf) {
          auto* s = static_cast<Source*>(ctx);
          if (hi != s->next_hi || lo >= hi) return nullptr;
          s->next_hi = lo;
          s->in_place = !s->in_place;
          if (s->in_place) return reinterpret_cast<const std::uint8_t*>(s->text->data()) + lo;
          std::copy(s->text->begin() + static_cast<std::ptrdiff_t>(lo),
                    s->text->begin() + static_cast<std::ptrdiff_t>(hi), buf);
          return buf;
        }
      } src{&plain, n};
      std::vector<std::uint8_t> buf(window);
      std::string env(n + 6, '\x05');
      ASSERT_TRUE(
          jd::encrypt_five_times_windowed(p_, n, u(env), window, Source::read, &src, buf.data()));
      EXPECT_EQ(src.next_hi, 0u);
      EXPECT_EQ(env, jami_layered::encrypt_five_times(plain));

      // Every round a window at a time, in place: the same envelope, each part told once.
      std::string parted(n + 6, '\x05');
      std::size_t told = 0;
      jd::encrypt_five_times_in_parts(
          p_, u(plain), n, u(parted), window,
          [](void* ctx, std::size_t k) { *static_cast<std::size_t*>(ctx) += k; }, &told);
      EXPECT_EQ(parted, env);
      EXPECT_EQ(told, 5 * n + 10);  // rounds over n, n+1, n+2, n+3 and n+4 bytes

      // The fifth round in parts with the front told as it is made: each front told holds the
      // envelope's final bytes then (copied at once, before later parts could change them), the
      // fronts climb, and the last is the whole envelope.
      src.next_hi = n;
      std::string fronted(n + 6, '\x05');
      struct Front {
        const std::string* env;
        std::string sent;
        std::size_t calls = 0;
        bool climbed = true;
      } front{&fronted, {}};
      ASSERT_TRUE(jd::encrypt_five_times_windowed_ready(
          p_, n, u(fronted), window, Source::read, &src, buf.data(), window,
          [](void* ctx, std::size_t end) {
            auto& f = *static_cast<Front*>(ctx);
            if (end < f.sent.size()) f.climbed = false;
            f.sent += f.env->substr(f.sent.size(), end - std::min(end, f.sent.size()));
            ++f.calls;
          },
          &front));
      EXPECT_EQ(fronted, env);
      EXPECT_EQ(front.sent, env);
      EXPECT_TRUE(front.climbed);
      EXPECT_GE(front.calls, (n + 4) / window + 1);
    }
  }
}

// The body handed over in windows from its end (as a file is read), each just large enough or
// larger at random: the same text and verdict as in one piece.
TEST_P(KernelPath, DecryptionStreamOverWindows) {
  std::mt19937 rng(seed(31));
  constexpr std::size_t kChunkReach = jd::DecryptFiveTimesStream::kChunk + 33;  // one chunk's reach
  for (std::size_t n : {1u, 2047u, 2049u, 5000u, 20000u, 100003u}) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string plain = random_bytes(rng, n);
    std::string body = jami_layered::encrypt_five_times(plain).substr(1);
    for (bool damaged : {false, true}) {
      if (damaged) body[rng() % body.size()] ^= static_cast<char>(1 + rng() % 255);
      std::string text;
      auto room = [](void* ctx, std::size_t k) {
        auto& t = *static_cast<std::string*>(ctx);
        t.resize(t.size() + k);
        return reinterpret_cast<std::uint8_t*>(t.data()) + t.size() - k;
      };
      jd::DecryptFiveTimesStream d(p_, body.size(), static_cast<std::uint8_t>(body.back()));
      while (!d.is_done()) {
        // From exactly what the next chunk says it reads to a few thousand bytes more.
        const std::size_t hi = d.needed_high(), low = d.needed_low(),
                          more = rng() % 3 * (rng() % 4000);
        const std::size_t lo = low > more ? low - more : 0;
        ASSERT_GE(hi - low, low > 0 ? kChunkReach : 0);
        // A copy of just the window, with poison around it: a read outside shows.
        std::vector<std::uint8_t> window(hi - lo + 64, 0xA7);
        std::copy(body.begin() + static_cast<std::ptrdiff_t>(lo),
                  body.begin() + static_cast<std::ptrdiff_t>(hi), window.begin() + 32);
        d.run(window.data() + 32, lo, hi, room, &text);
      }
      EXPECT_EQ(d.checksums_hold(), !damaged);
      if (!damaged) {
        EXPECT_EQ(text, plain);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, KernelPath, ::testing::Range(0, jd::kPathCount),
                         [](const ::testing::TestParamInfo<int>& path_info) {
                           return std::string(
                               jd::path_name(static_cast<jd::Path>(path_info.param)));
                         });

// A path this CPU runs hands out its own SIMD steps (else its tests would pass on the portable
// steps), and the one chosen is the last such row of the table, the portable path when none.
TEST(KernelPathTable, SupportedPathsHaveStepsAndTheLastOneIsChosen) {
  EXPECT_TRUE(jd::is_path_supported(jd::Path::kPortable));
  EXPECT_EQ(jd::bulk_ops_for(jd::Path::kPortable), nullptr);
  auto last = jd::Path::kPortable;
  for (int i = 1; i < jd::kPathCount; ++i) {
    const auto p = static_cast<jd::Path>(i);
    if (jd::is_path_supported(p)) {
      last = p;
      EXPECT_NE(jd::bulk_ops_for(p), nullptr) << jd::path_name(p);
    } else {
      EXPECT_EQ(jd::bulk_ops_for(p), nullptr) << jd::path_name(p);
    }
  }
  EXPECT_EQ(jd::best_path(), last);
}

// The public operations run the best path; they must agree with the layers as well.
TEST(KernelPublic, EnvelopeAndRoundsMatchTheLayers) {
  std::mt19937 rng(42);
  for (std::size_t n : {0u, 1u, 5u, 64u, 1000u, 70000u}) {
    std::string plain = random_bytes(rng, n);
    EXPECT_EQ(jami::encryptOnce(plain), jami_layered::encrypt_once(plain));
    std::string env = jami::encryptFiveTimes(plain);
    EXPECT_EQ(env, n ? jami_layered::encrypt_five_times(plain) : std::string("\x05"));
    EXPECT_EQ(jami::decryptFiveTimes(env), plain);
  }
}

}  // namespace
