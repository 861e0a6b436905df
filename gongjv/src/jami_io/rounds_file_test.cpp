// The encryption rounds run as passes over a file a window at a time: the envelope must equal the
// in-memory one byte for byte for every length, above all around the window's boundaries (tested
// with small windows), on every kernel path, in both layouts and through a real temporary file.
#include "rounds_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gongjv/jami.h"
#include "kernels.h"
#include "os.h"

namespace jd = gongjv::jami_detail;

namespace {

using u8 = std::uint8_t;

// A file in memory that refuses any access past its end, counts the bytes a pass holds at once,
// and keeps which bytes were written final and how many accesses touched such a byte afterwards.
class MemoryFile : public jd::RoundFile {
 public:
  explicit MemoryFile(std::string bytes, bool views = false)
      : bytes_(std::move(bytes)), views_(views), final_(bytes_.size()) {}
  u8* view(std::uint64_t off, std::size_t n) override {
    if (!views_) return nullptr;
    check(off, n);
    largest_ = std::max(largest_, n);
    return reinterpret_cast<u8*>(bytes_.data()) + off;
  }
  void read(std::uint64_t off, u8* buf, std::size_t n) override {
    check(off, n);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(off), n, buf);
    largest_ = std::max(largest_, n);
  }
  void write(std::uint64_t off, const u8* buf, std::size_t n) override {
    check(off, n);
    std::copy_n(buf, n, bytes_.begin() + static_cast<std::ptrdiff_t>(off));
    largest_ = std::max(largest_, n);
  }
  void write_final(std::uint64_t off, const u8* buf, std::size_t n) override {
    write(off, buf, n);
    std::fill_n(final_.begin() + static_cast<std::ptrdiff_t>(off), n, true);
  }
  const std::string& bytes() const { return bytes_; }
  std::size_t largest() const { return largest_; }
  bool all_final() const {
    return std::all_of(final_.begin(), final_.end(), [](bool b) { return b; });
  }
  // Reads, writes and views that reached a byte already written final.
  int after_final() const { return after_final_; }

 private:
  void check(std::uint64_t off, std::size_t n) {
    if (off > bytes_.size() || n > bytes_.size() - off) throw std::out_of_range("past the end");
    const auto at = final_.begin() + static_cast<std::ptrdiff_t>(off);
    if (std::any_of(at, at + static_cast<std::ptrdiff_t>(n), [](bool b) { return b; }))
      ++after_final_;
  }
  std::string bytes_;
  bool views_;
  std::vector<bool> final_;
  std::size_t largest_ = 0;
  int after_final_ = 0;
};

struct Text {
  const std::string* bytes;
  bool short_read = false;
};

bool read_text(void* ctx, std::uint64_t off, u8* buf, std::size_t n) {
  const auto& t = *static_cast<Text*>(ctx);
  if (t.short_read || off + n > t.bytes->size()) return false;
  std::copy_n(t.bytes->begin() + static_cast<std::ptrdiff_t>(off), n, buf);
  return true;
}

void append(void* ctx, const u8* data, std::size_t n) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), n);
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Lengths whose five rounds (m = n .. n+4, starting 1 to 3 bytes in) start or end on, just before
// or just after a window boundary, and a few between.
std::vector<std::size_t> lengths_around(std::size_t window) {
  std::vector<std::size_t> lens;
  for (std::size_t n = 1; n <= 12; ++n) lens.push_back(n);
  for (std::size_t k = 1; k <= 3; ++k)
    for (std::size_t d = 0; d <= 16; ++d) lens.push_back(k * window + d - 8);
  lens.push_back(window / 2 + 1);
  lens.push_back(5 * window / 2 + 3);
  return lens;
}

class FileRoundsPath : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    p_ = static_cast<jd::Path>(GetParam());
    if (!jd::is_path_supported(p_))
      GTEST_SKIP() << jd::path_name(p_) << " is not in this build or not supported on this CPU";
  }
  jd::Path p_{};
};

