#!/bin/sh
# The jami tool interrupted while it writes: a signal at a known point of the write, the input
# rewritten while it is read, SIGKILL with a named temporary output.
#   sh jami_interrupted_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"

[ -z "$WINE" ] || not_here "signals while the output is written (not under wine)"
fixtures

# A signal while the output is written: the old output stays, nothing else is left behind. Run
# with unnamed temporary files (where the file system has them) and with named ones (a file
# system without them, simulated by a preloaded library), into an existing file and through a
# dangling link (whose target is made while the output is written). Another preloaded library
# stops the tool in its first write into the temporary; the signal is sent there. Every signal
# whose default action ends the process and that can be caught (the shell's names; an emulator
# keeps some real-time signals for itself). No core files: those signals would write them here.
ulimit -c 0 2> /dev/null
signals="HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM XCPU XFSZ VTALRM PROF IO PWR SYS"
[ -z "$EMU" ] && signals="$signals RTMIN RTMAX"
kinds=unnamed
if [ -n "${JAMI_TEST_NO_UNNAMED:-}" ] && [ -f "$JAMI_TEST_NO_UNNAMED" ]; then
  kinds="unnamed named"
else
  echo "skip: named temporary files (no preload library given)"
fi
mkdir sig
head -c 20000000 /dev/zero > sig/big 2> /dev/null
j encrypt sig/big sig/big.jm
ln -s made sig/dang
# Each kind of temporary output, unstopped: the envelope is right.
setups=
for kind in $kinds; do
  if [ $kind = named ]; then pre=$JAMI_TEST_NO_UNNAMED; else pre=; fi
  env $(preload "$pre") $EMU "$BIN" encrypt all.bin sig/small 2> err; st=$?
  expect 0 "encrypt ($kind temporary)"
  cmp -s all.enc sig/small || fail "encrypt ($kind temporary): wrong content"
  rm -f sig/small
  setups="$setups $kind:out $kind:dang"
done
# nth N WORDS... -- the word at N (counted from 0).
nth() { shift $(($1 + 1)); echo "$1"; }
set -- $setups
nsetups=$#
if [ -z "${JAMI_TEST_STOP_IN_WRITE:-}" ]; then
  echo "skip: signals while the output is written (no preload library to stop the tool there)"
elif [ ! -f "$JAMI_TEST_STOP_IN_WRITE" ]; then
  fail "no preload library $JAMI_TEST_STOP_IN_WRITE"
