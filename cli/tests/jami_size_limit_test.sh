#!/bin/sh
# The jami tool at the file-size limit (ulimit -f) while it writes an output.
#   sh jami_size_limit_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"

[ -z "$WINE" ] || not_here "the file-size limit (not under wine)"
fixtures

# The file-size limit reached while an output is written refuses the operation like any failed
# write (never ends the tool by SIGXFSZ): the old output stays, nothing is left behind, nothing
# reaches a pipe. Above the memory budget (--memory=1M here) encryption into a pipe or into
# standard output builds the envelope in TMPDIR, where the limit applies too. The limit is 20000
# blocks (of 512 or 1024 bytes, as the shell counts them), below every output here.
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
    *pipe) { limited --memory=1M encrypt fsize/text -; echo $? > st.pipe; } | cat > out.std
      st=$(cat st.pipe) ;;
    *standard*) limited --memory=1M encrypt - - < fsize/text > out.std; st=$? ;;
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
# Within the budget the envelope is built in memory: a pipe is no file, so the limit does not
# apply and the whole envelope arrives; standard output that is a file meets the limit as it is
# written, and the tool says it could not write there.
{ limited encrypt fsize/text -; echo $? > st.pipe; } | cat > out.std
st=$(cat st.pipe)
expect 0 "encrypt into a pipe above the file-size limit, held in memory"
cmp -s out.std fsize.jm || fail "encrypt into a pipe, held in memory: not the file's envelope"
limited encrypt - - < fsize/text > out.std
st=$?
expect 1 "encrypt into standard output, a file above the file-size limit, held in memory"
grep -q 'standard output' err ||
  fail "standard output above the file-size limit, held in memory: stderr was: $(cat err)"
[ "$(ls -A fsize/tmp)" = "" ] || fail "held in memory: left behind in TMPDIR: $(ls -A fsize/tmp)"
rm -rf fsize fsize.jm st.pipe out.std

finish
