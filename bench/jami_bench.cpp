// Speed of the jami cipher: the fused rounds against a layer-by-layer
// baseline (1 MiB), against the memory bound (64 MiB), and the hex coders.
// After the run, a summary prints the ratios measured in this same run, from
// CPU time (this machine is shared; the process's own time includes its page faults),
// taking the best repetition of each when run with --benchmark_repetitions=N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "best_times.h"
#include "gongjv/jami.h"
#include "gongjv/jami_io.h"
#include "jami_layered.h"
#include "kernels.h"

namespace jd = gongjv::jami_detail;

namespace {

constexpr std::size_t kSmall = std::size_t{1} << 20;  // 1 MiB
constexpr std::size_t kLarge = std::size_t{1} << 26;  // 64 MiB

// Random text of n bytes, made once per size. The generator is seeded with n, so each run of the
// program works on the same bytes. The benchmark library may call a function several times to
// settle its iteration count, and the cache keeps those calls from making the text again. The
// reference stays valid while other sizes are added, because a std::map does not move its
// elements.
const std::string& plain_text(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937_64 rng(n);
  std::string s(n, '\0');
  // Only whole 8-byte words are filled: the condition i + 8 <= n keeps memcpy inside the string,
  // and a remainder of n % 8 bytes would stay zero. Both sizes in use are multiples of 8, so they
  // have no remainder.
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t r = rng();
    std::memcpy(&s[i], &r, 8);
  }
  return cache.emplace(n, std::move(s)).first->second;
}

// The key is the length of the text, not of the envelope. The library's encryptFiveTimes makes the
// envelope and every decryption benchmark here reads it, the layered baseline too, so the baseline
// has to understand the library's format.
const std::string& envelope(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  return cache.emplace(n, jami::encryptFiveTimes(plain_text(n))).first->second;
}

// Call it after the timing loop, when iterations() is the number of iterations run. The callers
// pass the length of the plain text, for decryption as well, so the rates of both directions count
// the same bytes.
void set_bytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// ---- 1 MiB: layer-by-layer baseline against the fused rounds ----

void BM_ReferenceEncrypt(benchmark::State& state) {
  // Fetched before the loop, so that making the text is not timed.
  const std::string& p = plain_text(kSmall);
  for (auto _ : state) benchmark::DoNotOptimize(jami_layered::encrypt_five_times(p));
  set_bytes(state, kSmall);
}
void BM_ReferenceDecrypt(benchmark::State& state) {
  const std::string& e = envelope(kSmall);
  for (auto _ : state) benchmark::DoNotOptimize(jami_layered::decrypt_five_times(e));
  set_bytes(state, kSmall);
}
// Serves both sizes: main registers it with the length as range(0). Each iteration makes and
// destroys the returned string, so its allocation belongs to the measured time.
void BM_Encrypt(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& p = plain_text(n);
  for (auto _ : state) benchmark::DoNotOptimize(jami::encryptFiveTimes(p));
  set_bytes(state, n);
}
void BM_Decrypt(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& e = envelope(n);
  for (auto _ : state) benchmark::DoNotOptimize(jami::decryptFiveTimes(e));
  set_bytes(state, n);
}

