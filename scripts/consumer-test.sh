#!/bin/sh
# Builds the gongjv library, its reference documentation (Doxygen, every
# warning an error) and the jami tool in BUILD_DIR (configuring it first, again
# when it holds a build: doxygen may have been installed since), installs them into a temporary prefix, then builds
# examples/consumer against that install twice, with find_package(gongjv) and
# with `pkg-config --cflags --libs gongjv`, and runs both. examples/stream_progress,
# built against the install too, encrypts a 1 GiB stream with progress and
# cancels another mid-way, which must leave nothing behind. examples/menu is
# built against the install too and, in a native build where tmux is at hand,
# run in a tmux session: two labels clicked, the second ends it. Last,
# examples/subproject takes this checkout in with add_subdirectory, library
# only and with no install rules: the library builds there, the consumer links
# and runs, CTest lists the parent project's own test and none of this
# project's, none of this project's programs is built there, and the parent's
# install holds its own program only. Exit status 0 only when every step
# succeeded.
#   scripts/consumer-test.sh BUILD_DIR
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)

cache_value() {  # cache_value NAME -- a value from BUILD's CMakeCache.txt
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt" | head -n 1
}
cxx_compiler() {  # the C++ compiler BUILD uses (a toolchain file's is not cached)
  sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$BUILD"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1
}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  echo "== configuring $BUILD"
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
else
  # Configured again: a build configured before doxygen was installed has no gongjv_docs yet.
  echo "== configuring $BUILD again"
  cmake -S "$SRC" -B "$BUILD" > /dev/null
fi

echo "== building gongjv, its reference documentation and jami in $BUILD"
cmake --build "$BUILD" --target gongjv gongjv_docs gongjv_jami_tool

