#!/bin/sh
# The jami tool's command line: "--", help and version, the self-test, wrong usage, and the
# names it shows in its messages.
#   sh jami_usage_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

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

# ---- names in messages --------------------------------------------------------
# Shown as their own bytes, control characters escaped.
j check "$(printf 'x\033]2;X\007\033[2J')" 2> err; st=$?; expect 1 "check a name with control characters"
LC_ALL=C grep -q "$(printf '\033')" err && fail "a control character reached the terminal"
grep -qF 'x\x1b]2;X\x07\x1b[2J' err || fail "escaped name: stderr was: $(cat err)"
if [ -z "$WINE" ]; then
  j check ./不存在.jm 2> err; st=$?; expect 1 "check a missing UTF-8 name"
  has_msg err NO_INPUT ./不存在.jm || fail "UTF-8 name was changed: $(cat err)"
fi

finish
