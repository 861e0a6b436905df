// A test fixture for the jami tool: loaded with LD_PRELOAD, it makes the system refuse unnamed
// files (O_TMPFILE) as a file system without them does, so that the named temporary files and
// their removal on signals can be tested on any file system.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>

#include <cerrno>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

bool refused(int flags) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return true;
  }
#endif
  (void)flags;
  return false;
}

int forward(const char* name, const char* path, int flags, mode_t mode) {
  if (refused(flags)) return -1;
  auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

int forward_at(const char* name, int dir, const char* path, int flags, mode_t mode) {
  if (refused(flags)) return -1;
  auto real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, name));
  return real(dir, path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return forward("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return forward("open64", path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return forward_at("openat", dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  return forward_at("openat64", dir, path, flags, mode);
}
