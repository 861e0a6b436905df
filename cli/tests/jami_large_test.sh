#!/usr/bin/env bash
# Encryption of a text several times larger than the address space the tool may use: a 1 GiB file
# under `ulimit -v` 384 MiB, in the file form and the pipe form (standard input from a pipe,
# standard output into one), each checked by decrypting it under the same limit, from a file, from
# a pipe and in place; armor of a text above what encryption holds in memory; the spool in TMPDIR
# without unnamed files.
#   bash jami_large_test.sh PATH/TO/jami [asan]
# Exits 77 (skipped) where the test cannot run, saying why.
set -u -o pipefail

BIN=$1
case $BIN in /*) ;; *) BIN=$(pwd)/$BIN ;; esac
if [ "${2:-}" = asan ]; then
  echo "skipped: AddressSanitizer reserves terabytes of address space, so no ulimit -v can apply"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jami_large.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM
cd "$WORK" || exit 1
mkdir spool
export TMPDIR=$WORK/spool  # where encryption to '-' builds its envelope

SIZE_MIB=1024
LIMIT_KIB=$((384 * 1024))
# The text, its envelope and one more envelope (decrypted output or spool) at a time.
need_kib=$(((3 * SIZE_MIB + 256) * 1024))
avail_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "$avail_kib" -lt "$need_kib" ]; then
  echo "skipped: $((avail_kib / 1024)) MiB free in $WORK, $((need_kib / 1024)) MiB needed"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
limited() { (ulimit -v $LIMIT_KIB && exec "$BIN" "$@"); }

head -c $((SIZE_MIB << 20)) /dev/urandom > plain

# An input from a pipe that does not start as an envelope is refused at its first byte, under the
# limit, without reading the rest.
{ printf '\000'; cat plain; } | limited check - 2> err && fail "check - of a non-envelope passed"
# The refusal "文件可能已被篡改或不是有效的加密文件", in UTF-8 or in GBK.
LC_ALL=C grep -qF -e '文件可能已被篡改或不是有效的加密文件' \
  -e "$(printf '\316\304\274\376\277\311\304\334\322\321\261\273\264\333\270\304\273\362\262\273\312\307\323\320\320\247\265\304\274\323\303\334\316\304\274\376')" err ||
  fail "check - of a non-envelope from a pipe: stderr was: $(cat err)"

# The file form.
limited encrypt plain plain.jm || fail "encrypt FILE FILE under the limit"
[ "$(wc -c < plain.jm)" -eq $(((SIZE_MIB << 20) + 6)) ] || fail "the envelope has the wrong size"
limited decrypt plain.jm back || fail "decrypt FILE FILE under the limit"
cmp -s plain back || fail "encrypt FILE FILE | decrypt changed the text"
rm -f back

# Decryption from a pipe spools the envelope into TMPDIR instead of holding it.
cat plain.jm | limited decrypt - back 2> err || fail "cat | decrypt - FILE under the limit: $(cat err)"
cmp -s plain back || fail "cat | decrypt - FILE changed the text"
[ -z "$(ls -A spool)" ] || fail "files left in TMPDIR: $(ls -A spool)"
rm -f back

# Decryption in place (a writable file in a folder that takes no new file, written by another
# user) holds the text in TMPDIR, not in memory.
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1; then
  chmod 755 "$WORK"; chmod 1777 spool
  mkdir ro; cp plain.jm ro/d; chmod 666 ro/d; chmod 555 ro
  (ulimit -v $LIMIT_KIB && exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$BIN" decrypt ro/d ro/d) 2> err \
    || fail "decrypt in place under the limit: $(cat err)"
  cmp -s plain ro/d || fail "decrypt in place changed the text"
  [ -z "$(ls -A spool)" ] || fail "files left in TMPDIR: $(ls -A spool)"
  chmod 755 ro; rm -rf ro
else
  echo "skip: decryption in place (needs root and setpriv)"
fi

# The pipe form: the text from a pipe, the envelope into one (spooled in TMPDIR, gone after); the
# envelope equals the file form's, whose round trip held.
cat plain | limited encrypt - - | cat > pipe.jm || fail "cat | encrypt - - | cat under the limit"
cmp -s plain.jm pipe.jm || fail "encrypt - - from a pipe differs from encrypt FILE FILE"
[ -z "$(ls -A spool)" ] || fail "files left in TMPDIR: $(ls -A spool)"
rm -f pipe.jm plain.jm

# A text above what encryption holds in memory from a pipe into a file (enciphered in the output's
# own temporary file), as armor, and into a pipe with TMPDIR on a file system without unnamed
# files (simulated where the fixture is built).
head -c $((40 << 20)) plain > mid
rm -f plain
limited encrypt mid mid.jm || fail "encrypt of 40 MiB"
cat mid | limited encrypt - piped.jm || fail "cat | encrypt - FILE under the limit"
cmp -s mid.jm piped.jm || fail "encrypt - FILE from a pipe differs from encrypt FILE FILE"
want=$(xxd -p mid.jm | tr -d '\n' | tr a-f A-F | md5sum)
cat mid | limited armor > mid.arm || fail "cat | armor of 48 MiB"
[ "$(tr -d '\n' < mid.arm | md5sum)" = "$want" ] || fail "armor differs from the hex of the envelope"
limited unarmor < mid.arm | cmp -s - mid || fail "armor | unarmor changed the text"
if [ -n "${JAMI_TEST_NO_UNNAMED:-}" ] && [ -f "$JAMI_TEST_NO_UNNAMED" ]; then
  cat mid | LD_PRELOAD=$JAMI_TEST_NO_UNNAMED limited encrypt - - | cmp -s - mid.jm \
    || fail "encrypt - - with named spool files differs"
  [ -z "$(ls -A spool)" ] || fail "named spool files left in TMPDIR: $(ls -A spool)"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all large-file checks passed"
