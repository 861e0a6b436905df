#!/usr/bin/env bash
# Builds the packages of the checked-out commit twice, from two copies of it in two different
# folders, one after the other (so at two different times), the second under another time
# zone and umask, and compares them byte for byte: the Debian packages (native build), the
# Windows zip and installer (mingw build) and the pages' zip (wasm build). Where two differ,
# diffoscope shows how. Only the packages' targets are built, in Release, without the tests.
#   scripts/reproducible-test.sh [native] [mingw] [wasm]     (default: all three)
# The copies are of the commit (git archive HEAD): changes not committed are not in them.
# Exit status 0 only when every package came out the same twice.
set -uo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
presets=("$@")
((${#presets[@]} > 0)) || presets=(native mingw wasm)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-reproducible.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE

commit=$(git -C "$SRC" rev-parse HEAD) || exit 1
SOURCE_DATE_EPOCH=$(git -C "$SRC" log -1 --format=%ct HEAD) || exit 1
export SOURCE_DATE_EPOCH
echo "commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# build_packages TREE PRESET: the packages of TREE's build for PRESET, in TREE/build/PRESET/packages.
# The tools' output goes to TREE/build/PRESET.log, shown when a step fails.
build_packages() {
  local log=$1/build/$2.log
  mkdir -p "$1/build"
  build_packages_steps "$@" >"$log" 2>&1 || {
    tail -n 40 "$log"
    return 1
  }
}
build_packages_steps() {
  local tree=$1 preset=$2 build=$1/build/$2
  if [[ $preset == wasm ]]; then
    # The pages' npm packages, as the checkout has them (scripts/setup.sh installs them).
    ln -sfn "$SRC/web/node_modules" "$tree/web/node_modules" || return 1
  fi
  (cd "$tree" && cmake --preset "$preset" -DJICHUAN_TESTS=OFF -DJICHUAN_BENCH=OFF) || return 1
  case $preset in
    native)
      (cd "$tree" && cmake --build --preset native --target gongjv gongjv_jami_tool jichuan_game jichuan_docs gongjv_docs) &&
        (cd "$build" && cpack -G DEB -B "$build/packages")
      ;;
    mingw)
      (cd "$tree" && cmake --build --preset mingw --target gongjv gongjv_jami_tool jichuan_game gongjv_docs) &&
        (cd "$build" && cpack -G ZIP -B "$build/packages" && cpack -G NSIS -B "$build/packages")
      ;;
    wasm)
      # The preset's environment finds Debian's node modules for Emscripten.
      (cd "$tree" && cmake --build --preset wasm --target jichuan_web_package)
      ;;
  esac
}

# One copy of the commit in FOLDER.
export_commit() {
  mkdir -p "$1" && git -C "$SRC" archive --format=tar "$commit" | tar -x -C "$1"
}

failures=0
one=$WORK/one/jichuan
two=$WORK/second-place/a-longer-folder-name
export_commit "$one" && export_commit "$two" || exit 1
for preset in "${presets[@]}"; do
  echo "== $preset: first build in $one"
  start=$SECONDS
  build_packages "$one" "$preset" || { echo "FAIL: the first $preset build"; failures=$((failures + 1)); continue; }
  echo "   $((SECONDS - start)) s"
  echo "== $preset: second build in $two (TZ=Asia/Shanghai, umask 027)"
  start=$SECONDS
  (umask 027 && TZ=Asia/Shanghai build_packages "$two" "$preset") ||
    { echo "FAIL: the second $preset build"; failures=$((failures + 1)); continue; }
  echo "   $((SECONDS - start)) s"
  packages=$(cd "$one/build/$preset/packages" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.exe' \) | sort)
  if [[ -z "$packages" ]]; then
    echo "FAIL: $preset built no package"
    failures=$((failures + 1))
  fi
  for package in $packages; do
    package=${package#./}
    a=$one/build/$preset/packages/$package b=$two/build/$preset/packages/$package
    if cmp -s "$a" "$b"; then
      echo "ok: $package the same twice ($(stat -c %s "$a") bytes, sha256 $(sha256sum <"$a" | cut -c1-16))"
    else
      echo "FAIL: $package differs between the two builds"
      failures=$((failures + 1))
      if command -v diffoscope >/dev/null; then
        diffoscope --no-progress --text - "$a" "$b" 2>&1 | head -n 200
      fi
    fi
  done
done

echo
if ((failures > 0)); then
  echo "reproducible-test: $failures failure(s)"
  exit 1
fi
echo "reproducible-test: ok"
