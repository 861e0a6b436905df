// The work done beside the caller (background.h): the parts of an output written in order on a
// second thread, its failure thrown to the caller, the thread joined however the caller leaves;
// and pages made present under a buffer that the caller writes meanwhile, its bytes kept.
#include "background.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_buffer.h"

#if defined(__linux__) && GONGJV_JAMI_THREADS
#include <sys/mman.h>

#include <chrono>
#include <thread>
#define JAMI_TEST_RESIDENCY 1
#endif

namespace jd = gongjv::jami_detail;

namespace {

// What the writer was given, and a write that fails at a chosen part.
struct Written {
  std::string bytes;
  int parts = 0;
  int fail_at = -1;  // the part whose write throws, or -1
  static void put(void* ctx, const std::uint8_t* data, std::size_t n) {
    auto& w = *static_cast<Written*>(ctx);
    if (w.parts == w.fail_at) throw std::runtime_error("refused");
    w.bytes.append(reinterpret_cast<const char*>(data), n);
    ++w.parts;
  }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

TEST(PartWriter, WritesEveryPartInOrder) {
  const std::string all = pattern(1 << 20);
  Written w;
  jd::PartWriter writer(Written::put, &w);
  for (std::size_t at = 0; at < all.size(); at += 4099)
    writer.hand(bytes(all) + at, std::min<std::size_t>(4099, all.size() - at));
  writer.finish();
  EXPECT_EQ(w.bytes, all);
#if GONGJV_JAMI_THREADS
  EXPECT_FALSE(writer.threaded());  // joined
#endif
}

// The failure reaches the caller, at finish() or at a hand() after it, and nothing after the
// failed part is written.
TEST(PartWriter, AFailedWriteIsThrownToTheCallerAndEndsTheWriting) {
  const std::string all = pattern(64 * 1024);
  for (bool more_after : {false, true}) {
    SCOPED_TRACE(more_after ? "parts handed after the failure" : "failure found at finish()");
    Written w;
    w.fail_at = 3;
    jd::PartWriter writer(Written::put, &w);
    bool thrown = false;
    try {
      for (int i = 0; i < 8; ++i) writer.hand(bytes(all) + i * 8192, 8192);
      if (more_after) {
        // Handing over goes on until the writer's failure is seen.
        for (int i = 0; i < 1000000; ++i) writer.hand(bytes(all), 1);
      }
      writer.finish();
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(w.parts, 3);
    EXPECT_EQ(w.bytes, all.substr(0, 3 * 8192));
    EXPECT_THROW(writer.finish(), std::runtime_error);  // told again, the thread long joined
  }
}

// Left without finish() (the caller threw), the writer stops after its current part and is
// joined: what it wrote is a front of the parts, in order.
TEST(PartWriter, LeftUnfinishedItStopsAndIsJoined) {
  const std::string all = pattern(1 << 20);
  Written w;
  try {
    jd::PartWriter writer(Written::put, &w);
    for (std::size_t at = 0; at < all.size(); at += 1024) writer.hand(bytes(all) + at, 1024);
    throw std::logic_error("the caller stops");
  } catch (const std::logic_error&) {
  }
  EXPECT_LE(w.bytes.size(), all.size());
  EXPECT_EQ(w.bytes, all.substr(0, w.bytes.size()));
}

// The caller writes a fresh buffer from its bottom up while the pages are made present from the
// top down: every byte written stays as written, the ones met on both sides included.
TEST(PagesAhead, KeepsWhatTheCallerWrites) {
  const std::size_t n = std::size_t{48} << 20;
  jd::ByteBuffer buf(n);
  {
    jd::PagesAhead ahead(buf.data(), n);
    for (std::size_t at = 0; at < n; at += 65536) {
      ahead.reach(at + 65536);
      for (std::size_t i = at; i < at + 65536; ++i)
        buf.data()[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
    }
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < n; ++i)
    wrong += buf.data()[i] != static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
  EXPECT_EQ(wrong, 0u);
}

#ifdef JAMI_TEST_RESIDENCY
// Where the system has the call, the pages below the buffer's top become present before the
// caller writes there (waited for, a few seconds at most).
TEST(PagesAhead, MakesThePagesPresentAheadOfTheCaller) {
  if (const char* emulator = std::getenv("JICHUAN_TEST_EMULATOR"))
    GTEST_SKIP() << emulator << " does not make pages present on request (MADV_POPULATE_WRITE)";
  const std::size_t n = std::size_t{48} << 20;
  jd::ByteBuffer buf(n);
  std::uint8_t* top_page = buf.data() + n - (std::size_t{8} << 20);  // well below the top
  unsigned char present = 0;
  jd::PagesAhead ahead(buf.data(), n);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (::mincore(top_page, 4096, &present) != 0) GTEST_SKIP() << "no mincore here";
    if (present & 1) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(present & 1, 1);
}
#endif
