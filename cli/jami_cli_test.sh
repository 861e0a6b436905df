#!/bin/sh
# End-to-end tests of the jami tool.
#   sh jami_cli_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami
# The emulator is wine for the Windows build or qemu-user (with its options) for another
# processor; under wine the POSIX-only checks are skipped.
# Everything runs in a temporary folder that is removed afterwards.
set -u

EMU=
while [ $# -gt 1 ]; do EMU="${EMU:+$EMU }$1"; shift; done
BIN=$1
case $EMU in *wine*) WINE=1 ;; *) WINE= ;; esac
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-lib.sh
. "$HERE/../scripts/test-lib.sh"
case $BIN in /*) ;; *) BIN=$(pwd)/$BIN ;; esac
export WINEDEBUG=-all

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jami_cli.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE
cd "$WORK" || exit 1

# Under wine the console code page follows the locale: a Chinese locale gives
# code page 936, the program's own, where the messages pass as GBK bytes.
# preload LIBS -- the environment entry that preloads LIBS (colon-separated) into the tool; under
# qemu-user QEMU_SET_ENV gives it to the emulated program only. Nothing for no LIBS.
preload() {
  if [ -z "$1" ]; then :; elif [ -n "$EMU" ]; then echo "QEMU_SET_ENV=LD_PRELOAD=$1"; else echo "LD_PRELOAD=$1"; fi
}
j() { if [ -n "$WINE" ]; then LC_ALL=zh_CN.UTF-8 $EMU "$BIN" "$@"; else $EMU "$BIN" "$@"; fi; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS DESCRIPTION -- the status of the last command, saved in $st.
expect() { [ "$st" -eq "$1" ] || fail "$2: status $st, expected $1"; }

# The refusal texts: UTF-8 where the console shows UTF-8, GBK bytes where it
# shows GBK. Either form counts.
MSG_TAMPERED_U='文件可能已被篡改或不是有效的加密文件'
MSG_TAMPERED_G=$(printf '\316\304\274\376\277\311\304\334\322\321\261\273\264\333\270\304\273\362\262\273\312\307\323\320\320\247\265\304\274\323\303\334\316\304\274\376')
MSG_EMPTY_U='输入文件为空'
MSG_EMPTY_G=$(printf '\312\344\310\353\316\304\274\376\316\252\277\325')
MSG_NO_INPUT_U='无法打开输入文件: '
MSG_NO_INPUT_G=$(printf '\316\336\267\250\264\362\277\252\312\344\310\353\316\304\274\376: ')
MSG_NO_OUTPUT_U='无法打开输出文件: '
MSG_NO_OUTPUT_G=$(printf '\316\336\267\250\264\362\277\252\312\344\263\366\316\304\274\376: ')
MSG_NOT_ARMOUR_U='不是有效的十六进制文本: '
MSG_NOT_ARMOUR_G=$(printf '\262\273\312\307\323\320\320\247\265\304\312\256\301\371\275\370\326\306\316\304\261\276: ')
MSG_ENCRYPT_ERROR_U='加密文件时出错: '
MSG_ENCRYPT_ERROR_G=$(printf '\274\323\303\334\316\304\274\376\312\261\263\366\264\355: ')

# has_msg FILE NAME [SUFFIX] -- FILE holds message NAME (followed by SUFFIX).
has_msg() {
  eval "u=\$MSG_${2}_U g=\$MSG_${2}_G"
  LC_ALL=C grep -qF -e "$u${3:-}" -e "$g${3:-}" "$1"
}
size() { wc -c < "$1" | tr -d ' '; }
first_byte() { od -An -tx1 -N1 "$1" | tr -d ' '; }

# ---- fixtures ----------------------------------------------------------------
# Every byte value once, then zero bytes and a CR LF pair.
i=0
while [ $i -lt 256 ]; do printf "\\$(printf '%03o' $i)"; i=$((i + 1)); done > all.bin
printf '\000\000\000\r\n\000' >> all.bin
[ "$(size all.bin)" -eq 262 ] || { echo "FAIL: fixture all.bin has $(size all.bin) bytes"; exit 1; }
printf 'just some text\n' > plain.txt
: > empty.bin

# ---- "--" ends the options ---------------------------------------------------
printf 'named like an option\n' > ./-q
j encrypt -- -q dashdash.jm 2> err; st=$?; expect 0 "encrypt -- -q"
j -- decrypt dashdash.jm - > dashdash.out 2> err; st=$?; expect 0 "-- decrypt"
cmp -s ./-q dashdash.out || fail "'encrypt -- -q' did not encrypt the file named -q"
j -q decrypt -- dashdash.jm -q 2> err; st=$?; expect 0 "decrypt -- with -q as the output"
rm -f ./-q dashdash.jm dashdash.out

# ---- help and version --------------------------------------------------------
j --help > help.out 2> help.err; st=$?; expect 0 "--help"
grep -q 'jami encrypt IN OUT' help.out || fail "--help lists no usage"
grep -q 'keyless' help.out && grep -q 'anyone with this program can decrypt' help.out && grep -q 'not tampering' help.out \
  || fail "--help does not warn that the cipher is keyless"
j --version > ver.out 2>&1; st=$?; expect 0 "--version"
grep -Eq '^jami [0-9]+\.[0-9]+\.[0-9]+' ver.out || fail "--version printed: $(cat ver.out)"
# The kernel path in use is named; JAMI_KERNELS=portable turns the SIMD paths off.
tr -d '\r' < ver.out | grep -Eq '^kernels: (portable|aesni|avx2_vaes|neon_aes)$' || fail "--version names no kernel path: $(cat ver.out)"
JAMI_KERNELS=portable j --version > ver.out 2>&1; st=$?; expect 0 "--version, JAMI_KERNELS=portable"
tr -d '\r' < ver.out | grep -Eq '^kernels: portable$' || fail "JAMI_KERNELS=portable: $(cat ver.out)"

# ---- file round trip ---------------------------------------------------------
j encrypt all.bin all.enc 2> err; st=$?; expect 0 "encrypt file"
[ "$(size all.enc)" -eq 268 ] || fail "envelope of 262 bytes has $(size all.enc) bytes"
[ "$(first_byte all.enc)" = 05 ] || fail "envelope starts with $(first_byte all.enc)"
cmp -s all.bin all.enc && fail "encrypted file equals its source"
j decrypt all.enc all.dec 2> err; st=$?; expect 0 "decrypt file"
cmp -s all.bin all.dec || fail "file round trip changed the bytes"
[ -s err ] && fail "successful round trip wrote to stderr: $(cat err)"

# ---- check -------------------------------------------------------------------
j check all.enc > out 2> err; st=$?; expect 0 "check valid file"
[ -s out ] || [ -s err ] && fail "check of a valid file printed something"
j check plain.txt 2> err; st=$?; expect 1 "check plain file"
has_msg err TAMPERED || fail "check plain file: no reason on stderr"
j check empty.bin 2> err; st=$?; expect 1 "check empty file"
has_msg err EMPTY || fail "check empty file: wrong reason: $(cat err)"
j check missing.enc 2> err; st=$?; expect 1 "check missing file"
has_msg err NO_INPUT missing.enc || fail "check missing file: wrong reason: $(cat err)"
j check - < all.enc 2> err; st=$?; expect 0 "check - valid"
j check - < all.bin 2> err; st=$?; expect 1 "check - not encrypted"
has_msg err TAMPERED || fail "check - not encrypted: no reason on stderr"

# ---- tampering ---------------------------------------------------------------
# One byte in the middle changed: decrypt refuses, status 1, no output file.
cp all.enc bad.enc
b=$(od -An -tu1 -j100 -N1 bad.enc | tr -d ' ')
printf "\\$(printf '%03o' $(((b + 1) % 256)))" | dd of=bad.enc bs=1 seek=100 conv=notrunc 2> /dev/null
cmp -s all.enc bad.enc && fail "fixture bad.enc was not changed"
j decrypt bad.enc bad.dec 2> err; st=$?; expect 1 "decrypt tampered file"
has_msg err TAMPERED || fail "decrypt tampered file: stderr was: $(cat err)"
[ -e bad.dec ] && fail "decrypt tampered file created its output"
echo keep > kept.dec
j decrypt bad.enc kept.dec 2> err; st=$?; expect 1 "decrypt tampered file over an existing one"
[ "$(cat kept.dec)" = keep ] || fail "refused decrypt changed the existing output"
j decrypt - - < bad.enc > out 2> err; st=$?; expect 1 "decrypt - - tampered"
has_msg err TAMPERED || fail "decrypt - - tampered: stderr was: $(cat err)"
[ -s out ] && fail "decrypt - - tampered wrote to stdout"
j check bad.enc 2> err; st=$?; expect 1 "check tampered file"

# ---- other refusals ----------------------------------------------------------
j decrypt plain.txt plain.dec 2> err; st=$?; expect 1 "decrypt a plain file"
has_msg err TAMPERED || fail "decrypt plain file: stderr was: $(cat err)"
j encrypt empty.bin empty.enc 2> err; st=$?; expect 1 "encrypt empty file"
has_msg err EMPTY || fail "encrypt empty file: stderr was: $(cat err)"
[ -e empty.enc ] && fail "encrypt empty file created its output"
j encrypt - - < empty.bin > out 2> err; st=$?; expect 1 "encrypt empty stdin"
has_msg err EMPTY || fail "encrypt empty stdin: stderr was: $(cat err)"
j encrypt missing.bin x.enc 2> err; st=$?; expect 1 "encrypt missing file"
has_msg err NO_INPUT missing.bin || fail "encrypt missing file: stderr was: $(cat err)"
j encrypt missing.bin - > out 2> err; st=$?; expect 1 "encrypt missing file to -"
has_msg err NO_INPUT missing.bin || fail "encrypt missing file to -: stderr was: $(cat err)"
j encrypt all.bin nodir/x.enc 2> err; st=$?; expect 1 "encrypt into a missing folder"
has_msg err NO_OUTPUT nodir/x.enc || fail "encrypt into a missing folder: stderr was: $(cat err)"
j encrypt - nodir/x.enc < all.bin 2> err; st=$?; expect 1 "encrypt - into a missing folder"
has_msg err NO_OUTPUT nodir/x.enc || fail "encrypt - into a missing folder: stderr was: $(cat err)"
j decrypt - nodir/x.dec < all.enc 2> err; st=$?; expect 1 "decrypt - into a missing folder"
has_msg err NO_OUTPUT nodir/x.dec || fail "decrypt - into a missing folder: stderr was: $(cat err)"

# ---- '-' pipes ---------------------------------------------------------------
# The cipher is deterministic, so every route gives the same envelope.
j encrypt - - < all.bin > pipe.enc 2> err; st=$?; expect 0 "encrypt - -"
cmp -s all.enc pipe.enc || fail "encrypt - - differs from encrypt of the file"
j encrypt all.bin - > pipe2.enc; st=$?; expect 0 "encrypt FILE -"
cmp -s all.enc pipe2.enc || fail "encrypt FILE - differs"
j encrypt - pipe3.enc < all.bin; st=$?; expect 0 "encrypt - FILE"
cmp -s all.enc pipe3.enc || fail "encrypt - FILE differs"
j decrypt - - < all.enc > pipe.dec 2> err; st=$?; expect 0 "decrypt - -"
cmp -s all.bin pipe.dec || fail "decrypt - - changed the bytes"
j decrypt all.enc - > pipe2.dec; st=$?; expect 0 "decrypt FILE -"
cmp -s all.bin pipe2.dec || fail "decrypt FILE - changed the bytes"
echo old > pipe3.dec
j decrypt - pipe3.dec < all.enc; st=$?; expect 0 "decrypt - FILE over an existing file"
cmp -s all.bin pipe3.dec || fail "decrypt - FILE changed the bytes"
ls | grep -q 'tmp' && fail "a temporary file was left behind: $(ls)"
# A regular file behind '-' is left at its end, as cat leaves it: the next reader finds nothing.
for c in "encrypt - -:all.bin" "encrypt - next.enc:all.bin" "decrypt - -:all.enc" "check -:all.enc"; do
  { j ${c%%:*} > /dev/null 2>&1; cat > rest.out; } < "${c##*:}"
  [ -s rest.out ] && fail "$(echo ${c%%:*}) left standard input before its end"
done
rm -f next.enc rest.out
j encrypt - - < all.bin | j decrypt - - > chain.dec; st=$?; expect 0 "encrypt | decrypt"
cmp -s all.bin chain.dec || fail "encrypt | decrypt changed the bytes"

# ---- armour ------------------------------------------------------------------
j armor < all.bin > all.arm 2> err; st=$?; expect 0 "armor"
[ "$(wc -l < all.arm | tr -d ' ')" -eq 1 ] || fail "armour is not one line"
[ "$(size all.arm)" -eq $((2 * 268 + 1)) ] || fail "armour has $(size all.arm) bytes"
LC_ALL=C grep -Eqx '[0-9A-F]+' all.arm || fail "armour is not upper-case hex"
[ "$(od -An -tx1 all.enc | tr -d ' \n' | tr a-f A-F)" = "$(tr -d '\n' < all.arm)" ] \
  || fail "armour is not the hex of the envelope"
j unarmor < all.arm > arm.dec 2> err; st=$?; expect 0 "unarmor"
cmp -s all.bin arm.dec || fail "armor | unarmor changed the bytes"
tr -d '\n' < all.arm > bare.arm
j unarmor < bare.arm > bare.dec; st=$?; expect 0 "unarmor without a line end"
cmp -s all.bin bare.dec || fail "unarmor without a line end changed the bytes"
{ cat bare.arm; printf '\r\n'; } > crlf.arm
j unarmor < crlf.arm > crlf.dec; st=$?; expect 0 "unarmor with CR LF"
cmp -s all.bin crlf.dec || fail "unarmor with CR LF changed the bytes"
tr A-F a-f < all.arm > lower.arm
j unarmor < lower.arm > lower.dec; st=$?; expect 0 "unarmor lower case"
cmp -s all.bin lower.dec || fail "unarmor lower case changed the bytes"
printf 'x\n' | j armor | j unarmor > small.dec; st=$?; expect 0 "armor | unarmor of one byte"
[ "$(cat small.dec)" = x ] || fail "armor | unarmor of one byte gave: $(cat small.dec)"

# Refused armour: each case must give status 1, the reason (for a character that is no hex digit,
# which one and where) and no output.
bare_len=$(size bare.arm)
for case in tampered twolines blank blank-eol cr-inside empty; do
  case $case in
    tampered) awk '{ c = substr($0, 21, 1); print substr($0, 1, 20) (c == "0" ? "1" : "0") substr($0, 22) }' all.arm > case.arm ;;
    twolines) { cat all.arm; echo; } > case.arm ;;
    blank) { cat bare.arm; printf ' '; } > case.arm ;;
    blank-eol) { cat bare.arm; printf ' \n'; } > case.arm ;;
    cr-inside) { cat bare.arm; printf '\rAB\n'; } > case.arm ;;
    empty) printf '\n' > case.arm ;;
  esac
  j unarmor < case.arm > out 2> err; st=$?; expect 1 "unarmor $case"
  case $case in
    empty) want=EMPTY suffix= ;;
    tampered) want=TAMPERED suffix= ;;
    twolines) want=NOT_ARMOUR suffix="byte 0x0a at offset $((bare_len + 1))" ;;
    cr-inside) want=NOT_ARMOUR suffix="byte 0x0d at offset $bare_len" ;;
    *) want=NOT_ARMOUR suffix="byte 0x20 at offset $bare_len" ;;
  esac
  has_msg err $want "$suffix" || fail "unarmor $case: stderr was: $(cat err)"
  [ -s out ] && fail "unarmor $case wrote to stdout"
done
# An endless input that is not hexadecimal, or whose first byte is not the round count, is
# refused as soon as it is seen, not held: a writer that never ends gets the refusal at once.
j unarmor < /dev/zero > out 2> err; st=$?; expect 1 "unarmor of an endless input that is not hex"
has_msg err NOT_ARMOUR "byte 0x00 at offset 0" || fail "unarmor of zero bytes: stderr was: $(cat err)"
# A bad character among the last ones read is refused before the input ends: the writer below
# stays open until the tool has answered (read's end of file would never come).
if [ -z "$WINE" ] && command -v mkfifo > /dev/null 2>&1 && command -v timeout > /dev/null 2>&1; then
  rm -f hold && mkfifo hold
  # The writer ends only once the tool has answered (reading its end would never come first); a
  # tool that waits for the end is stopped after a minute, failing the check.
  { printf '05AB \n'; read -r _ < hold; } |
    { timeout 60 $EMU "$BIN" unarmor > out 2> err; echo $? > st.out; echo > hold; }
  st=$(cat st.out); expect 1 "unarmor of a bad character last read"
  has_msg err NOT_ARMOUR "byte 0x20 at offset 4" || fail "unarmor bad last character: stderr was: $(cat err)"
fi
j armor < empty.bin > out 2> err; st=$?; expect 1 "armor of empty input"
has_msg err EMPTY || fail "armor of empty input: stderr was: $(cat err)"

# ---- self-test ---------------------------------------------------------------
j selftest > st.out 2> err; st=$?; expect 0 "selftest"
[ "$(wc -l < st.out | tr -d ' ')" -eq 7 ] || fail "selftest printed $(wc -l < st.out) lines"

# ---- usage errors ------------------------------------------------------------
# Each: status 2, one line on stderr pointing at --help, nothing on stdout.
while read -r args; do
  # shellcheck disable=SC2086
  j $args > out 2> err < /dev/null; st=$?; expect 2 "usage: '$args'"
  [ "$(wc -l < err | tr -d ' ')" -eq 1 ] && grep -q -- '--help' err \
    || fail "usage '$args': hint was: $(cat err)"
  [ -s out ] && fail "usage '$args' wrote to stdout"
done <<'CASES'

bogus
encrypt
encrypt all.bin
encrypt all.bin a b
decrypt all.enc
check
check a b
armor x
unarmor x
selftest x
--version x
--bogus
CASES

# ---- standard output that cannot be written ---------------------------------
# Every command that writes to standard output says so and fails when it cannot.
if [ -e /dev/full ] && [ -z "$WINE" ]; then
  while read -r args; do
    # shellcheck disable=SC2086
    j $args < all.enc > /dev/full 2> err; st=$?; expect 1 "'$args' > /dev/full"
    grep -q 'cannot write to standard output' err || fail "'$args' > /dev/full: stderr was: $(cat err)"
    j $args < all.enc >&- 2> err; st=$?; expect 1 "'$args' with standard output closed"
  done <<'CASES'
--help
--version
selftest
armor
decrypt all.enc -
encrypt all.bin -
CASES
  j unarmor < all.arm > /dev/full 2> err; st=$?; expect 1 "unarmor > /dev/full"
  # A descriptor path whose descriptor is closed is refused, never made a file.
  j encrypt all.bin /dev/stdout >&- 2> err; st=$?; expect 1 "encrypt to /dev/stdout, closed"
  has_msg err NO_OUTPUT /dev/stdout || fail "encrypt to closed /dev/stdout: stderr was: $(cat err)"
  [ -c /dev/null ] || fail "a device was replaced"
else
  echo "skip: standard output failures (no /dev/full, or under wine)"
fi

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

# ---- names in messages --------------------------------------------------------
# Shown as their own bytes, control characters escaped.
j check "$(printf 'x\033]2;X\007\033[2J')" 2> err; st=$?; expect 1 "check a name with control characters"
LC_ALL=C grep -q "$(printf '\033')" err && fail "a control character reached the terminal"
grep -qF 'x\x1b]2;X\x07\x1b[2J' err || fail "escaped name: stderr was: $(cat err)"
if [ -z "$WINE" ]; then
  j check ./不存在.jm 2> err; st=$?; expect 1 "check a missing UTF-8 name"
  has_msg err NO_INPUT ./不存在.jm || fail "UTF-8 name was changed: $(cat err)"
fi

# ---- outputs: long names, links, descriptor paths ---------------------------
if [ -z "$WINE" ]; then
  long=$(printf '长%.0s' $(seq 84))  # 252 bytes in UTF-8
  j encrypt all.bin "$long" 2> err; st=$?; expect 0 "a 252-byte output name"
  cmp -s all.enc "$long" || fail "252-byte name: wrong content"
  rm -f "$long"
  name255=$(printf 'n%.0s' $(seq 255))
  j encrypt all.bin "$name255" 2> err; st=$?; expect 0 "a 255-byte output name"
  cmp -s all.enc "$name255" || fail "255-byte name: wrong content"
  rm -f "$name255"

  mkdir links
  echo old > links/target
  ln -s target links/live
  ln -s made2 links/dangling2
  ln -s loopb links/loopa; ln -s loopa links/loopb
  for l in live dangling2; do
    j encrypt all.bin links/$l 2> err; st=$?; expect 0 "encrypt to a $l link"
    [ -L links/$l ] || fail "the $l link was replaced"
  done
  cmp -s all.enc links/target || fail "live link: target not written"
  cmp -s all.enc links/made2 || fail "dangling link: target not created"
  j encrypt all.bin links/loopa 2> err; st=$?; expect 1 "encrypt to a looping link"
  has_msg err NO_OUTPUT links/loopa || fail "looping link: stderr was: $(cat err)"
  [ "$(ls -A links | wc -l | tr -d ' ')" -eq 6 ] || fail "links: stray files: $(ls -A links)"

  # /dev/stdout under >> is an append, and the file stays where it was.
  echo head > log
  j decrypt all.enc /dev/stdout >> log; st=$?; expect 0 "decrypt to /dev/stdout >> log"
  { echo head; cat all.bin; } | cmp -s - log || fail "decrypt >> /dev/stdout did not append"
  j decrypt all.enc - >> log; st=$?; expect 0 "decrypt to - >> log"
  { echo head; cat all.bin all.bin; } | cmp -s - log || fail "decrypt >> - did not append"
  j decrypt bad.enc /dev/stdout >> log 2> err; st=$?; expect 1 "tampered to /dev/stdout"
  { echo head; cat all.bin all.bin; } | cmp -s - log || fail "a refused decryption wrote to /dev/stdout"

  # A FIFO as the output is opened only for a text that deciphered: with no reader, a damaged
  # input is refused at once instead of waiting for one.
  mkfifo fifo
  if command -v timeout > /dev/null 2>&1; then
    timeout 10 $EMU "$BIN" decrypt bad.enc fifo 2> err; st=$?; expect 1 "tampered into a FIFO with no reader"
    has_msg err TAMPERED || fail "tampered into a FIFO: stderr was: $(cat err)"
  fi
  { $EMU "$BIN" decrypt all.enc fifo & } 2> /dev/null
  cat fifo > fifo.out; wait $!; st=$?; expect 0 "decrypt into a FIFO"
  cmp -s all.bin fifo.out || fail "decrypt into a FIFO: wrong content"
  [ -p fifo ] || fail "the FIFO was replaced"
  rm -f fifo fifo.out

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
  # The preloaded libraries come before a sanitizer's runtime; that is meant here.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  mkdir sig
  head -c 20000000 /dev/zero > sig/big 2> /dev/null
  j encrypt sig/big sig/big.jm
  ln -s made sig/dang
  for kind in $kinds; do
    if [ $kind = named ]; then pre=$JAMI_TEST_NO_UNNAMED; else pre=; fi
    # env replaces itself with the command, so that $! below is the tool's own process.
    env $(preload "$pre") $EMU "$BIN" encrypt all.bin sig/small 2> err; st=$?
    expect 0 "encrypt ($kind temporary)"
    cmp -s all.enc sig/small || fail "encrypt ($kind temporary): wrong content"
    rm -f sig/small
    if [ -z "${JAMI_TEST_STOP_IN_WRITE:-}" ]; then
      echo "skip: signals while the output is written (no preload library to stop the tool there)"
      break
    fi
    [ -f "$JAMI_TEST_STOP_IN_WRITE" ] || { fail "no preload library $JAMI_TEST_STOP_IN_WRITE"; break; }
    for s in $signals; do
      kill -l | tr ' ' '\n' | grep -qx "$s" || { echo "skip: SIG$s (unknown to this shell)"; continue; }
      for o in out dang; do
        what="SIG$s ($kind, $o)"
        echo old > sig/out
        rm -f stopped
        env $(preload "${pre:+$pre:}$JAMI_TEST_STOP_IN_WRITE") JAMI_TEST_STOPPED="$WORK/stopped" \
          $EMU "$BIN" decrypt sig/big.jm sig/$o 2> /dev/null &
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
    done
  done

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

  # The file-size limit reached while an output is written refuses the operation like any failed
  # write (never ends the tool by SIGXFSZ): the old output stays, nothing is left behind, nothing
  # reaches a pipe. Above the size kept in memory (32 MiB) encryption into a pipe or into standard
  # output builds the envelope in TMPDIR, where the limit applies too. The limit is 20000 blocks
  # (of 512 or 1024 bytes, as the shell counts them), below every output here.
  mkdir fsize fsize/tmp
  head -c 34000000 /dev/zero > fsize/text 2> /dev/null
  j encrypt fsize/text fsize.jm
  echo old > fsize/old
  # limited ARGS... -- the tool under the limit, TMPDIR in fsize/tmp, its messages in err.
  limited() { (ulimit -f 20000; TMPDIR=$WORK/fsize/tmp exec $EMU "$BIN" "$@" 2> err); }
  for c in "encrypt into a pipe" "encrypt into standard output, a file" "encrypt into a new file" \
    "encrypt over a file" "decrypt into a new file" "decrypt over a file"; do
    : > out.std
    case $c in
      *pipe) { limited encrypt fsize/text -; echo $? > st.pipe; } | cat > out.std; st=$(cat st.pipe) ;;
      *standard*) limited encrypt - - < fsize/text > out.std; st=$? ;;
      "encrypt into a new file") limited encrypt fsize/text fsize/new; st=$? ;;
      "encrypt over a file") limited encrypt fsize/text fsize/old; st=$? ;;
      "decrypt into a new file") limited decrypt fsize.jm fsize/new; st=$? ;;
      "decrypt over a file") limited decrypt fsize.jm fsize/old; st=$? ;;
    esac
    expect 1 "$c above the file-size limit"
    grep -q 'File too large' err || fail "$c above the file-size limit: stderr was: $(cat err)"
    [ -s out.std ] && fail "$c above the file-size limit: $(size out.std) bytes were written"
    [ "$(cat fsize/old)" = old ] || fail "$c above the file-size limit: the old output was changed"
    [ "$(ls -A fsize fsize/tmp | tr '\n' ' ')" = "fsize: old text tmp  fsize/tmp: " ] \
      || fail "$c above the file-size limit: left behind: $(ls -A fsize fsize/tmp)"
  done
  rm -rf fsize fsize.jm st.pipe


  # A read-only folder holding a writable file, and another user's file in a sticky folder:
  # written in place. Run as an unprivileged user (root would not be stopped by the folder).
  if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1; then
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  elif [ "$(id -u)" -ne 0 ]; then
    as_nobody() { "$@"; }
  else
    as_nobody=
  fi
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
else
  echo "skip: long names, links, descriptor paths, signals, read-only folders (not under wine)"
fi

# The progress line: on a terminal (script(1) gives the tool one) once the work runs longer than a
# second, rewritten in place and erased at the end; never with -q, nor when standard error is a
# file. The work is held that long at a known point: the tool stops at its second read of a 40 MB
# input (enciphered in passes over a file) and goes on once the clock moved on two seconds.
if [ -z "$WINE" ] && [ -z "$EMU" ] && command -v script > /dev/null 2>&1 &&
   [ -n "${JAMI_TEST_STOP_IN_WRITE:-}" ] && [ -f "$JAMI_TEST_STOP_IN_WRITE" ]; then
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
else
  echo "skip: progress line (needs script(1) and the stopping library, not under an emulator)"
fi

. "$HERE/jami_cli_outputs.sh"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "jami CLI: all checks passed"
