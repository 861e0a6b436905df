#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, where missing.
#   scripts/setup.sh          everything (native, sanitizers, Windows build, terminal and
#                             console-window tests, fuzzing, packages: dpkg-shlibdeps, lintian,
#                             pkg-config, groff; the library's reference documentation: doxygen;
#                             the aarch64 and s390x cross compilers, qemu-user, and for arm64 the
#                             C/C++ runtimes and Google Benchmark)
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
  packages+=(googletest g++-mingw-w64-x86-64 wine wine64 tmux xvfb xdotool clang libclang-rt-14-dev python3)
  packages+=(dpkg-dev lintian pkg-config groff-base doxygen)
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
if ((${#missing[@]} == 0)); then
  npm_ci "${1:-}"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
npm_ci "${1:-}"