WORK=$(mktemp -d "${TMPDIR:-/tmp}/gongjv-consumer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE
PREFIX=$WORK/prefix

echo "== installing into $PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX"

for f in include/gongjv/gongjv.h include/gongjv/jami.h include/gongjv/jami_io.h \
         include/gongjv/console.h include/gongjv/terminal.h include/gongjv/textout.h; do
  [ -f "$PREFIX/$f" ] || { echo "consumer-test: $f was not installed" >&2; exit 1; }
done
LIBDIR=$PREFIX/$(cache_value CMAKE_INSTALL_LIBDIR)
ls "$LIBDIR"/cmake/gongjv/gongjvConfig.cmake "$LIBDIR"/cmake/gongjv/gongjvConfigVersion.cmake \
  > /dev/null || { echo "consumer-test: no package config installed" >&2; exit 1; }
[ -f "$LIBDIR/pkgconfig/gongjv.pc" ] || { echo "consumer-test: no gongjv.pc installed" >&2; exit 1; }
DOCS=$PREFIX/share/doc/gongjv/html
if [ ! -f "$DOCS/index.html" ] || ! grep -q 'jiami_zj' "$DOCS/classgongjv_1_1jami.html"; then
  echo "consumer-test: no reference documentation installed in $DOCS" >&2
  exit 1
fi

# The consumer is built the way the project was: same generator, build type
# and, for a cross build, the same toolchain (its programs then run under the
# toolchain's emulator).
set -- -G "$(cache_value CMAKE_GENERATOR)"
BUILD_TYPE=$(cache_value CMAKE_BUILD_TYPE)
[ -n "$BUILD_TYPE" ] && set -- "$@" -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
TOOLCHAIN=$(cache_value CMAKE_TOOLCHAIN_FILE)
EMULATOR=
if [ -n "$TOOLCHAIN" ]; then
  set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
  EMULATOR=$(sed -n 's/^set(CMAKE_CROSSCOMPILING_EMULATOR[ ]*\([^)]*\))/\1/p' "$TOOLCHAIN")
  export WINEDEBUG=-all
fi

echo "== configuring examples/consumer against $PREFIX"
cmake -S "$SRC/examples/consumer" -B "$WORK/consumer" "$@" -DCMAKE_PREFIX_PATH="$PREFIX"
echo "== building examples/consumer"
cmake --build "$WORK/consumer"

run() { if [ -n "$EMULATOR" ]; then $EMULATOR "$@"; else "$@"; fi; }

# menu_run MENU: drives the menu example in a detached tmux session (80 x 24): clicks "Decrypt"
# and then "Quit" with SGR mouse reports and checks that it ended with status 0, having printed
# the last choice on the terminal's screen.
menu_run() {
  menu=$1
  sock="gongjv-menu-$$"
  t() { tmux -L "$sock" -f /dev/null "$@"; }
  on_screen() { t capture-pane -t menu -p | grep -F -q -- "$1"; }
  # label_at TEXT: "row col" of the text's first letter, 1-based
  label_at() {
    t capture-pane -t menu -p | awk -v s="$1" 'i = index($0, s) { print NR, i; exit }'
  }
  report() {  # report CODE M|m ROW COL: an SGR mouse report (0 M: left press, 0 m: release,
    # 35 M: a move with no button)
    # shellcheck disable=SC2046 # the bytes are words
    t send-keys -t menu -H $(printf '\033[<%s;%s;%s%s' "$1" "$4" "$3" "$2" | od -An -tx1)
  }
  quit_line() { t capture-pane -t menu -e -p | grep -F Quit; }  # with its attributes
  menu_fail() {
    echo "consumer-test: the menu example: $*" >&2
    t capture-pane -t menu -p >&2
    t kill-server >/dev/null 2>&1
    return 1
  }
  # shellcheck disable=SC2016 # expanded by the session's shell
  t new-session -d -x 80 -y 24 -s menu -c "$WORK" \
    sh -c '"$0"; echo "exit $?" > menu-status; sleep 600' "$menu" ||
    { menu_fail "tmux did not start it"; return 1; }
  wait_for 'on_screen "chosen: none"' || { menu_fail "the menu did not appear"; return 1; }
  # The menu polls the button every 20 ms: a press is held until the menu has shown it took it,
  # and the next one waits until the menu has seen the release (the pointer, moved after it, has
  # lit the next label up).
  # shellcheck disable=SC2046
  report 0 M $(label_at Decrypt)
  wait_for 'on_screen "chosen: Decrypt"' || { menu_fail "a click on Decrypt was not taken"; return 1; }
  unlit=$(quit_line)
  # shellcheck disable=SC2046
  report 0 m $(label_at Decrypt)
  # shellcheck disable=SC2046
  report 35 M $(label_at Quit)
  # shellcheck disable=SC2016 # expanded by wait_for
  wait_for '[ "$(quit_line)" != "$unlit" ]' || { menu_fail "Quit is not lit under the pointer"; return 1; }
  # shellcheck disable=SC2046
  report 0 M $(label_at Quit)
  # shellcheck disable=SC2016 # expanded by wait_for
  wait_for '[ -s "$WORK/menu-status" ]' || { menu_fail "a click on Quit did not end it"; return 1; }
  wait_for 'on_screen "menu: last choice Decrypt"' || { menu_fail "no last choice on the screen"; return 1; }
  status=$(cat "$WORK/menu-status")
  t kill-server >/dev/null 2>&1
  [ "$status" = "exit 0" ] || { echo "consumer-test: the menu example ended with $status" >&2; return 1; }
  echo "the menu example: Decrypt chosen, ended by Quit"
}

echo "== running the consumer"
if [ -f "$WORK/consumer/consumer.exe" ]; then CONSUMER=$WORK/consumer/consumer.exe; else CONSUMER=$WORK/consumer/consumer; fi
run "$CONSUMER"

# The same program built without CMake: the compiler, the flags pkg-config
# gives for the install (and nothing from elsewhere on the machine), and the
# project's own link flags (for the Windows build: the static runtime).
echo "== building examples/consumer with pkg-config"
PC_FLAGS=$(PKG_CONFIG_LIBDIR=$LIBDIR/pkgconfig pkg-config --cflags --libs gongjv)
echo "pkg-config --cflags --libs gongjv: $PC_FLAGS"
# shellcheck disable=SC2086 # the flags are words
"$(cxx_compiler)" -std=c++20 -o "$WORK/consumer-pc" "$SRC/examples/consumer/main.cpp" \
  $PC_FLAGS $(cache_value CMAKE_EXE_LINKER_FLAGS)
echo "== running the consumer built with pkg-config"
if [ -f "$WORK/consumer-pc.exe" ]; then run "$WORK/consumer-pc.exe"; else run "$WORK/consumer-pc"; fi

# The streaming example: a 1 GiB stream (made as it goes, stored nowhere as input) encrypted
# with progress, and one cancelled mid-way that leaves its target as it was and nothing beside it.
echo "== building examples/stream_progress"
cmake -S "$SRC/examples/stream_progress" -B "$WORK/stream_progress" "$@" -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$WORK/stream_progress"
if [ -f "$WORK/stream_progress/stream_progress.exe" ]; then
  STREAM=$WORK/stream_progress/stream_progress.exe
else
  STREAM=$WORK/stream_progress/stream_progress
fi
SIZE=1073741824
[ -n "$EMULATOR" ] && SIZE=67108864  # the emulator's pipes are slow: 64 MiB there
mkdir "$WORK/stream"
echo "== encrypting a $SIZE-byte stream with progress"
head -c $SIZE /dev/zero | run "$STREAM" "$WORK/stream/whole" 2> "$WORK/stream.err"
grep -q "^progress: [0-9]* of $SIZE bytes" "$WORK/stream.err" && grep -qx encrypted "$WORK/stream.err" \
  || { echo "consumer-test: no progress told: $(cat "$WORK/stream.err")" >&2; exit 1; }
[ "$(wc -c < "$WORK/stream/whole" | tr -d ' ')" -eq $((SIZE + 6)) ] \
  || { echo "consumer-test: the stream's envelope has the wrong size" >&2; exit 1; }
rm "$WORK/stream/whole"
echo "== cancelling one mid-way"
echo "the target's old content" > "$WORK/stream/target"
st=0
head -c $SIZE /dev/zero | run "$STREAM" "$WORK/stream/target" $((SIZE / 3)) 2> "$WORK/stream.err" || st=$?
[ $st -eq 3 ] && grep -qx cancelled "$WORK/stream.err" \
  || { echo "consumer-test: not cancelled (status $st): $(cat "$WORK/stream.err")" >&2; exit 1; }
[ "$(cat "$WORK/stream/target")" = "the target's old content" ] \
  || { echo "consumer-test: a cancel changed the target" >&2; exit 1; }
[ "$(ls -A "$WORK/stream")" = target ] \
  || { echo "consumer-test: a cancel left files behind: $(ls -A "$WORK/stream")" >&2; exit 1; }

echo "== building examples/menu against $PREFIX"
cmake -S "$SRC/examples/menu" -B "$WORK/menu" "$@" -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$WORK/menu"
if [ -n "$EMULATOR" ]; then
  echo "the menu example is not run: it needs a terminal, which $EMULATOR does not give it"
elif ! command -v tmux >/dev/null 2>&1 && [ "${CI:-}" != true ]; then
  echo "the menu example is not run: tmux is not installed"
else
  echo "== running the menu example in tmux"
  # shellcheck source=scripts/test-lib.sh
  . "$SRC/scripts/test-lib.sh"
  menu_run "$WORK/menu/menu"
fi

echo "== running the installed jami"
if [ -f "$PREFIX/bin/jami.exe" ]; then JAMI=$PREFIX/bin/jami.exe; else JAMI=$PREFIX/bin/jami; fi
run "$JAMI" --version
printf 'installed jami\n' | run "$JAMI" armor | run "$JAMI" unarmor | grep -qx 'installed jami' \
  || { echo "consumer-test: the installed jami failed a round trip" >&2; exit 1; }

# The checkout as a subproject: configured like the consumer above, but with no
# install; the parent registers one test of its own and must see no other.
echo "== configuring examples/subproject (add_subdirectory of $SRC)"
cmake -S "$SRC/examples/subproject" -B "$WORK/subproject" "$@" -DJICHUAN_SOURCE_DIR="$SRC"
echo "== building examples/subproject"
cmake --build "$WORK/subproject"
TESTS=$(cd "$WORK/subproject" && ctest -N | sed -n 's/^ *Test *#[0-9]*: *//p')
echo "tests the parent project registers: $TESTS"
if [ "$TESTS" != subproject_consumer ]; then
  echo "consumer-test: as a subproject, jichuan registered tests of its own (or the parent's is missing)" >&2
  exit 1
fi
echo "== running the subproject's consumer"
if [ -f "$WORK/subproject/consumer.exe" ]; then run "$WORK/subproject/consumer.exe"; else run "$WORK/subproject/consumer"; fi
# Library only: the parent's build made none of this project's programs.
PROGRAMS=$(find "$WORK/subproject/jichuan" -type f \( -name jami -o -name jichuan \
  -o -name gongjv-demo -o -name '*.exe' \))
if [ -n "$PROGRAMS" ]; then
  echo "consumer-test: with JICHUAN_LIBRARY_ONLY the parent's build made $PROGRAMS" >&2
  exit 1
fi
# No install rules: the parent's install holds its own program and nothing of this project.
cmake --install "$WORK/subproject" --prefix "$WORK/subproject-prefix" >/dev/null
INSTALLED=$(cd "$WORK/subproject-prefix" && find . -type f | sort)
echo "the parent project installs: $INSTALLED"
case $INSTALLED in
  ./bin/consumer | ./bin/consumer.exe) ;;
  *) echo "consumer-test: with JICHUAN_INSTALL off, the parent installed more than its program" >&2; exit 1 ;;
esac

echo "consumer-test: ok"