// The same operations on one chosen kernel path (range(1) is the path).
void BM_EncryptPath(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto path = static_cast<jd::Path>(state.range(1));
  const std::string& p = plain_text(n);
  for (auto _ : state) {
    // The buffer is made inside the loop, so its allocation and fill are timed, as those of the
    // result string are in BM_Encrypt. It has six bytes more than the text: 1048582 for 1 MiB.
    std::string env(n + 6, '\x05');
    jd::encrypt_five_times(path, reinterpret_cast<const std::uint8_t*>(p.data()), n,
                           reinterpret_cast<std::uint8_t*>(env.data()));
    benchmark::DoNotOptimize(env);
  }
  set_bytes(state, n);
}
void BM_DecryptPath(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto path = static_cast<jd::Path>(state.range(1));
  const std::string& e = envelope(n);
  for (auto _ : state) {
    // The input starts after the count byte, so it has e.size() - 1 bytes, and the output gets one
    // less than that. With an envelope of n + 6 bytes, the size used in BM_EncryptPath, that is n
    // + 5 in and n + 4 out, cut to the n bytes of text afterwards.
    std::string out(e.size() - 2, '\0');
    bool ok = jd::decrypt_five_times(path, reinterpret_cast<const std::uint8_t*>(e.data()) + 1,
                                     e.size() - 1, reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(n);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, n);
}

// ---- 64 MiB: the memory bound ----
// Copying the input into a newly allocated string of the same size, plus four memcpy
// passes between two buffers of that size that were touched beforehand.
void BM_MemoryBound(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& p = plain_text(n);
  // Filling the vectors brings their pages in before timing starts; only the string made in the
  // loop still has to get its memory.
  std::vector<char> a(n, 1), b(n, 2);
  for (auto _ : state) {
    std::string copy = p;
    benchmark::DoNotOptimize(copy.data());
    std::memcpy(a.data(), b.data(), n);
    // The barrier makes the compiler treat the copied bytes as read elsewhere. Without it the next
    // memcpy, which writes back to b the bytes just taken from it, could be removed as having no
    // effect.
    benchmark::ClobberMemory();
    std::memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
    std::memcpy(a.data(), b.data(), n);
    benchmark::ClobberMemory();
    std::memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  // Counts the text once although the loop copies it five times over, so the rate compares
  // directly with the cipher's for the same n.
  set_bytes(state, n);
}

// ---- the memory operations with and without a progress callback (range(1) != 0) ----
namespace io = gongjv::jami_io;

// The options of a memory operation: none, or a callback that notes the bytes done in `told`.
io::options progress_options(const benchmark::State& state, std::uint64_t& told) {
  io::options opt;
  // With range(1) equal to 0 the callback stays empty. Otherwise it holds a reference to `told`,
  // so the caller's variable must outlive the options; both callers declare it first.
  if (state.range(1) != 0)
    opt.progress = [&told](std::uint64_t done, std::uint64_t) {
      told = done;
      return true;
    };
  return opt;
}
void BM_EncryptBytes(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& p = plain_text(n);
  // Unlike in BM_EncryptPath, the output buffer is made and zeroed once before the loop, so its
  // allocation and first page faults are not in the time.
  std::vector<char> env(io::envelope_size(n));
  std::uint64_t told = 0;
  const io::options opt = progress_options(state, told);
  for (auto _ : state) benchmark::DoNotOptimize(io::encrypt_bytes(p.data(), n, env.data(), opt));
  // Uses the last value the callback stored, so that the compiler cannot drop the stores as
  // unread.
  benchmark::DoNotOptimize(told);
  set_bytes(state, n);
}
void BM_DecryptBytes(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& e = envelope(n);
  std::vector<char> out(io::decrypt_room(e.size()));
  std::uint64_t told = 0;
  const io::options opt = progress_options(state, told);
  for (auto _ : state)
    benchmark::DoNotOptimize(io::decrypt_bytes(e.data(), e.size(), out.data(), opt));
  benchmark::DoNotOptimize(told);
  set_bytes(state, n);
}

// ---- hex ----
void BM_ToHex(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string& p = plain_text(n);
  for (auto _ : state) benchmark::DoNotOptimize(jami::toHex(p));
  set_bytes(state, n);
}
void BM_FromHex(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  // The hex text has its own cache, keyed by the number of bytes it decodes to, so neither toHex
  // nor the making of the text is timed.
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, jami::toHex(plain_text(n))).first;
  const std::string& hex = it->second;
  for (auto _ : state) benchmark::DoNotOptimize(jami::fromHex(hex));
  set_bytes(state, n);  // bytes produced (half the characters read)
}

}  // namespace

