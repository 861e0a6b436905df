#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset into a build folder and runs
# each for a bounded time; fails on the first crash, leak or sanitizer report.
#
#   scripts/fuzz.sh [BUILD_DIR]        (default: build/fuzz)
#   FUZZ_SECONDS=600 scripts/fuzz.sh   total time over all targets (default 60)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/fuzz}
TOTAL=${FUZZ_SECONDS:-60}
TARGETS=(jami_hex_fuzz jami_decrypt_fuzz jami_fused_fuzz)

cmake -S "$ROOT" -B "$BUILD" --preset fuzz >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}"

per=$(( TOTAL / ${#TARGETS[@]} ))
(( per >= 1 )) || per=1

for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  artifacts="$BUILD/artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "== $t for ${per}s"
  # Seeds: the envelope of the text "seed" and its armour, so accepting paths are reached at once.
  printf '\x05\x79\x73\xce\x33\x38\x0d\x54\x3a\xac' > "$corpus/seed-envelope"
  printf '057973CE33380D543AAC' > "$corpus/seed-armour"
  if ! "$BUILD/fuzz/$t" -max_total_time="$per" -timeout=20 -rss_limit_mb=4096 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$corpus" 2>"$BUILD/$t.log"; then
    tail -n 60 "$BUILD/$t.log" >&2
    echo "fuzz: $t found a failure; see $artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$BUILD/$t.log" || tail -n 2 "$BUILD/$t.log"
done
echo "fuzz: all targets ran clean"
