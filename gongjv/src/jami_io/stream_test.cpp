// Deciphering an input a window at a time: a second pass that finds the input changed since the
// first one sends no text that the first pass did not check.
#include "stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gongjv/jami.h"

namespace {

namespace fs = std::filesystem;
using namespace gongjv::jami_detail;

// A sink that keeps every byte it is given.
class Collect : public Sink {
 public:
  void put(const std::uint8_t* data, std::size_t n) override {
    bytes.append(reinterpret_cast<const char*>(data), n);
  }
  std::string bytes;
};

std::string random_text(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string envelope_of(const std::string& text) { return jami::encryptFiveTimes(text); }

class SecondPass : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ =
        fs::temp_directory_path() / ("jami_stream_test_" + std::to_string(std::random_device{}()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  // Writes bytes over the file's start without truncating it, as another program rewriting the
  // file in place between the passes would; false when it cannot.
  bool overwrite(const std::string& bytes) const {
    std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
    return f.is_open() && f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) &&
           f.flush();
  }
  // Whether another program can rewrite the input while it is open: not on Windows, where it is
  // opened without write sharing (checked here), so that the second pass never meets a change.
  bool others_may_rewrite(const std::string& content) const {
#ifdef _WIN32
    std::ofstream(path_, std::ios::binary) << content;
    Input input;
    EXPECT_TRUE(open_input(Endpoint{path_.string(), false}, input));
    EXPECT_FALSE(overwrite(content)) << "another writer got into an open input";
    return false;
#else
    (void)content;
    return true;
#endif
  }
  fs::path path_;
};

// 300 kB spans several windows, so that a pass sends text before it reaches the envelope's start.
constexpr std::size_t kSize = 300000;

TEST_F(SecondPass, SendsOnlyTextTheFirstPassChecked) {
  const std::string text = random_text(kSize, 1);
  const std::string first = envelope_of(text);
  std::string damaged_start = first;  // read last: the windows read before it are unchanged
  damaged_start[2] = static_cast<char>(damaged_start[2] ^ 0x10);
  std::string other = envelope_of(random_text(kSize, 2));
  if (!others_may_rewrite(first)) GTEST_SKIP() << "no other writer gets into an open input here";
  struct Case {
    const char* name;
    std::string then;
    bool sends_some;  // the windows read first are unchanged: their text goes out
  } cases[] = {
      {.name = "another valid envelope", .then = other, .sends_some = false},
      {.name = "damaged near its start", .then = damaged_start, .sends_some = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path_, std::ios::binary) << first;
    Input input;
    ASSERT_TRUE(open_input(Endpoint{path_.string(), false}, input));
    std::unique_ptr<Source> src = source_of(input);
    WindowPrints prints;
    ASSERT_EQ(decipher_input(input, src, nullptr, false, &prints), StreamResult::kOk);

    ASSERT_TRUE(overwrite(c.then));
    Collect out;
    EXPECT_THROW(decipher_input(input, src, &out, true, &prints), ReadError);
    EXPECT_EQ(!out.bytes.empty(), c.sends_some);
    EXPECT_EQ(out.bytes, text.substr(0, out.bytes.size())) << "text the first pass never checked";
  }

  // Without the prints, a second pass over another valid envelope sends its whole text.
  std::ofstream(path_, std::ios::binary) << first;
  Input input;
  ASSERT_TRUE(open_input(Endpoint{path_.string(), false}, input));
  std::unique_ptr<Source> src = source_of(input);
  ASSERT_EQ(decipher_input(input, src, nullptr, false), StreamResult::kOk);
  ASSERT_TRUE(overwrite(other));
  Collect unchecked;
  EXPECT_EQ(decipher_input(input, src, &unchecked, true), StreamResult::kOk);
  EXPECT_NE(unchecked.bytes, text);
}

TEST_F(SecondPass, AnUnchangedInputPassesWholeAndAShrunkOneIsRefused) {
  const std::string text = random_text(kSize, 3);
  if (!others_may_rewrite(envelope_of(text)))
    GTEST_SKIP() << "no other writer gets into an open input here";
  std::ofstream(path_, std::ios::binary) << envelope_of(text);
  Input input;
  ASSERT_TRUE(open_input(Endpoint{path_.string(), false}, input));
  std::unique_ptr<Source> src = source_of(input);
  WindowPrints prints;
  ASSERT_EQ(decipher_input(input, src, nullptr, false, &prints), StreamResult::kOk);
  Collect out;
  ASSERT_EQ(decipher_input(input, src, &out, true, &prints), StreamResult::kOk);
  EXPECT_EQ(out.bytes, text);

  // Cut to a shorter valid envelope: read again as it stands, it does not match the first pass.
  std::ofstream(path_, std::ios::binary | std::ios::trunc)
      << envelope_of(random_text(kSize / 2, 4));
  Collect none;
  EXPECT_THROW(decipher_input(input, src, &none, true, &prints), ReadError);
  EXPECT_EQ(none.bytes.size(), 0u);
}

}  // namespace

namespace {

// A text and an envelope held in memory in 4 MiB pieces (as a pipe delivers them) are read by the
// rounds where they lie, through a view that stops at a piece's seam (the window across it is
// copied) and at bytes let go. Above 16 MiB the text takes the windowed first round; the envelope's
// windows, one byte after the 64 KiB steps, cross every seam: both give the bytes the memory
// operations give.
TEST(HeldBytes, ReadWhereTheyLieAndAcrossThePiecesSeams) {
  const std::string text = random_text((std::size_t{17} << 20) + 12345, 5);
  const std::string env = envelope_of(text);
  const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());

  HeldInput held;
  held.append(t, text.size());
  constexpr std::uint64_t kPiece = HeldInput::kPiece;
  ASSERT_NE(held.view(kPiece - 10, 10), nullptr);
  EXPECT_EQ(held.view(kPiece - 10, 10), held.view(kPiece - 10, 1));  // in place, not a copy
  EXPECT_EQ(*held.view(kPiece + 7, 1), t[kPiece + 7]);
  EXPECT_EQ(held.view(kPiece - 10, 11), nullptr);     // across the seam
  EXPECT_EQ(held.view(text.size() - 1, 2), nullptr);  // past the end

  ByteBuffer made;
  ASSERT_TRUE(encipher_source(held, made));
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(made.data()), made.size()) == env);
  EXPECT_EQ(held.view(kPiece, 1), nullptr);  // let go by the rounds

  HeldInput sealed;
  sealed.append(reinterpret_cast<const std::uint8_t*>(env.data()), env.size());
  MemorySink back(text.size());
  ASSERT_EQ(decipher_stream(sealed, &back, true), StreamResult::kOk);
  EXPECT_TRUE(
      std::string(reinterpret_cast<const char*>(back.bytes().data()), back.bytes().size()) == text);
}

}  // namespace
