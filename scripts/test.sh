#!/usr/bin/env bash
# Builds and runs every test: native, ASan+UBSan, the Windows build under
# wine, the browser pages in headless Chromium, the 64-bit ARM and big-endian
# s390x builds under qemu-user (aarch64 twice: with its NEON + AES kernel path
# and with the portable one), the envelopes of every build read by every
# other, the fuzz targets for a bounded time, the installed-library consumer,
# and the packages (the Debian packages of the native and aarch64 builds, the
# Windows zip of the mingw build, the pages' zip of the wasm build). Exits
# non-zero when any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || { echo "test: setup failed"; exit 1; }

failed=()
total_passed=0
total_failed=0

# Runs one stage; its output goes to the terminal and to build/<name>.log.
stage() {
  local name=$1
  shift
  echo
  echo "=== ${name} ==="
  mkdir -p build
  local start=$SECONDS
  if "$@" 2>&1 | tee "build/${name}.log"; then
    echo "=== ${name}: ok ($((SECONDS - start)) s)"
  else
    echo "=== ${name}: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
  # Count the tests that CTest reported for the stage.
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "build/${name}.log" | tail -1 || true)
  if [[ -n "$line" ]]; then
    local bad all
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_passed=$((total_passed + all - bad))
    total_failed=$((total_failed + bad))
  fi
}

ctest_stage() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" &&
    ctest --preset "$preset" --timeout 600
}

asan_stage() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest_stage asan
}

# The pages are compared with the native build's programs, built first.
web_stage() {
  cmake --preset native >/dev/null && cmake --build --preset native --target jichuan_game gongjv_jami_tool &&
    ctest_stage wasm
}

windows_stage() {
  # The prefix made and its server started once, before any test runs (and ended afterwards).
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh build/mingw || return 1
  local status=0
  ctest_stage mingw || status=$?
  wineserver -k
  return $status
}

# qemu-user emulates the CPU QEMU_CPU names: `max` has NEON and the AES instructions.
aarch64_stage() {
  QEMU_CPU=max ctest_stage aarch64
}
# The same build with the SIMD paths turned off: the cipher's tests on the portable path.
aarch64_portable_stage() {
  JAMI_KERNELS=portable ctest --preset aarch64 --timeout 600 -R '^(cipher_test|kernels_test|files_test|jami_cli)$'
}

# Big-endian s390x: the cipher (rounds, kernels, hex, envelope, files, streams) and the game's map
# and loop. The cross sysroot has no iconv modules, so the GBK message conversion is left out.
s390x_stage() {
  cmake --preset s390x >/dev/null && cmake --build --preset s390x &&
    ctest --preset s390x --timeout 600 -R '^(cipher_test|kernels_test|stream_test|files_test|map_test|loop_test)$'
}

stage native ctest_stage native
stage asan asan_stage
stage windows windows_stage
stage web web_stage
stage aarch64 aarch64_stage
stage aarch64-portable aarch64_portable_stage
stage s390x s390x_stage
stage envelopes scripts/cross-envelopes.sh build/native build/aarch64 build/s390x build/mingw
if [[ -x scripts/fuzz.sh ]]; then
  stage fuzz scripts/fuzz.sh build/fuzz
fi
if [[ -x scripts/consumer-test.sh ]]; then
  stage consumer scripts/consumer-test.sh build/native
fi
if [[ -x scripts/package-test.sh ]]; then
  stage package scripts/package-test.sh build/native build/mingw build/wasm build/aarch64
fi

echo
if ((${#failed[@]} > 0)); then
  echo "test: failed stages: ${failed[*]}"
  echo "${total_passed} passed, $((total_failed > 0 ? total_failed : 1)) failed"
  exit 1
fi
echo "test: all stages passed"
echo "${total_passed} passed, 0 failed"
