#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, where missing.
#   scripts/setup.sh          everything (native, sanitizers, Windows build, terminal and
#                             console-window tests, fuzzing, packages: dpkg-shlibdeps, lintian,
#                             pkg-config, groff)
#   scripts/setup.sh --play   only what building the game needs
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev)
if [[ "${1:-}" != "--play" ]]; then
  packages+=(googletest g++-mingw-w64-x86-64 wine wine64 tmux xvfb xdotool clang libclang-rt-14-dev python3)
  packages+=(dpkg-dev lintian pkg-config groff-base)
  packages+=(acl attr)  # setfacl and setfattr for the jami tool's output tests
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
