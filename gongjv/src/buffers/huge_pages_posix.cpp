// Memory for large buffers on POSIX systems (huge_pages.h): an aligned anonymous mapping, advised
// to use huge pages where the system has them (Linux: MADV_HUGEPAGE).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "huge_pages.h"

namespace gongjv::jami_detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;

// Asks for huge pages over [p, p + n) where the system has them; elsewhere the pages stay small.
void advise_huge_pages(void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
  ::madvise(p, n, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace

void advise_huge(void* p, std::size_t n) {
  const auto lo =
      (reinterpret_cast<std::uintptr_t>(p) + kSmallPage - 1) & ~std::uintptr_t{kSmallPage - 1};
  const auto hi = (reinterpret_cast<std::uintptr_t>(p) + n) & ~std::uintptr_t{kSmallPage - 1};
  if (hi > lo) advise_huge_pages(reinterpret_cast<void*>(lo), hi - lo);
}

void* map_huge(std::size_t n, std::size_t* mapped) {
  if (n > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t len = (n + kSmallPage - 1) & ~(kSmallPage - 1);
  // Map 2 MiB more than needed and keep the 2 MiB-aligned part.
  void* raw =
      ::mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  ::munmap(reinterpret_cast<void*>(aligned + len), start + kHugePage - aligned);  // never empty
  void* p = reinterpret_cast<void*>(aligned);
  advise_huge_pages(p, len);
  *mapped = len;
  return p;
}

void unmap_huge(void* p, std::size_t mapped) noexcept { ::munmap(p, mapped); }

void make_present(void* p, std::size_t n) noexcept {
#ifdef __linux__
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14), not in every header
  const auto lo =
      (reinterpret_cast<std::uintptr_t>(p) + kSmallPage - 1) & ~std::uintptr_t{kSmallPage - 1};
  const auto hi = (reinterpret_cast<std::uintptr_t>(p) + n) & ~std::uintptr_t{kSmallPage - 1};
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, kPopulateWrite);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace gongjv::jami_detail
