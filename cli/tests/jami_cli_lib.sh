# shellcheck shell=sh
# What the jami tool's end-to-end tests (jami_*_test.sh beside this file) share; each test sources
# it first. A test is run as
#   sh jami_CONCERN_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami
# The emulator is wine for the Windows build or qemu-user (with its options) for another
# processor; under wine the POSIX-only checks are skipped. Everything runs in a temporary folder
# of the test's own, removed afterwards, where `fixtures` makes the files the checks read. The test
# ends with `finish`, which reports the checks that failed.
set -u

EMU=
while [ $# -gt 1 ]; do EMU="${EMU:+$EMU }$1"; shift; done
BIN=${1:?usage: $0 [EMULATOR [OPTIONS...]] PATH/TO/jami}
case $EMU in *wine*) WINE=1 ;; *) WINE= ;; esac
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/test-lib.sh
. "$HERE/../../scripts/test-lib.sh"
case $BIN in /*) ;; *) BIN=$(pwd)/$BIN ;; esac
export WINEDEBUG=-all
# The preloaded libraries (JAMI_TEST_*) come before a sanitizer's runtime; that is meant here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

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

# not_here REASON -- the whole test does not apply to this build (exit 77: CTest shows it skipped).
not_here() {
  echo "skip: $*"
  exit 77
}

# finish -- the test's end: status 1 when a check failed.
finish() {
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# as_nobody COMMAND... -- COMMAND as an unprivileged user: nobody when this runs as root (with
# setpriv), else this user. Undefined when running as root without setpriv.
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1; then
  as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
elif [ "$(id -u)" -ne 0 ]; then
  as_nobody() { "$@"; }
fi

# ---- fixtures ----------------------------------------------------------------
# fixtures -- makes them in the current folder (the test's own), once the test knows it runs here:
# all.bin, every byte value once, then zero bytes and a CR LF pair; plain.txt, a line of text;
# empty.bin; all.enc, the envelope of all.bin; bad.enc, the same with one byte in the middle
# changed.
fixtures() {
  i=0
  while [ $i -lt 256 ]; do printf "\\$(printf '%03o' $i)"; i=$((i + 1)); done > all.bin
  printf '\000\000\000\r\n\000' >> all.bin
  [ "$(size all.bin)" -eq 262 ] || { echo "FAIL: fixture all.bin has $(size all.bin) bytes"; exit 1; }
  printf 'just some text\n' > plain.txt
  : > empty.bin
  j encrypt all.bin all.enc 2> /dev/null && [ -s all.enc ] || { echo "FAIL: fixture all.enc: encrypt failed"; exit 1; }
  cp all.enc bad.enc
  b=$(od -An -tu1 -j100 -N1 bad.enc | tr -d ' ')
  printf "\\$(printf '%03o' $(((b + 1) % 256)))" | dd of=bad.enc bs=1 seek=100 conv=notrunc 2> /dev/null
  cmp -s all.enc bad.enc && { echo "FAIL: fixture bad.enc was not changed"; exit 1; }
}
