#!/bin/sh
# End-to-end tests of the jami tool's memory budget (--memory=SIZE): the sizes it takes and
# refuses, the option anywhere before "--", the same envelope, armour and text whether the work is
# held in memory or goes through files, and (POSIX, not under an emulator) the default budget that
# sees `ulimit -v` where a budget given too large runs out of memory.
#   sh jami_memory_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami
# Everything runs in a temporary folder that is removed afterwards.
set -u

EMU=
while [ $# -gt 1 ]; do EMU="${EMU:+$EMU }$1"; shift; done
BIN=$1
case $BIN in /*) ;; *) BIN=$(pwd)/$BIN ;; esac
export WINEDEBUG=-all

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jami_memory.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE
cd "$WORK" || exit 1

j() { $EMU "$BIN" "$@"; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- the option's sizes --------------------------------------------------------------------
head -c 5000 /dev/urandom > text
j encrypt text ref.jm || fail "encrypt without --memory"

# Accepted sizes, before the command and after the operands: the same envelope.
for size in 0 1 4096 4K 4k 1M 1m 1G 1g 18446744073709551615; do
  rm -f out.jm
  j --memory=$size encrypt text out.jm || fail "--memory=$size encrypt"
  cmp -s ref.jm out.jm || fail "--memory=$size gave another envelope"
  rm -f out.jm
  j encrypt text out.jm --memory=$size || fail "encrypt ... --memory=$size"
  cmp -s ref.jm out.jm || fail "encrypt ... --memory=$size gave another envelope"
done

# Refused sizes: wrong usage (status 2) with a hint, nothing written.
for size in '' x 12Q 4KB -1 1.5G 18446744073709551616 17179869184G ' 4K'; do
  rm -f out.jm
  j "--memory=$size" encrypt text out.jm 2> err
  st=$?
  [ "$st" -eq 2 ] || fail "--memory='$size': status $st, expected 2"
  grep -q -e '--memory takes a size' err || fail "--memory='$size': stderr was: $(cat err)"
  [ ! -e out.jm ] || fail "--memory='$size' wrote the output"
done

# After "--" it is a file name.
cp text ./--memory=1K
j -- encrypt --memory=1K out.jm || fail "encrypt -- --memory=1K (a file)"
cmp -s ref.jm out.jm || fail "the file named --memory=1K gave another envelope"

# --help tells the option and how its default is chosen.
j --help > help || fail "--help"
grep -q -e '--memory=SIZE' help || fail "--help does not name --memory"
grep -q 'half of what this process' help || fail "--help does not tell the default budget"

# ---- the same bytes either side of the budget ------------------------------------------------
# 40 KiB of text: held in memory under a budget of 1 MiB, through files under one of 1 KiB (and
# at the byte: a file's text of 40960 bytes is held within --memory=40960 and not within 40959).
head -c 40960 /dev/urandom > plain
j encrypt plain plain.jm || fail "encrypt plain"
j armor < plain > plain.hex || fail "armor plain"
for m in 1M 40960 40959 1K; do
  rm -f out back
  j --memory=$m encrypt plain out || fail "--memory=$m encrypt FILE FILE"
  cmp -s plain.jm out || fail "--memory=$m encrypt FILE FILE gave another envelope"
  j --memory=$m encrypt plain - > out || fail "--memory=$m encrypt FILE -"
  cmp -s plain.jm out || fail "--memory=$m encrypt FILE - gave another envelope"
  cat plain | j --memory=$m encrypt - out || fail "--memory=$m cat | encrypt - FILE"
  cmp -s plain.jm out || fail "--memory=$m cat | encrypt - FILE gave another envelope"
  cat plain | j --memory=$m armor > out || fail "--memory=$m armor"
  cmp -s plain.hex out || fail "--memory=$m armor gave another armour"
  cat plain.jm | j --memory=$m decrypt - back || fail "--memory=$m cat | decrypt - FILE"
  cmp -s plain back || fail "--memory=$m cat | decrypt - FILE gave another text"
  cat plain.hex | j --memory=$m unarmor > back || fail "--memory=$m unarmor"
  cmp -s plain back || fail "--memory=$m unarmor gave another text"
  cp plain.jm d
  j --memory=$m decrypt d d || fail "--memory=$m decrypt D D"
  cmp -s plain d || fail "--memory=$m decrypt D D gave another text"
done

# ---- the default budget sees ulimit -v ---------------------------------------------------------
# 160 MiB of text under a 128 MiB address space: held whole it cannot be, so a budget given as
# 1 GiB runs out of memory, while the default (half of what the limit leaves) and a small budget
# take the windowed passes. An emulator or wine does not apply the limit to the program.
if [ -n "$EMU" ]; then
  echo "skipped: the address-space limit under $EMU"
elif [ -n "${JAMI_TEST_ASAN:-}" ]; then
  echo "skipped: the address-space limit under AddressSanitizer"
elif ! (ulimit -v 131072) 2> /dev/null; then
  echo "skipped: ulimit -v cannot be set here"
elif [ "$(uname -s)" != Linux ]; then
  echo "skipped: the address-space check needs Linux"
else
  head -c $((160 << 20)) /dev/zero > zeros
  (ulimit -v 131072 && exec "$BIN" encrypt zeros zeros.jm) 2> err ||
    fail "encrypt of 160 MiB under ulimit -v 128 MiB with the default budget: $(cat err)"
  (ulimit -v 131072 && exec "$BIN" --memory=16M encrypt zeros small.jm) 2> err ||
    fail "encrypt of 160 MiB under ulimit -v 128 MiB with --memory=16M: $(cat err)"
  cmp -s zeros.jm small.jm || fail "the default and --memory=16M gave other envelopes"
  (ulimit -v 131072 && exec "$BIN" --memory=1G encrypt zeros big.jm) 2> err
  st=$?
  [ "$st" -eq 1 ] || fail "--memory=1G under ulimit -v 128 MiB: status $st, expected 1"
  grep -q 'jami: out of memory' err || fail "--memory=1G under the limit: stderr was: $(cat err)"
  [ ! -e big.jm ] || fail "--memory=1G under the limit left an output"
  "$BIN" decrypt zeros.jm back || fail "decrypt of the 160 MiB envelope"
  cmp -s zeros back || fail "the 160 MiB text came back changed"
  rm -f zeros zeros.jm small.jm back
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "jami_memory: all passed"
