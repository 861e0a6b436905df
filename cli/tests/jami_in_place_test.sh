#!/bin/sh
# The jami tool writing in place: a writable file in a read-only folder, another user's file in
# a sticky folder, two writers at once, limits and a full disk.
#   sh jami_in_place_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"

[ -z "$WINE" ] || not_here "writing in place (not under wine)"
fixtures

# A read-only folder holding a writable file, and another user's file in a sticky folder:
# written in place. Run as an unprivileged user (root would not be stopped by the folder).
if command -v as_nobody > /dev/null 2>&1; then
  mkdir ro; echo old > ro/f; chmod 666 ro/f; cp all.enc ro/in.enc; chmod 755 "$WORK"
  # The other user runs a copy of the tool: the build folder may be private (a clone in a
  # folder of mode 0700), out of that user's reach, and an emulator opens the program as them.
  NBIN=$WORK/as-nobody-$(basename "$BIN"); cp "$BIN" "$NBIN"; chmod 755 "$NBIN"
  chmod 555 ro
  as_nobody $EMU "$NBIN" encrypt all.bin ro/f 2> err; st=$?; expect 0 "encrypt into a writable file in a read-only folder"
  cmp -s all.enc ro/f || fail "read-only folder: file not written in place"
  as_nobody $EMU "$NBIN" decrypt ro/f ro/f 2> err; st=$?; expect 0 "decrypt in place, input = output"
  cmp -s all.bin ro/f || fail "read-only folder: in-place decryption wrong"
  as_nobody $EMU "$NBIN" decrypt bad.enc ro/f 2> err; st=$?; expect 1 "tampered into a read-only folder"
  cmp -s all.bin ro/f || fail "a refused decryption changed the file in place"
  as_nobody $EMU "$NBIN" encrypt all.bin ro/new 2> err; st=$?; expect 1 "a new file in a read-only folder"
  has_msg err NO_OUTPUT ro/new || fail "new file in a read-only folder: stderr was: $(cat err)"
  [ "$(ls -A ro | tr '\n' ' ')" = "f in.enc " ] || fail "read-only folder: left behind: $(ls -A ro)"
  mkdir sticky; chmod 1777 sticky; echo old > sticky/f; chmod 666 sticky/f
  as_nobody $EMU "$NBIN" encrypt all.bin sticky/f 2> err; st=$?; expect 0 "another user's file in a sticky folder"
  cmp -s all.enc sticky/f || fail "sticky folder: file not written in place"
  [ "$(stat -c %U sticky/f)" = root ] || [ "$(id -u)" -ne 0 ] || fail "sticky folder: owner changed"
  chmod 755 ro

  # Writing in place starts only when it can end: under a file-size limit below the output's
  # size, or with too little space left, the old file stays as it was, whole.
  head -c 3000000 /dev/urandom > big.bin; chmod 644 big.bin
  chmod 555 ro
  (ulimit -f 1000; as_nobody $EMU "$NBIN" encrypt big.bin ro/f 2> err); st=$?
  expect 1 "in place above the file-size limit"
  grep -q 'File too large' err || fail "in place above the file-size limit: stderr was: $(cat err)"
  cmp -s all.bin ro/f || fail "in place above the file-size limit: the old file was changed"
  # Two writers in place at once: the file ends as one of the two envelopes, never a mix.
  head -c 2000000 /dev/urandom > other.bin; chmod 644 other.bin
  j encrypt big.bin big.enc; j encrypt other.bin other.enc
  for _ in 1 2 3 4 5 6 7 8; do
    as_nobody $EMU "$NBIN" encrypt big.bin ro/f & a=$!
    as_nobody $EMU "$NBIN" encrypt other.bin ro/f; wait $a
    cmp -s big.enc ro/f || cmp -s other.enc ro/f || fail "two writers in place left a mix"
  done
  # Two encryptions of one file over itself in place take turns: the second reads the file only
  # once the first has written it, so the file ends enciphered twice and both succeed. The first
  # is stopped before its write, holding the file; the second is let go once it waits for the
  # lock (as /proc/locks shows); then the first goes on.
  j encrypt big.enc twice.enc
  if [ -n "${JAMI_TEST_STOP_IN_WRITE:-}" ] && [ -f "$JAMI_TEST_STOP_IN_WRITE" ] && [ -r /proc/locks ] && [ -z "$EMU" ]; then
    mkdir marks; chmod 777 marks
    cp big.bin ro/f
    # The library is copied where the other user can read it (the build folder may be private);
    # setpriv itself is given the variables, as `env` could not reach such a folder's program.
    cp "$JAMI_TEST_STOP_IN_WRITE" marks/stop.so; chmod 644 marks/stop.so
    LD_PRELOAD="$WORK/marks/stop.so" JAMI_TEST_STOPPED="$WORK/marks/stopped" \
      JAMI_TEST_RESUME="$WORK/marks/go" as_nobody "$NBIN" encrypt ro/f ro/f 2> err & a=$!
    if wait_for '[ -e marks/stopped ]'; then
      as_nobody "$NBIN" encrypt ro/f ro/f 2> err2 & b=$!
      ino=$(stat -c %i ro/f)
      wait_for "grep -Eq -- '-> FLOCK .*:$ino ' /proc/locks" || fail "the second writer in place did not wait for the lock"
    else
      fail "the first writer in place did not stop before its write"; b=
    fi
    touch marks/go; wait $a; st=$?; expect 0 "the first of two encryptions of a file in place"
    if [ -n "$b" ]; then wait $b; st=$?; expect 0 "the second of two encryptions of a file in place"; fi
    cmp -s twice.enc ro/f || fail "two encryptions of a file in place: the file is not enciphered twice"
    rm -rf marks
  else
    echo "skip: two encryptions of a file in place stopped at a known point (needs the preload library and /proc/locks)"
  fi
  # The same started together, many times over: never a mix, never one lost. Two decryptions of
  # the file enciphered twice take turns the same way and end with it deciphered twice.
  # two_at_once OP START END ROUNDS: OP run twice at once on ro/f, which holds START each round.
  two_at_once() {
    local i=0 a sa sb
    while [ $i -lt "$4" ]; do
      cp "$2" ro/f
      as_nobody $EMU "$NBIN" "$1" ro/f ro/f 2> err & a=$!
      as_nobody $EMU "$NBIN" "$1" ro/f ro/f 2> err2; sb=$?; wait $a; sa=$?
      if [ $sa -ne 0 ] || [ $sb -ne 0 ] || ! cmp -s "$3" ro/f; then
        fail "two ${1}ions of a file in place at once (round $i): status $sa and $sb, $(cat err err2)"
        return
      fi
      i=$((i + 1))
    done
  }
  two_at_once encrypt big.bin twice.enc 16
  two_at_once decrypt twice.enc big.bin 6
  # A signal that arrives during the write in place (strace sends SIGTERM as the first write
  # into the file returns, before the file is cut to its new size) waits until the file is complete and
  # flushed: over a longer old file, a signal acted on at once leaves the new bytes followed by
  # the old ones.
  if command -v strace > /dev/null 2>&1 && [ "$(id -u)" -eq 0 ] && [ -z "$EMU" ]; then
    head -c 200000 /dev/urandom > longer.bin; chmod 644 longer.bin
    chmod 755 ro; j encrypt longer.bin ro/f; chmod 555 ro
    strace -f -o /dev/null -P "$(pwd)/ro/f" -e trace=write -e inject=write:signal=SIGTERM:when=1 \
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" encrypt all.bin ro/f 2> err
    st=$?; expect 143 "SIGTERM during a write in place"
    cmp -s all.enc ro/f || fail "SIGTERM during a write in place: the file is not the whole envelope"
  else
    echo "skip: a signal during a write in place (needs strace and root, no emulator)"
  fi
  # Above the size kept in memory the envelope is built in a file of its own, then written in
  # place the same way.
  head -c 40000000 /dev/urandom > huge.bin; chmod 644 huge.bin; j encrypt huge.bin huge.enc
  as_nobody $EMU "$NBIN" encrypt huge.bin ro/f 2> err; st=$?; expect 0 "in place above the in-memory size"
  cmp -s huge.enc ro/f || fail "in place above the in-memory size: wrong content"
  # There the envelope is built in TMPDIR first, where the file-size limit bites before the
  # check in place: refused, the file as it was.
  (ulimit -f 20000; as_nobody $EMU "$NBIN" encrypt all.bin ro/f 2> err); st=$?
  expect 0 "in place below the file-size limit"
  (ulimit -f 20000; as_nobody $EMU "$NBIN" encrypt huge.bin ro/f 2> err); st=$?
  expect 1 "in place above the in-memory size and the file-size limit"
  grep -q 'File too large' err || fail "in place above the file-size limit (40 MB): stderr was: $(cat err)"
  cmp -s all.enc ro/f || fail "in place above the file-size limit (40 MB): the old file was changed"
  rm -f huge.bin huge.enc
  chmod 755 ro
  if mkdir small && mount -t tmpfs -o size=2m tmpfs small 2> /dev/null; then
    mkdir small/ro; cp all.bin small/ro/f; chmod 666 small/ro/f; chmod 555 small/ro
    head -c 1500000 /dev/zero > small/filler 2> /dev/null
    as_nobody $EMU "$NBIN" encrypt big.bin small/ro/f 2> err; st=$?; expect 1 "in place on a full disk"
    grep -q 'No space left' err || fail "in place on a full disk: stderr was: $(cat err)"
    cmp -s all.bin small/ro/f || fail "in place on a full disk: the old file was changed"
    umount small
  else
    echo "skip: in place on a full disk (cannot mount a small file system here)"
  fi
  rmdir small 2> /dev/null
else
  echo "skip: read-only folder (running as root without setpriv)"
fi

finish
