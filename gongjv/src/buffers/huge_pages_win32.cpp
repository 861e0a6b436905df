// Memory for large buffers on Windows (huge_pages.h): none of it on huge pages, large buffers come
// from new[].
#include <cstddef>

#include "huge_pages.h"

namespace gongjv::jami_detail {

void advise_huge(void*, std::size_t) {}

void* map_huge(std::size_t, std::size_t* mapped) {
  *mapped = 0;
  return nullptr;
}

void unmap_huge(void*, std::size_t) noexcept {}

void make_present(void*, std::size_t) noexcept {}

}  // namespace gongjv::jami_detail
