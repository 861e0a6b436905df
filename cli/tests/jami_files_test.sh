#!/bin/sh
# The jami tool on files and standard streams: the round trip, check, tampered and other refused
# inputs, '-' for standard input and output.
#   sh jami_files_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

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
# One byte in the middle changed (bad.enc): decrypt refuses, status 1, no output file.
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

finish
