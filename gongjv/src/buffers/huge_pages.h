// Memory for large buffers: huge pages where the system has them. One POSIX
// (huge_pages_posix.cpp) and one Windows (huge_pages_win32.cpp) source implement it.
#pragma once

#include <cstddef>

namespace gongjv::jami_detail {

// From this size on, a fresh buffer is worth backing with huge pages: first touches of fresh
// memory are costly page by page, and a 2 MiB page takes one fault instead of 512.
inline constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

// Asks for huge pages on the whole pages inside [p, p + n). Only advice: nothing happens where it
// is not supported.
void advise_huge(void* p, std::size_t n);

// A zero-filled mapping of at least n bytes aligned to a huge page and advised to use huge pages,
// or nullptr where the platform has none (the caller then uses new[]); throws std::bad_alloc when
// the memory is not there. *mapped receives the length to hand to unmap_huge.
void* map_huge(std::size_t n, std::size_t* mapped);

// Releases a mapping from map_huge.
void unmap_huge(void* p, std::size_t mapped) noexcept;

// Makes the pages of [p, p + n) of a mapping from map_huge present and writable, their content
// unchanged, so that the first writes there fault no more (only a head start: nothing where the
// system has no such call). May run beside writes to the same pages in another thread.
void make_present(void* p, std::size_t n) noexcept;

}  // namespace gongjv::jami_detail