// Both layouts, every way out, read and written or through views, against the in-memory envelope;
// the files start full of other bytes so that nothing rests on zeros, and no pass touches more
// than its window (plus the byte a round moves by). Each byte of the envelope is written final
// (where a file starts writing it to the disk) once it holds its last value, and the rounds touch
// it no more.
TEST_P(FileRoundsPath, EnvelopeEqualsTheInMemoryOneAroundWindowBoundaries) {
  std::mt19937 rng(static_cast<unsigned>(77 + GetParam()));
  for (bool views : {false, true})
    for (std::size_t window : {std::size_t{256}, std::size_t{512}, std::size_t{768}}) {
      for (std::size_t n : lengths_around(window)) {
        SCOPED_TRACE(std::string(views ? "views" : "reads") + ", window " + std::to_string(window) +
                     ", length " + std::to_string(n));
        const std::string text = random_bytes(rng, n);
        const std::string want = jami::encryptFiveTimes(text);
        ASSERT_EQ(want.size(), n + 6);

        MemoryFile ordered(random_bytes(rng, n + 6), views);
        jd::FileRounds from(ordered, window, p_);
        Text source{&text};
        ASSERT_TRUE(from.encrypt_from(n, read_text, &source));
        EXPECT_TRUE(ordered.bytes() == want);
        EXPECT_TRUE(ordered.all_final());
        EXPECT_EQ(ordered.after_final(), 0);
        std::string out;
        from.copy_out(append, &out);
        EXPECT_TRUE(out == want);
        EXPECT_LE(ordered.largest(), window + 1);

        std::string spool = random_bytes(rng, n + 6);
        spool.replace(jd::FileRounds::kTextAt, n, text);
        MemoryFile in_place(spool, views);
        jd::FileRounds rounds(in_place, window, p_);
        rounds.encrypt_in_place(n);
        std::string reversed = want.substr(1);
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_TRUE(in_place.bytes().substr(1) == reversed);
        out.clear();
        rounds.copy_out(append, &out);
        EXPECT_TRUE(out == want);
        rounds.make_ordered();
        EXPECT_TRUE(in_place.bytes() == want);
        EXPECT_TRUE(in_place.all_final());
        EXPECT_EQ(in_place.after_final(), 0);
        EXPECT_LE(in_place.largest(), 2 * window);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FileRoundsPath, ::testing::Range(0, jd::kPathCount),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(jd::path_name(static_cast<jd::Path>(p.param)));
                         });

TEST(FileRounds, ShortReadOfTheTextIsReported) {
  const std::string text(1000, 'x');
  MemoryFile f(std::string(1006, '\0'));
  jd::FileRounds rounds(f, 256);
  Text source{&text, true};
  EXPECT_FALSE(rounds.encrypt_from(text.size(), read_text, &source));
}

// An unnamed temporary file in both layouts: its positioned reads and writes, and its views (at
// offsets that are not on a page) where the platform gives them.
TEST(FileRounds, UnnamedTemporaryFileHoldsTheEnvelope) {
  std::mt19937 rng(5);
  const std::size_t window = 65536;
  const std::size_t n = 2 * window + 1000;
  const std::string text = random_bytes(rng, n);
  const std::string want = jami::encryptFiveTimes(text);
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "from the text");
    const int fd = jd::open_scratch();
    ASSERT_GE(fd, 0);
    jd::DescriptorRoundFile f(fd);
    jd::FileRounds rounds(f, window);
    if (in_place) {
      f.write(jd::FileRounds::kTextAt, reinterpret_cast<const u8*>(text.data()), n);
      rounds.encrypt_in_place(n);
    } else {
      Text source{&text};
      ASSERT_TRUE(rounds.encrypt_from(n, read_text, &source));
    }
    std::string out;
    rounds.copy_out(append, &out);
    EXPECT_TRUE(out == want);
    rounds.make_ordered();
    std::string back(n + 6, '\0');
    f.read(0, reinterpret_cast<u8*>(back.data()), n + 6);
    EXPECT_TRUE(back == want);
    jd::close_fd(fd);
  }
}

}  // namespace
