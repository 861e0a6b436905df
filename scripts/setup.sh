#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, where missing.
#   scripts/setup.sh          everything (native, sanitizers, clang-format and clang-tidy,
#                             Windows build, terminal and
#                             console-window tests, fuzzing, packages: dpkg-shlibdeps, lintian,
#                             desktop-file-validate, appstreamcli,
#                             pkg-config, groff, makensis, diffoscope, the shells of the
#                             completions; the library's reference documentation: doxygen;
#                             the aarch64 and s390x cross compilers, qemu-user,
#                             for arm64 the C/C++ runtimes and Google Benchmark, for s390x the
#                             character set conversion modules of its C library)
#                             and the browser pages (Emscripten, Chromium, a CJK font, the npm
#                             packages of web/ by `npm ci`)
#   scripts/setup.sh --play   only what building the game needs
#   scripts/setup.sh --web    only what building the pages needs
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev)
if [[ "${1:-}" != "--play" ]]; then
  packages+=(emscripten)
  # Node and npm from Debian, unless a node with its npm is installed already.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi
fi
if [[ "${1:-}" != "--play" && "${1:-}" != "--web" ]]; then
  packages+=(googletest g++-mingw-w64-x86-64 wine wine64 tmux xvfb xdotool kitty clang libclang-rt-14-dev python3)
  # The format stage (clang-format 14, the house's style) and the tidy stage.
  packages+=(clang-format clang-tidy)
  packages+=(dpkg-dev lintian pkg-config groff-base doxygen)
  # The game's menu entry and AppStream metainfo, validated in the package stage.
  packages+=(desktop-file-utils appstream)
  # The Windows installer (makensis, 64-bit stubs); a second build compared with the first
  # (diffoscope); the shells whose completions are tested.
  packages+=(nsis diffoscope-minimal bash-completion zsh fish)
  # Builds for 64-bit ARM and big-endian s390x, tested under qemu-user; arm64's own runtimes
  # (dependencies of the arm64 package) and Google Benchmark (jami_bench) need arm64 added to dpkg.
  packages+=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user libbenchmark-dev:arm64)
  packages+=(acl attr strace)  # setfacl, setfattr and strace for the jami tool's output tests
  packages+=(chromium fonts-wqy-zenhei)
fi

# The pages' npm packages, as web/package-lock.json pins them.
npm_ci() {
  if [[ "${1:-}" != "--play" && ( ! -d web/node_modules ||
        web/package-lock.json -nt web/node_modules/.package-lock.json ) ]]; then
    echo "setup: npm ci in web/"
    (cd web && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The s390x build's tests convert GBK with iconv under qemu-user, which needs the conversion
# modules of s390x's C library (the cross compiler's sysroot has none): libc6:s390x, which puts
# them in /usr/lib/s390x-linux-gnu/gconv (cmake/s390x-linux-gnu.cmake points the emulator there).
s390x_gconv=/usr/lib/s390x-linux-gnu/gconv
need_gconv=0
if [[ "${1:-}" != "--play" && "${1:-}" != "--web" && ! -e $s390x_gconv/GBK.so ]]; then need_gconv=1; fi
if ((${#missing[@]} == 0 && need_gconv == 0)); then
  npm_ci "${1:-}"
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
for arch in arm64 s390x; do
  if [[ " ${missing[*]}" == *:${arch}* || ($arch == s390x && $need_gconv == 1) ]] &&
    ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
  fi
done
$sudo apt-get update -qq
if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ((need_gconv)); then
  echo "setup: installing libc6:s390x (GBK conversion for the s390x tests)"
  # libc6 is installed at one version for every architecture; where the archive has no
  # libc6:s390x at the host's version, the conversion modules alone are taken from its package.
  if ! $sudo apt-get install -y -qq libc6:s390x >/dev/null 2>&1; then
    echo "setup: libc6:s390x not installable beside this libc6; unpacking its gconv folder"
    work=$(mktemp -d)
    chmod 755 "$work"  # apt downloads as its own user
    (cd "$work" && apt-get download -qq libc6:s390x) &&
      dpkg-deb -x "$work"/libc6_*_s390x.deb "$work/root" &&
      $sudo mkdir -p "$(dirname "$s390x_gconv")" &&
      $sudo cp -R "$work/root$s390x_gconv" "$(dirname "$s390x_gconv")/"
    status=$?
    rm -rf "$work"
    ((status == 0)) || { echo "setup: no GBK conversion modules for s390x"; exit 1; }
  fi
fi
npm_ci "${1:-}"
