#!/bin/sh
# The jami tool's inputs that cannot be read: folders, a closed standard input, a reset
# connection, endless inputs that are no envelope, too little memory, an input cut short.
#   sh jami_inputs_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

# ---- inputs that cannot be read --------------------------------------------
mkdir folder
for op in encrypt decrypt; do
  j $op folder noout 2> err; st=$?; expect 1 "$op a folder"
  has_msg err NO_INPUT folder || fail "$op a folder: stderr was: $(cat err)"
done
j check folder 2> err; st=$?; expect 1 "check a folder"
has_msg err NO_INPUT folder || fail "check a folder: stderr was: $(cat err)"
[ -e noout ] && fail "refused input created an output"
if [ -z "$WINE" ]; then
  j encrypt - out <&- 2> err; st=$?; expect 1 "encrypt with standard input closed"
  has_msg err NO_INPUT - || fail "closed standard input: stderr was: $(cat err)"
  # A peer that resets the connection after 60 bytes: a read error, never an end.
  if command -v python3 > /dev/null 2>&1; then
    for args in "encrypt - out" "decrypt - out" "check -" "armor" "unarmor" "encrypt - -"; do
      # shellcheck disable=SC2086
      # unarmor refuses a character that is not a digit at once: it is given digits.
      digits=; [ "$args" = unarmor ] && digits=--digits
      python3 "$HERE/reset_input.py" $digits 60 $EMU "$BIN" $(echo $args | sed 's/out$/noout/') > out.std 2> err; st=$?
      expect 1 "'$args' from a reset connection"
      grep -q 'Connection reset' err || fail "'$args' from a reset connection: stderr was: $(cat err)"
      [ -s out.std ] && fail "'$args' from a reset connection wrote to standard output"
      [ -e noout ] && fail "'$args' from a reset connection created its output"
    done
  else
    echo "skip: reset connection (no python3)"
  fi
  # An endless input that cannot be an envelope is refused from its first bytes, under a memory
  # limit far below what holding it would take.
  if (ulimit -v 400000 && $EMU "$BIN" --version) > /dev/null 2>&1; then
    for args in "check /dev/zero" "decrypt /dev/zero out" "decrypt - -" "check -" "unarmor"; do
      # An endless input: zero bytes, or for unarmor the digit 0 (a first byte of 0x00).
      fill='\0'; [ "$args" = unarmor ] && fill=0
      rm -f out
      # shellcheck disable=SC2086
      (ulimit -v 400000; tr '\0' "$fill" < /dev/zero | $EMU "$BIN" $args > /dev/null 2> err); st=$?
      expect 1 "'$args' endless non-envelope"
      has_msg err TAMPERED || fail "'$args' endless non-envelope: stderr was: $(cat err)"
      [ -e out ] && fail "'$args' endless non-envelope: the output was made"
    done
  else
    echo "skip: endless non-envelope (cannot run under a memory limit here)"
  fi
  # Encryption that runs out of memory says so in the same words, whatever its form: a 20 MB
  # text, held in memory, under a limit of 20000 KiB.
  if [ -z "$EMU" ] && (ulimit -v 20000 && "$BIN" --version) > /dev/null 2>&1; then
    head -c 20000000 /dev/zero > oom.bin 2> /dev/null
    rm -f oom.out
    for c in "encrypt oom.bin oom.out" "encrypt - oom.out" "encrypt oom.bin -" "encrypt - -" "armor"; do
      # shellcheck disable=SC2086
      (ulimit -v 20000; cat oom.bin | "$BIN" $c > /dev/null 2> err); st=$?
      expect 1 "'$c' out of memory"
      [ "$(cat err)" = "jami: out of memory" ] || fail "'$c' out of memory: stderr was: $(cat err)"
      [ -e oom.out ] && fail "'$c' out of memory: the output was made"
    done
    # An input cut short while it is read (from 40 MB to 10 MB), under a limit that holds 10 MB in
    # memory but not 40 MB, is refused as changed: no retry at its old size runs out of memory.
    if [ -n "${JAMI_TEST_CUT_INPUT:-}" ] && [ -f "$JAMI_TEST_CUT_INPUT" ]; then
      head -c 40000000 /dev/zero > oom.bin 2> /dev/null
      rm -f oom.out
      (ulimit -v 40000; JAMI_TEST_CUT="10000000:$WORK/oom.bin" LD_PRELOAD=$JAMI_TEST_CUT_INPUT \
        "$BIN" encrypt oom.bin oom.out 2> err); st=$?
      expect 1 "an input cut short while it is read, under a memory limit"
      grep -q 'the input changed while it was read' err ||
        fail "an input cut short while it is read: stderr was: $(cat err)"
      [ -e oom.out ] && fail "an input cut short while it is read: the output was made"
      rm -f oom.out
    else
      echo "skip: an input cut short while it is read (no preload library given)"
    fi
    rm -f oom.bin
  else
    echo "skip: encryption out of memory (cannot run under a memory limit here)"
  fi
fi

finish