else
  # Every signal stops both operations: decryption, and encryption of a text held in memory
  # above 16 MiB, which writes its envelope from a second thread (stopped there in its first
  # write; the signal reaches the tool all the same). Each time in the next of the setups (kind
  # of temporary, output), the two operations half the setups apart: every setup meets every
  # operation under several signals, without running the whole product of the four.
  i=0
  for s in $signals; do
    kill -l | tr ' ' '\n' | grep -qx "$s" || { echo "skip: SIG$s (unknown to this shell)"; continue; }
    for k in 0 1; do
      if [ $k = 0 ]; then op="decrypt sig/big.jm"; else op="encrypt sig/big"; fi
      setup=$(nth $(((i + k * nsetups / 2) % nsetups)) $setups)
      kind=${setup%:*} o=${setup#*:}
      if [ $kind = named ]; then pre=$JAMI_TEST_NO_UNNAMED; else pre=; fi
      what="SIG$s ($kind, ${op%% *}, $o)"
      echo old > sig/out
      rm -f stopped
      env $(preload "${pre:+$pre:}$JAMI_TEST_STOP_IN_WRITE") JAMI_TEST_STOPPED="$WORK/stopped" \
        $EMU "$BIN" $op sig/$o 2> /dev/null &
      pid=$!
      if ! wait_for '[ -e stopped ]'; then
        fail "$what: the tool did not stop in a write into its output"
        kill -KILL $pid 2> /dev/null; wait $pid
        continue
      fi
      # The temporary output is private while it is written.
      mode=
      for f in /proc/$pid/fd/*; do
        case $(readlink "$f" 2> /dev/null) in
          *"/sig/"*deleted*|*"/sig/.jm"*) mode=$(stat -L -c %a "$f" 2> /dev/null) ;;
        esac
      done
      kill -$s $pid; wait $pid; st=$?
      if [ "$st" -le 128 ] || [ "$(kill -l $((st - 128)))" != $s ]; then
        fail "$what: status $st, not the signal's"
      fi
      [ "$(cat sig/out)" = old ] || fail "$what: the old output was changed"
      [ -L sig/dang ] || fail "$what: the dangling link was replaced"
      [ "$(ls -A sig | tr '\n' ' ')" = "big big.jm dang out " ] || fail "$what: left behind: $(ls -A sig)"
      if [ -d /proc/$$/fd ] && [ -z "$mode" ]; then fail "$what: the temporary output was not seen"; fi
      [ -z "$mode" ] || [ "$mode" = 600 ] || fail "$what: temporary output has mode $mode"
    done
    i=$((i + 1))
  done
fi

if [ -n "${JAMI_TEST_STOP_IN_WRITE:-}" ] && [ -f "$JAMI_TEST_STOP_IN_WRITE" ]; then
  # An input written while it is encrypted is refused and the target stays as it was. The tool
  # is stopped at its second read of the input (the first window is in), the input is rewritten
  # in place (dd conv=notrunc) or copied over by a shorter file (cp), and the tool goes on. Both
  # the text held in memory (read in windows above 16 MiB) and the one enciphered in passes over
  # a file (above 32 MiB).
  for size in 20000000 40000000; do
    head -c $size /dev/urandom > sig/in
    head -c $size /dev/urandom > sig/new
    head -c $((size / 2)) /dev/urandom > sig/short
    for how in dd cp; do
      cp sig/in sig/text
      echo old > sig/out
      rm -f stopped go
      env $(preload "$JAMI_TEST_STOP_IN_WRITE") JAMI_TEST_STOPPED="$WORK/stopped" JAMI_TEST_RESUME="$WORK/go" \
        JAMI_TEST_STOP_ON=read JAMI_TEST_STOP_AT=2 $EMU "$BIN" encrypt sig/text sig/out 2> err &
      pid=$!
      if wait_for '[ -e stopped ]'; then
        case $how in
          dd) dd if=sig/new of=sig/text bs=1M conv=notrunc 2> /dev/null ;;
          cp) cp sig/short sig/text ;;
        esac
      else
        fail "input rewritten ($how, $size bytes): the tool did not stop in a read of its input"
      fi
      touch go; wait $pid; st=$?
      expect 1 "input rewritten while it was encrypted ($how, $size bytes)"
      has_msg err ENCRYPT_ERROR 'the input changed while it was read' \
        || fail "input rewritten ($how, $size bytes): stderr was: $(cat err)"
      [ "$(cat sig/out)" = old ] || fail "input rewritten ($how, $size bytes): the target was changed"
    done
  done
  rm -f sig/in sig/new sig/short sig/text go stopped

  # A text from a pipe above what encryption holds in memory never stands plain in a named
  # temporary output (one that SIGKILL leaves behind), nor in TMPDIR once the tool is gone:
  # killed after its first write into the output's folder, what is left holds no text.
  if [ -n "${JAMI_TEST_NO_UNNAMED:-}" ] && [ -f "$JAMI_TEST_NO_UNNAMED" ]; then
    mkdir sig/spool sig/sk
    head -c 40000000 /dev/urandom > sig/p40
    rm -f stopped
    head -c 4096 sig/p40 > sig/p40.head
    cat sig/p40 | env $(preload "$JAMI_TEST_NO_UNNAMED:$JAMI_TEST_STOP_IN_WRITE") TMPDIR="$WORK/sig/spool" \
      JAMI_TEST_STOPPED="$WORK/stopped" JAMI_TEST_STOP_UNDER="$(pwd -P)/sig/sk/" JAMI_TEST_STOP_AFTER=1 \
      $EMU "$BIN" encrypt - sig/sk/out 2> /dev/null &
    pid=$!
    if wait_for '[ -e stopped ]'; then
      kill -KILL $pid
    else
      fail "SIGKILL with a named temporary: the tool did not write into the output's folder"
      kill -KILL $pid 2> /dev/null
    fi
    wait $pid
    for f in sig/sk/.jm*; do
      [ -f "$f" ] || continue
      tail -c +4 "$f" | head -c 4096 | cmp -s - sig/p40.head && fail "SIGKILL left the text plain in $f"
    done
    [ -z "$(ls -A sig/spool)" ] || fail "SIGKILL left a spool file in TMPDIR: $(ls -A sig/spool)"
    rm -rf sig/spool sig/sk sig/p40 sig/p40.head stopped
  fi
fi
rm -rf sig

finish
