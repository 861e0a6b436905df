#!/usr/bin/env bash
# The same bytes on every architecture: the jami tool of each BUILD_DIR (run through the build's
# emulator, qemu-user or wine, where it has one) encrypts the same texts; the envelopes must be
# byte-identical, and every build's jami decrypts every other build's envelope back to the text.
#   scripts/cross-envelopes.sh BUILD_DIR BUILD_DIR...
# The builds must hold jami (cmake --build --preset P --target gongjv_jami_tool). Exit status 0 only when
# every check passed.
set -uo pipefail

if (($# < 2)); then
  echo "usage: $0 BUILD_DIR BUILD_DIR..." >&2
  exit 2
fi
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-envelopes.XXXXXX")
# Wine's server, where a build needed it, ends with the script.
trap 'if declare -F wine_env_end >/dev/null; then wine_env_end; fi; rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# runner BUILD -- the command that runs BUILD's programs (its emulator, or nothing).
runner() {
  sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$1/CMakeCache.txt" | head -n 1 | tr ';' ' '
}

names=() jamis=() runners=()
for build in "$@"; do
  build=$(cd "$build" 2>/dev/null && pwd) || { fail "no build folder $build"; continue; }
  jami=$(find "$build/cli" -maxdepth 1 -type f \( -name jami -o -name jami.exe \) | head -n 1)
  [[ -n "$jami" ]] || { fail "no jami in $build"; continue; }
  names+=("$(basename "$build")")
  jamis+=("$jami")
  run=$(runner "$build")
  # The Windows toolchain names wine outside the cache.
  if [[ -z "$run" && "$jami" == *.exe ]]; then run=wine; fi
  runners+=("$run")
done
for ((b = 0; b < ${#names[@]}; ++b)); do
  if [[ ${runners[b]} == *wine* ]]; then
    # shellcheck source=scripts/wine-env.sh
    source "$SRC/scripts/wine-env.sh" "$(dirname "$(dirname "${jamis[b]}")")" || fail "wine prefix"
  fi
done
# j B ARGS... -- build B's jami.
j() {
  local b=$1
  shift
  ${runners[b]} "${jamis[b]}" "$@" </dev/null
}

# The texts: one byte, a line, pseudo-random bytes across a 2 KiB chunk and a 64 KiB block, 1 MiB,
# and the README.
printf 'x' >"$WORK/one"
printf 'the same bytes everywhere\n' >"$WORK/line"
head -c 70001 /dev/urandom >"$WORK/odd"
head -c 1048576 /dev/urandom >"$WORK/mebibyte"
cp "$SRC/README.md" "$WORK/readme"
texts=(one line odd mebibyte readme)

for ((b = 0; b < ${#names[@]}; ++b)); do
  echo "== ${names[b]}: $(j "$b" --version | tr -d '\r' | tr '\n' ' ')"
  for t in "${texts[@]}"; do
    j "$b" encrypt "$WORK/$t" "$WORK/$t.${names[b]}.jm" || fail "${names[b]} encrypt $t"
  done
done
for t in "${texts[@]}"; do
  before=$failures
  for ((b = 1; b < ${#names[@]}; ++b)); do
    cmp -s "$WORK/$t.${names[0]}.jm" "$WORK/$t.${names[b]}.jm" ||
      fail "$t: the envelopes of ${names[0]} and ${names[b]} differ"
  done
  for ((r = 0; r < ${#names[@]}; ++r)); do
    for ((w = 0; w < ${#names[@]}; ++w)); do
      ((r == w)) && continue
      rm -f "$WORK/back"
      j "$r" decrypt "$WORK/$t.${names[w]}.jm" "$WORK/back" && cmp -s "$WORK/$t" "$WORK/back" ||
        fail "$t: ${names[r]} does not read the envelope of ${names[w]}"
    done
  done
  ((failures == before)) && echo "ok: $t ($(wc -c <"$WORK/$t") bytes): one envelope, read by every build"
done

if ((failures > 0)); then
  echo "cross-envelopes: $failures check(s) failed"
  exit 1
fi
echo "cross-envelopes: ok (${names[*]})"
