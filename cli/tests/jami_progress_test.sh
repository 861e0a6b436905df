#!/bin/sh
# The jami tool's progress line on a terminal.
#   sh jami_progress_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"

[ -z "$EMU" ] || not_here "the progress line (the tool held at a known point runs natively only)"
command -v script > /dev/null 2>&1 && [ -n "${JAMI_TEST_STOP_IN_WRITE:-}" ] &&
  [ -f "$JAMI_TEST_STOP_IN_WRITE" ] || not_here "the progress line (needs script(1) and the stopping library)"
fixtures

# The progress line: on a terminal (script(1) gives the tool one) once the work runs longer than a
# second, rewritten in place and erased at the end; never with -q, nor when standard error is a
# file. The work is held that long at a known point: the tool stops at its second read of a 40 MB
# input (enciphered in passes over a file) and goes on once the clock moved on two seconds.
mkdir pl
head -c 40000000 /dev/zero > pl/big
# slow_run TTY|FILE ARGS... -- the tool held as said, its standard error the terminal of
# script(1) (TTY: all it shows goes to pl/shown) or the file pl/err.
slow_run() {
  how=$1; shift
  rm -f pl/stopped pl/go pl/shown pl/err pl/out
  run="env LD_PRELOAD=$JAMI_TEST_STOP_IN_WRITE JAMI_TEST_STOPPED=$WORK/pl/stopped JAMI_TEST_RESUME=$WORK/pl/go"
  run="$run JAMI_TEST_STOP_ON=read JAMI_TEST_STOP_AT=2 JAMI_TEST_STOP_UNDER=$(pwd -P)/pl/ $BIN $*"
  if [ "$how" = TTY ]; then
    script -qec "${TTY_SETUP:-}$run${TTY_AFTER:-}" /dev/null < /dev/null > pl/shown 2>&1 &
  else
    $run 2> pl/err &
  fi
  pid=$!
  wait_for '[ -e pl/stopped ]' || fail "progress ($how $*): the tool did not stop in a read of its input"
  t0=$(date +%s)
  wait_for '[ "$(date +%s)" -ge $((t0 + 2)) ]'
  touch pl/go; wait $pid; st=$?
  expect 0 "progress ($how $*)"
  [ -e pl/want ] && { cmp -s pl/out pl/want || fail "progress ($how $*): the output differs"; }
}
j -q encrypt pl/big pl/want 2> err; st=$?; expect 0 "encrypt -q"
slow_run TTY encrypt pl/big pl/out
grep -q "MiB / 38.1 MiB (.*%), .*/s, .* left" pl/shown || fail "no progress line on a terminal: $(od -c pl/shown | head)"
# Erased at the end: blanks from the start of the line, and back to it.
tail -c 3 pl/shown | od -c | grep -q ' *\\r' || fail "the progress line was not erased: $(od -c pl/shown | tail -3)"
for q in -q --quiet; do
  slow_run TTY "$q" encrypt pl/big pl/out
  [ -s pl/shown ] && fail "progress with $q: the terminal showed $(od -c pl/shown | head -3)"
done
slow_run FILE encrypt pl/big pl/out
[ -s pl/err ] && fail "progress with standard error in a file: it holds $(od -c pl/err | head -3)"
# On a terminal 20 columns wide every drawing fits in 19: none wraps.
TTY_SETUP="stty cols 20; "
slow_run TTY encrypt pl/big pl/out
TTY_SETUP=
grep -q "MiB" pl/shown || fail "no progress line at 20 columns: $(od -c pl/shown | head)"
tr '\r' '\n' < pl/shown | awk 'length > 19 { long = 1 } END { exit long }' ||
  fail "a progress line wider than 19 columns at 20: $(od -c pl/shown | head)"
# A background job of a shell with job control (not the terminal's foreground process group)
# draws nothing.
TTY_SETUP="set -m; " TTY_AFTER=' & wait $!'
slow_run TTY encrypt pl/big pl/out
TTY_SETUP= TTY_AFTER=
grep -q "MiB/s" pl/shown && fail "a progress line drawn from the background: $(od -c pl/shown | head -3)"
# The text written to the same terminal is never drawn over nor erased: no line is shown.
mv pl/want pl/big.jm
slow_run TTY decrypt pl/big.jm -
grep -q "MiB/s" pl/shown && fail "a progress line over the text on the terminal: $(od -c pl/shown | head -3)"
rm -rf pl

finish