int main(int argc, char** argv) {
  using benchmark::RegisterBenchmark;
  const std::int64_t small = static_cast<std::int64_t>(kSmall),
                     large = static_cast<std::int64_t>(kLarge);
  RegisterBenchmark("reference_encrypt/1MiB", BM_ReferenceEncrypt)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("reference_decrypt/1MiB", BM_ReferenceDecrypt)->Unit(benchmark::kMicrosecond);
  // The size is written into the name because BestTimes keys its times by function_name, which
  // leaves out the arguments: the console shows encryptFiveTimes/1MiB/1048576, but the summary
  // looks up encryptFiveTimes/1MiB. A name changed here must be changed in the summary too, or its
  // line disappears.
  RegisterBenchmark("encryptFiveTimes/1MiB", BM_Encrypt)->Arg(small)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("decryptFiveTimes/1MiB", BM_Decrypt)->Arg(small)->Unit(benchmark::kMicrosecond);
  for (int p = 0; p < jd::kPathCount; ++p) {
    auto path = static_cast<jd::Path>(p);
    // An unsupported path is not registered at all, so it has no time and no line in the summary.
    if (!jd::is_path_supported(path)) continue;
    // The path has to be in the name: p is only an argument, and without the name the paths would
    // share one entry in BestTimes, holding the fastest of them.
    std::string suffix = std::string("/1MiB/") + jd::path_name(path);
    RegisterBenchmark(("encrypt_five_times_path" + suffix).c_str(), BM_EncryptPath)
        ->Args({small, p})
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("decrypt_five_times_path" + suffix).c_str(), BM_DecryptPath)
        ->Args({small, p})
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("encrypt_five_times_path/64MiB/") + jd::path_name(path)).c_str(),
                      BM_EncryptPath)
        ->Args({large, p})
        ->Unit(benchmark::kMillisecond);
  }
  RegisterBenchmark("memory_bound/64MiB", BM_MemoryBound)
      ->Arg(large)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("encryptFiveTimes/64MiB", BM_Encrypt)
      ->Arg(large)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("decryptFiveTimes/64MiB", BM_Decrypt)
      ->Arg(large)
      ->Unit(benchmark::kMillisecond);
  for (const char* told : {"", "_progress"}) {
    // The flag becomes range(1), which progress_options reads: "_progress" gives 1 and the name
    // encrypt_bytes_progress/64MiB.
    const std::int64_t with = *told != '\0';
    RegisterBenchmark((std::string("encrypt_bytes") + told + "/64MiB").c_str(), BM_EncryptBytes)
        ->Args({large, with})
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("decrypt_bytes") + told + "/64MiB").c_str(), BM_DecryptBytes)
        ->Args({large, with})
        ->Unit(benchmark::kMillisecond);
  }
  RegisterBenchmark("toHex/1MiB", BM_ToHex)->Arg(small)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("fromHex/1MiB", BM_FromHex)->Arg(small)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("toHex/64MiB", BM_ToHex)->Arg(large)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("fromHex/64MiB", BM_FromHex)->Arg(large)->Unit(benchmark::kMillisecond);

  // Takes the benchmark library's own flags out of argv, so that whatever is left counts as
  // unrecognized and ends the program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("kernel path in use: %s\n", jd::path_name(jd::best_path()));
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Nanoseconds, or 0 for a benchmark without a time, such as one left out by --benchmark_filter.
  // The tests for > 0 below keep a missing time out of the divisions and drop its line.
  auto t = [&](const char* name) { return reporter.ns(name); };
  std::printf("\n==== ratios from this run ====\n");
  // Baseline time over fused time: 50 ms against 0.4 ms prints 125.0x.
  if (t("reference_encrypt/1MiB") > 0 && t("encryptFiveTimes/1MiB") > 0)
    std::printf("1 MiB encryptFiveTimes: %.1fx faster than layer-by-layer (target >= 100x)\n",
                t("reference_encrypt/1MiB") / t("encryptFiveTimes/1MiB"));
  if (t("reference_decrypt/1MiB") > 0 && t("decryptFiveTimes/1MiB") > 0)
    std::printf("1 MiB decryptFiveTimes: %.1fx faster than layer-by-layer (target >= 100x)\n",
                t("reference_decrypt/1MiB") / t("decryptFiveTimes/1MiB"));
  for (const std::string& name : reporter.names()) {
    if (name.rfind("encrypt_five_times_path", 0) == 0 && t("reference_encrypt/1MiB") > 0)
      std::printf("  %s: %.1fx\n", name.c_str(), t("reference_encrypt/1MiB") / reporter.ns(name));
    if (name.rfind("decrypt_five_times_path", 0) == 0 && t("reference_decrypt/1MiB") > 0)
      std::printf("  %s: %.1fx\n", name.c_str(), t("reference_decrypt/1MiB") / reporter.ns(name));
  }
  // The bound's time over the cipher's, so 100% would be as fast as the plain copies: 40 ms
  // against 80 ms prints 50%.
  if (t("memory_bound/64MiB") > 0) {
    if (t("encryptFiveTimes/64MiB") > 0)
      std::printf("64 MiB encryptFiveTimes: %.0f%% of the memory bound (target >= 50%%)\n",
                  100.0 * t("memory_bound/64MiB") / t("encryptFiveTimes/64MiB"));
    if (t("decryptFiveTimes/64MiB") > 0)
      std::printf("64 MiB decryptFiveTimes: %.0f%% of the memory bound (target >= 50%%)\n",
                  100.0 * t("memory_bound/64MiB") / t("decryptFiveTimes/64MiB"));
  }
  for (const char* op : {"encrypt_bytes", "decrypt_bytes"}) {
    const double plain = t((std::string(op) + "/64MiB").c_str()),
                 told = t((std::string(op) + "_progress/64MiB").c_str());
    // Here the quotient is a cost, not a gain: 1.02x means that the callback added 2% to the time.
    if (plain > 0 && told > 0)
      std::printf("64 MiB %s with a progress callback: %.2fx the time without\n", op, told / plain);
  }
  for (const char* size : {"1MiB", "64MiB"}) {
    // Bytes divided by nanoseconds are already GB/s, since the two factors of 1e9 cancel: 1048576
    // bytes in 500000 ns give 2.10.
    double n = std::string(size) == "1MiB" ? double(kSmall) : double(kLarge);
    double th = t((std::string("toHex/") + size).c_str()),
           fh = t((std::string("fromHex/") + size).c_str());
    if (th > 0) std::printf("toHex/%s: %.2f GB/s of bytes in (target >= 1 GB/s)\n", size, n / th);
    // Two hex characters make one byte, so the text read is 2 * n characters and its rate is twice
    // that of the bytes.
    if (fh > 0)
      std::printf(
          "fromHex/%s: %.2f GB/s of bytes out, %.2f GB/s of hex text in (target >= 1 GB/s)\n", size,
          n / fh, 2 * n / fh);
  }
  return 0;
}
