#!/bin/sh
# Builds the gongjv library and the jami tool in BUILD_DIR (configuring it
# first when it holds no build yet), installs them into a temporary prefix,
# then builds examples/consumer against that install twice, with
# find_package(gongjv) and with `pkg-config --cflags --libs gongjv`, and runs
# both. Last, examples/subproject takes this checkout in with add_subdirectory:
# the library builds there, the consumer links and runs, and CTest lists the
# parent project's own test and none of this project's. examples/stream_progress,
# built against the install too, encrypts a 1 GiB stream with progress and
# cancels another mid-way, which must leave nothing behind. Exit status 0 only
# when every step succeeded.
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
fi

echo "== building gongjv and jami in $BUILD"
cmake --build "$BUILD" --target gongjv jami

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
cmake --build "$WORK/subproject" --target consumer
TESTS=$(cd "$WORK/subproject" && ctest -N | sed -n 's/^ *Test *#[0-9]*: *//p')
echo "tests the parent project registers: $TESTS"
if [ "$TESTS" != subproject_consumer ]; then
  echo "consumer-test: as a subproject, jichuan registered tests of its own (or the parent's is missing)" >&2
  exit 1
fi
echo "== running the subproject's consumer"
if [ -f "$WORK/subproject/consumer.exe" ]; then run "$WORK/subproject/consumer.exe"; else run "$WORK/subproject/consumer"; fi

echo "consumer-test: ok"
