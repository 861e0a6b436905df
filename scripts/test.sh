#!/usr/bin/env bash
# Builds and runs the tests, every stage or the ones named. `scripts/test.sh --help` lists them.
# Exits non-zero when any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

# Every stage, in the order they run.
stages=(format tidy native asan windows web aarch64 aarch64-portable s390x envelopes fuzz consumer
  package reproducible)

usage() {
  cat <<'EOF'
usage: scripts/test.sh [--no-setup] [STAGE...]

Runs the named stages (every stage when none is named) in the order below, each after the builds
it reads, once scripts/setup.sh has installed what is missing (--no-setup: without the installer).
A stage's output goes to the terminal and to build/STAGE.log; each stage's time is written to
build/test-times.tsv (stage, seconds, ok or FAILED).

  format            clang-format --dry-run --Werror over the C++ sources
  tidy              clang-tidy (.clang-tidy's checks, any finding fails) over the sources of the
                    native build, from its compile_commands.json
  native            the native build and its tests
  asan              the native build with AddressSanitizer and UndefinedBehaviorSanitizer
  windows           the Windows build (mingw-w64), its tests under wine
  web               the browser pages (WebAssembly), tests in node and headless Chromium,
                    compared with the native build's programs
  aarch64           the 64-bit ARM build, its tests under qemu-user with NEON and AES
  aarch64-portable  the same build's cipher tests with the SIMD paths turned off
  s390x             the big-endian s390x build, its tests under qemu-user
  envelopes         the envelopes of the native, aarch64, s390x and Windows builds, each read by
                    every other
  fuzz              the fuzz targets for a bounded time
  consumer          the installed library built against by a separate project
  package           the Debian packages (native, aarch64: lintian, install, upgrade, purge), the
                    Windows zip and installer (installed and removed under wine), the pages' zip
  reproducible      the packages built twice from the commit, in two folders, and compared

The count at the end names its units: the native and asan builds register one CTest test per
test case of a test program (and one per script test); the cross builds (windows, web, aarch64,
aarch64-portable, s390x) register one CTest test per test program or test script.
EOF
}

setup=1
selected=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    --no-setup) setup=0 ;;
    -*) echo "test: unknown option $arg (see --help)" >&2; exit 2 ;;
    *)
      if [[ " ${stages[*]} " != *" $arg "* ]]; then
        echo "test: unknown stage $arg (see --help)" >&2
        exit 2
      fi
      selected+=("$arg")
      ;;
  esac
