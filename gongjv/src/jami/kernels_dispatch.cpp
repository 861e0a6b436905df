// The choice of a kernel path: the table of paths (GONGJV_JAMI_PATHS), what this CPU runs of it,
// and the bulk steps of each.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernels.h"

namespace gongjv::jami_detail {
namespace {

struct PathRow {
  const char* name;
  const PathKernels* kernels;
};
constexpr PathRow kPaths[] = {
#define GONGJV_JAMI_PATH_ROW(id, name, kernels) {name, &(kernels)},
    GONGJV_JAMI_PATHS(GONGJV_JAMI_PATH_ROW)
#undef GONGJV_JAMI_PATH_ROW
};
static_assert(std::size(kPaths) == kPathCount);

// JAMI_KERNELS=portable in the environment leaves only the portable path (read once).
bool simd_turned_off() {
  static const bool off = [] {
    const char* v = std::getenv("JAMI_KERNELS");
    return v != nullptr && std::strcmp(v, "portable") == 0;
  }();
  return off;
}

}  // namespace

const char* path_name(Path p) {
  const auto i = static_cast<std::size_t>(p);
  return i < std::size(kPaths) ? kPaths[i].name : "?";
}

bool is_path_supported(Path p) {
  const auto i = static_cast<std::size_t>(p);
  if (i >= std::size(kPaths)) return false;
  const PathKernels& k = *kPaths[i].kernels;
  if (k.cpu_runs == nullptr) return false;  // not in this build
  if (p != Path::kPortable && simd_turned_off()) return false;
  return k.cpu_runs();
}

Path best_path() {
  static const Path best = [] {
    auto last = Path::kPortable;
    for (int i = 0; i < kPathCount; ++i)
      if (is_path_supported(static_cast<Path>(i))) last = static_cast<Path>(i);
    return last;
  }();
  return best;
}

const BulkOps* bulk_ops_for(Path p) {
  return is_path_supported(p) ? kPaths[static_cast<std::size_t>(p)].kernels->ops : nullptr;
}

}  // namespace gongjv::jami_detail
