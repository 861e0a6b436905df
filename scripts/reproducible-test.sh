#!/usr/bin/env bash
# Builds the packages of the checked-out commit twice, in two different folders, one after the
# other (so at two different times), the second under another time zone and umask, and compares
# them byte for byte: every package in the packages folder of the native build (Debian), the
# mingw build (the Windows zip and installer) and the wasm build (the pages' zip). Where two
# differ, diffoscope shows how.
#   scripts/reproducible-test.sh [native] [mingw] [wasm]     (default: all three)
# The first build is the checkout's own build/PRESET, the one the earlier stages of
# scripts/test.sh built (brought up to date here: only the packages' targets), when the checkout
# is the commit (no change, no untracked file); otherwise it is a copy of the commit too. The
# second is always a copy of the commit (git archive HEAD), configured by the same preset, so
# both builds have the same options. Changes not committed are in neither.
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

# build_packages TREE PRESET OUT: the packages of TREE's build for PRESET, copied to OUT. The
# tools' output goes to OUT.log, shown when a step fails.
build_packages() {
  local log=$3.log
  mkdir -p "$3"
  build_packages_steps "$@" >"$log" 2>&1 || {
    tail -n 40 "$log"
    return 1
  }
}
build_packages_steps() {
  local tree=$1 preset=$2 out=$3 build=$1/build/$2
  if [[ $preset == wasm && ! -e $tree/web/node_modules ]]; then
    # The pages' npm packages, as the checkout has them (scripts/setup.sh installs them).
    ln -sfn "$SRC/web/node_modules" "$tree/web/node_modules" || return 1
  fi
  (cd "$tree" && cmake --preset "$preset") || return 1
  case $preset in
    native)
      (cd "$tree" && cmake --build --preset native --target gongjv gongjv_jami_tool jichuan_game jichuan_docs gongjv_docs) &&
        (cd "$build" && cpack -G DEB -B "$out/cpack") && mv "$out"/cpack/*.deb "$out"/
      ;;
    mingw)
      (cd "$tree" && cmake --build --preset mingw --target gongjv gongjv_jami_tool jichuan_game gongjv_docs) &&
        (cd "$build" && cpack -G ZIP -B "$out/cpack" && cpack -G NSIS -B "$out/cpack") &&
        mv "$out"/cpack/*.zip "$out"/cpack/*.exe "$out"/
      ;;
    wasm)
      # The preset's environment finds Debian's node modules for Emscripten. The zip is made
      # again (an older version's zip may lie beside it).
      rm -f "$build"/packages/*.zip
      (cd "$tree" && cmake --build --preset wasm --target jichuan_web_package) &&
        cp "$build"/packages/*.zip "$out"/
      ;;
  esac
  local status=$?
  rm -rf "$out/cpack"
  return $status
}

# One copy of the commit in FOLDER.
export_commit() {
  mkdir -p "$1" && git -C "$SRC" archive --format=tar "$commit" | tar -x -C "$1"
}

failures=0
if [[ -z $(git -C "$SRC" status --porcelain) ]]; then
  one=$SRC
  echo "first builds: the checkout's own (it is the commit)"
else
  one=$WORK/one/jichuan
  echo "first builds: a copy of the commit (the checkout has changes or untracked files)"
  export_commit "$one" || exit 1
fi
two=$WORK/second-place/a-longer-folder-name
export_commit "$two" || exit 1
for preset in "${presets[@]}"; do
  a_dir=$WORK/packages-one/$preset b_dir=$WORK/packages-two/$preset
  echo "== $preset: first build in $one/build/$preset"
  start=$SECONDS
  build_packages "$one" "$preset" "$a_dir" || { echo "FAIL: the first $preset build"; failures=$((failures + 1)); continue; }
  echo "   $((SECONDS - start)) s"
  echo "== $preset: second build in $two (TZ=Asia/Shanghai, umask 027)"
  start=$SECONDS
  (umask 027 && TZ=Asia/Shanghai build_packages "$two" "$preset" "$b_dir") ||
    { echo "FAIL: the second $preset build"; failures=$((failures + 1)); continue; }
  echo "   $((SECONDS - start)) s"
  # Whatever packages the build makes: the same names both times, each the same bytes.
  packages=$(cd "$a_dir" && find . -maxdepth 1 -type f | sort)
  if [[ -z "$packages" ]]; then
    echo "FAIL: $preset built no package"
    failures=$((failures + 1))
  fi
  if [[ "$packages" != "$(cd "$b_dir" && find . -maxdepth 1 -type f | sort)" ]]; then
    echo "FAIL: $preset's two builds made different packages:"
    diff <(cd "$a_dir" && find . -maxdepth 1 -type f | sort) <(cd "$b_dir" && find . -maxdepth 1 -type f | sort)
    failures=$((failures + 1))
  fi
  for package in $packages; do
    package=${package#./}
    a=$a_dir/$package b=$b_dir/$package
    [[ -f $b ]] || continue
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