done
((${#selected[@]} > 0)) || selected=("${stages[@]}")

if ((setup)); then
  scripts/setup.sh || { echo "test: setup failed"; exit 1; }
fi

mkdir -p build
times=build/test-times.tsv

# Nothing the run starts outlives it. Every process it starts carries this mark in its
# environment, so that one still running after its stage is found even when it left the process
# tree (a daemon such as wine's server); the temporary files go to a folder of the run's own,
# which each stage must leave empty.
export JICHUAN_TEST_RUN="$$.${EPOCHSECONDS:-$(date +%s)}.${RANDOM}"
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-test.XXXXXX") || { echo "test: no temporary folder"; exit 1; }
# Open to every user as the system's own is (sticky): tests run the tools as a second user too.
chmod 1777 "$run_tmp"
export TMPDIR=$run_tmp

# The processes that carry the run's mark, as process ids. Read with builtins only, so that the
# reading starts no process of its own (this shell's own environment, read from /proc, is the
# one it was started with, without the mark).
marked_processes() {
  local f entry pid
  local -a vars
  for f in /proc/[0-9]*/environ; do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" ]] && continue
    mapfile -d "" -t vars 2>/dev/null <"$f" || continue
    for entry in "${vars[@]}"; do
      if [[ $entry == "JICHUAN_TEST_RUN=$JICHUAN_TEST_RUN" ]]; then
        echo "$pid"
        break
      fi
    done
  done
}

# Ends what a stage left behind: the processes still running 10 s after it (listed, then ended:
# TERM, and KILL after 5 s) and the files in the run's temporary folder (listed, then removed).
# False when there was any.
end_leftovers() {
  local name=$1 clean=0
  local -a pids
  # Processes being ended (a server told to stop, its programs) get 10 s to go.
  local waited=0
  while mapfile -t pids < <(marked_processes) && ((${#pids[@]} > 0 && waited < 100)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  if ((${#pids[@]} > 0)); then
    clean=1
    echo "test: ${name} left ${#pids[@]} processes running:"
    ps -o pid=,args= -p "$(IFS=,; echo "${pids[*]}")" | cut -c1-200 | sed 's/^/  /'
    kill -TERM "${pids[@]}" 2>/dev/null
    waited=0
    while ((waited < 50)) && kill -0 "${pids[@]}" 2>/dev/null; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "${pids[@]}" 2>/dev/null
  fi
  # Wine keeps its servers' sockets in TMPDIR/wine-*/ and leaves the folder when they end; with
  # no process of the run left, none of them is in use.
  rm -rf "$run_tmp"/wine-*
  local -a files
  mapfile -t files < <(cd "$run_tmp" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort)
  if ((${#files[@]} > 0)); then
    clean=1
    echo "test: ${name} left ${#files[@]} files and folders in the temporary folder:"
    printf '  %s\n' "${files[@]}"
    (cd "$run_tmp" && rm -rf -- "${files[@]}")
  fi
  return $clean
}
# Interrupted or done: nothing of the run stays.
trap 'end_leftovers "the run" >/dev/null; rm -rf "$run_tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
printf 'stage\tseconds\tresult\n' >"$times"

failed=()
cases_passed=0 cases_failed=0        # CTest tests that are test cases (native, asan)
programs_passed=0 programs_failed=0  # CTest tests that are whole programs or scripts (cross builds)

# Runs one stage; its output goes to the terminal and to build/<name>.log.
stage() {
  local name=$1 unit=$2
  shift 2
  echo
  echo "=== ${name} ==="
  local start=$SECONDS result=ok
  "$@" 2>&1 | tee "build/${name}.log" || result=FAILED
  # A stage that leaves something behind fails, even when its tests passed. (Its report is taken
  # whole first: a `tee` running beside the check would carry the mark.)
  local leftovers
  leftovers=$(end_leftovers "$name" 2>&1) || result=FAILED
  [[ -z $leftovers ]] || echo "$leftovers" | tee -a "build/${name}.log"
  if [[ $result == ok ]]; then
    echo "=== ${name}: ok ($((SECONDS - start)) s)"
  else
    echo "=== ${name}: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
  printf '%s\t%d\t%s\n' "$name" $((SECONDS - start)) "$result" >>"$times"
  # Count the tests that CTest reported for the stage.
  local line
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "build/${name}.log" | tail -1 || true)
  if [[ -n "$line" ]]; then
    local bad all
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    if [[ $unit == cases ]]; then
      cases_passed=$((cases_passed + all - bad))
      cases_failed=$((cases_failed + bad))
    else
      programs_passed=$((programs_passed + all - bad))
      programs_failed=$((programs_failed + bad))
    fi
  fi
}

# Configures and builds a preset (all of it, or the targets named); a build already up to date
# costs a moment.
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null &&
    if (($# > 0)); then
      cmake --build --preset "$preset" --target "$@"
    else
      cmake --build --preset "$preset"
    fi
}

# Builds a preset and runs its tests, each given at most `timeout` seconds (default 600).
ctest_stage() {
  local preset=$1 timeout=${2:-600}
  build "$preset" && ctest --preset "$preset" --timeout "$timeout"
}

format_stage() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc')
  echo "clang-format: ${#files[@]} files"
  clang-format --dry-run --Werror "${files[@]}"
}

# clang-tidy over every source of this tree that the native build compiles, from its
# compile_commands.json (configuring is enough: no source includes a generated header), one
# process per CPU. Only the findings are shown. _FORTIFY_SOURCE is left out: the jami tool's
# tests interpose pread, which glibc's fortified inline pread clashes with under clang.
tidy_stage() {
  cmake --preset native >/dev/null || return 1
  run-clang-tidy -quiet -p build/native -j "$(nproc)" -extra-arg=-U_FORTIFY_SOURCE \
    "^${PWD}/(?!build/).*\\.cpp\$" 2>&1 |
    grep -Ev '^([0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings|Use -header-filter|Use -system-headers)'
  return "${PIPESTATUS[0]}"
}

asan_stage() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest_stage asan
}

# The pages are compared with the native build's programs, built first.
web_stage() {
  build native jichuan_game gongjv_jami_tool && ctest_stage wasm
}

windows_stage() {
  # The prefix made and its server started once, before any test runs (and ended afterwards).
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh build/mingw || return 1
  local status=0
  ctest_stage mingw || status=$?
  wine_env_end
  return $status
}

# qemu-user emulates the CPU QEMU_CPU names: `max` has NEON and the AES instructions.
aarch64_stage() {
  QEMU_CPU=max ctest_stage aarch64
}
# The same build with the SIMD paths turned off: the cipher's tests on the portable path.
aarch64_portable_stage() {
  build aarch64 &&
    JAMI_KERNELS=portable ctest --preset aarch64 --timeout 600 \
      -R '^(cipher_test|kernels_test|files_test|jami_cli\..*)$'
}

# Big-endian s390x: every test the aarch64 build runs (the emulator finds the GBK conversion
# modules of the s390x C library, see cmake/s390x-linux-gnu.cmake). qemu-s390x is the slower
# emulator: the jami tool's test took 13 minutes on a loaded machine.
s390x_stage() {
  ctest_stage s390x 1800
}

envelopes_stage() {
  build native gongjv_jami_tool && build aarch64 gongjv_jami_tool && build s390x gongjv_jami_tool &&
    build mingw gongjv_jami_tool &&
    scripts/cross-envelopes.sh build/native build/aarch64 build/s390x build/mingw
}

package_stage() {
  build native && build mingw && build wasm && build aarch64 &&
    scripts/package-test.sh build/native build/mingw build/wasm build/aarch64
}

for name in "${stages[@]}"; do
  [[ " ${selected[*]} " == *" $name "* ]] || continue
  case $name in
    format) stage format none format_stage ;;
    tidy) stage tidy none tidy_stage ;;
    native) stage native cases ctest_stage native ;;
    asan) stage asan cases asan_stage ;;
    windows) stage windows programs windows_stage ;;
    web) stage web programs web_stage ;;
    aarch64) stage aarch64 programs aarch64_stage ;;
    aarch64-portable) stage aarch64-portable programs aarch64_portable_stage ;;
    s390x) stage s390x programs s390x_stage ;;
    envelopes) stage envelopes none envelopes_stage ;;
    fuzz) stage fuzz none scripts/fuzz.sh build/fuzz ;;
    consumer) stage consumer none scripts/consumer-test.sh build/native ;;
    package) stage package none package_stage ;;
    reproducible) stage reproducible none scripts/reproducible-test.sh ;;
  esac
done

echo
echo "stage times: ${times}"
counts="${cases_passed} test cases and ${programs_passed} test programs passed"
if ((${#failed[@]} > 0)); then
  echo "test: failed stages: ${failed[*]}"
  echo "${counts}; ${cases_failed} test cases and ${programs_failed} test programs failed"
  exit 1
fi
echo "test: all stages passed (${selected[*]})"
echo "${counts}, none failed"
