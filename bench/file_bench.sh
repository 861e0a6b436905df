#!/usr/bin/env bash
# Wall time and peak memory of jami::encryptFile / jami::decryptFile on a large
# file, against `cp` of the same file in the same run.
#
#   bench/file_bench.sh BUILD_DIR [SIZE_MIB] [WORK_DIR]
# BUILD_DIR holds bench/jami_file_driver (target jami_file_driver); SIZE_MIB defaults to 256.
set -euo pipefail

BUILD=${1:?usage: bench/file_bench.sh BUILD_DIR [SIZE_MIB] [WORK_DIR]}
MIB=${2:-256}
WORK=${3:-$(mktemp -d /tmp/jami_file_bench.XXXXXX)}
DRIVER="$BUILD/bench/jami_file_driver"
[[ -x $DRIVER ]] || { echo "missing $DRIVER (build target jami_file_driver)" >&2; exit 1; }
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

head -c $((MIB * 1048576)) /dev/urandom > "$WORK/plain"
SIZE=$(stat -c %s "$WORK/plain")
cat "$WORK/plain" > /dev/null  # page cache warm for every contender

# measure NAME CMD... : prints elapsed seconds and peak RSS (KiB) of one run
measure() {
  local name=$1; shift
  /usr/bin/time -v "$@" 2> "$WORK/time.$name" >/dev/null
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$WORK/time.$name")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.$name")
  echo "$name $wall $rss"
}

results=()
for round in 1 2 3; do
  rm -f "$WORK/copy" "$WORK/enc" "$WORK/back"
  results+=("$(measure cp cp "$WORK/plain" "$WORK/copy")")
  results+=("$(measure encrypt "$DRIVER" encrypt "$WORK/plain" "$WORK/enc")")
  results+=("$(measure decrypt "$DRIVER" decrypt "$WORK/enc" "$WORK/back")")
done
cmp -s "$WORK/plain" "$WORK/back" || { echo "round trip differs" >&2; exit 1; }

printf '%s\n' "${results[@]}" | awk -v size="$SIZE" '
  { n[$1]++; if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if ($3 > rss[$1]) rss[$1] = $3 }
  END {
    printf "file: %.0f MiB, best of %d runs each\n", size / 1048576, n["cp"]
    for (k in best) printf "  %-8s wall %.3f s  peak RSS %.1f MiB\n", k, best[k], rss[k] / 1024
    printf "encrypt: %.2fx the time of cp (target <= 1.5), peak memory %.2fx the file size (target <= 2.1)\n",
           best["encrypt"] / best["cp"], rss["encrypt"] * 1024 / size
    printf "decrypt: %.2fx the time of cp (target <= 1.5), peak memory %.2fx the file size (target <= 2.1)\n",
           best["decrypt"] / best["cp"], rss["decrypt"] * 1024 / size
  }'
