#!/bin/sh
# The jami tool's hex armour: armor and unarmor, and the armour they refuse.
#   sh jami_armour_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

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

finish
