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

Runs the named stages (every stage when none is named), two at a time (JICHUAN_TEST_JOBS), in
the order below among those that share a build folder, while scripts/setup.sh installs what is
missing (--no-setup: without the installer); the stages that need what it installs wait for it.
A stage's output goes to build/STAGE.log and, once the stage has ended, to the terminal; each
stage's time is written to build/test-times.tsv (stage, seconds, ok or FAILED).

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

mkdir -p build
times=build/test-times.tsv
# What the run keeps while it runs: each stage's status, the installer's.
state=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-test-state.XXXXXX") || { echo "test: no temporary folder"; exit 1; }

# Nothing the run starts outlives it. Every process a stage starts carries the stage's mark in its
# environment, so that one still running after its stage is found even when it left the process
# tree (a daemon such as wine's server); a stage's temporary files go to a folder of its own,
# which it must leave empty.
run_mark="$$.${EPOCHSECONDS:-$(date +%s)}.${RANDOM}"
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-test.XXXXXX") || { echo "test: no temporary folder"; exit 1; }
# Open to every user as the system's own is (sticky): tests run the tools as a second user too.
chmod 1777 "$run_tmp"

# The processes that carry stage $1's mark, or any of the run's marks when $1 is empty, as
# process ids. Read with builtins only, so that the reading starts no process of its own (this
# shell's environment, read from /proc, is the one it was started with, without a mark).
marked_processes() {
  local f entry pid
  local -a vars
  for f in /proc/[0-9]*/environ; do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" ]] && continue
    mapfile -d "" -t vars 2>/dev/null <"$f" || continue
    for entry in "${vars[@]}"; do
      if [[ $entry == "JICHUAN_TEST_RUN=${run_mark}.${1:-}" ||
            (-z ${1:-} && $entry == "JICHUAN_TEST_RUN=${run_mark}."*) ]]; then
        echo "$pid"
        break
      fi
    done
  done
}

# Ends what stage $1 left behind: its processes still running $2 seconds (10 by default) after
# it (listed, then ended: TERM, and KILL after 5 s) and the files in its temporary folder (listed,
# then removed). False when there was any. With no stage named, the whole run's.
end_leftovers() {
  local name=${1:-} clean=0 tmp=$run_tmp${1:+/$1} grace_end=$((SECONDS + ${2:-10}))
  local -a pids
  # Processes being ended (a server told to stop, its programs) get the grace time to go.
  while mapfile -t pids < <(marked_processes "$name") && ((${#pids[@]} > 0 && SECONDS < grace_end)); do
    sleep 0.1
  done
  if ((${#pids[@]} > 0)); then
    clean=1
    echo "test: ${name:-the run} left ${#pids[@]} processes running:"
    ps -o pid=,args= -p "$(IFS=,; echo "${pids[*]}")" | cut -c1-200 | sed 's/^/  /'
    kill -TERM "${pids[@]}" 2>/dev/null
    local waited=0
    while ((waited < 50)) && kill -0 "${pids[@]}" 2>/dev/null; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "${pids[@]}" 2>/dev/null
  fi
  [[ -d $tmp ]] || return $clean
  # Wine keeps its servers' sockets in TMPDIR/wine-*/ and leaves the folder when they end; with
  # no process of the stage left, none of them is in use.
  rm -rf "$tmp"/wine-*
  local -a files
  mapfile -t files < <(cd "$tmp" && find . -mindepth 1 -maxdepth 1 | LC_ALL=C sort)
  if ((${#files[@]} > 0)); then
    clean=1
    echo "test: ${name:-the run} left ${#files[@]} files and folders in the temporary folder:"
    printf '  %s\n' "${files[@]}"
    (cd "$tmp" && rm -rf -- "${files[@]}")
  fi
  return $clean
}

# Interrupted or done: nothing of the run stays (the stages still running end with it).
trap 'kill -TERM $(jobs -p) 2>/dev/null; end_leftovers "" 0 >/dev/null; rm -rf "$run_tmp" "$state"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
printf 'stage\tseconds\tresult\n' >"$times"

# The installer runs beside the stages that need none of what it installs (format, tidy, fuzz,
# and the native and asan builds); a stage that needs it waits for it (need_setup).
if ((setup)); then
  (scripts/setup.sh >build/setup.log 2>&1; echo $? >"$state/setup") &
else
  echo 0 >"$state/setup"
fi
setup_done() { [[ -s $state/setup ]]; }
# Waits for the installer; false when it failed. While it waits, the stage takes no turn of the
# stages running at once.
need_setup() {
  setup_done && return "$(<"$state/setup")"
  echo "(waiting for scripts/setup.sh)"
  touch "$state/$stage_name.waiting"
  until setup_done; do sleep 1; done
  rm -f "$state/$stage_name.waiting"
  return "$(<"$state/setup")"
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
  build "$preset" && need_setup && ctest --preset "$preset" --timeout "$timeout"
}

format_stage() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc')
  echo "clang-format: ${#files[@]} files"
  clang-format --dry-run --Werror "${files[@]}"
}

# clang-tidy over every source of this tree that the native build compiles, from the compile
# commands of the native preset configured in a folder of the stage's own, build/tidy
# (configuring is enough: no source includes a generated header), one process per CPU. Only
# the findings are shown. _FORTIFY_SOURCE is left out: the jami tool's tests interpose pread,
# which glibc's fortified inline pread clashes with under clang.
tidy_stage() {
  cmake --preset native -B build/tidy >/dev/null || return 1
  run-clang-tidy -quiet -p build/tidy -j "$(nproc)" -extra-arg=-U_FORTIFY_SOURCE \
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

# Each stage: the function that runs it, what its count of CTest tests counts (test cases,
# test programs or none), the build folders it builds in or reads (two stages that share one
# never run at once, and they run in the order of `stages`), and `early` for a stage that needs
# nothing scripts/setup.sh installs before it calls need_setup.
declare -A run_of=(
  [format]=format_stage [tidy]=tidy_stage [native]="ctest_stage native" [asan]=asan_stage
  [windows]=windows_stage [web]=web_stage [aarch64]=aarch64_stage
  [aarch64-portable]=aarch64_portable_stage [s390x]=s390x_stage [envelopes]=envelopes_stage
  [fuzz]="scripts/fuzz.sh build/fuzz" [consumer]="scripts/consumer-test.sh build/native"
  [package]=package_stage [reproducible]=scripts/reproducible-test.sh)
declare -A unit_of=([native]=cases [asan]=cases [windows]=programs [web]=programs
  [aarch64]=programs [aarch64-portable]=programs [s390x]=programs)
declare -A folders_of=(
  [format]="" [tidy]=tidy [native]=native [asan]=asan [windows]=mingw [web]="native wasm"
  [aarch64]=aarch64 [aarch64-portable]=aarch64 [s390x]=s390x
  [envelopes]="native aarch64 s390x mingw" [fuzz]=fuzz [consumer]=native
  [package]="native mingw wasm aarch64" [reproducible]="native mingw wasm")
declare -A early=([format]=1 [tidy]=1 [native]=1 [asan]=1 [fuzz]=1)

# How many stages run at once: two keep both CPUs busy through a stage's serial parts (linking,
# configuring, packaging, the tests that wait on a window or an emulator's start).
at_once=${JICHUAN_TEST_JOBS:-2}

failed=()
cases_passed=0 cases_failed=0        # CTest tests that are test cases (native, asan)
programs_passed=0 programs_failed=0  # CTest tests that are whole programs or scripts (cross builds)

# Starts stage $1 in the background: its output goes to build/<name>.log, its status to the
# run's state folder when it ends.
start_stage() {
  local name=$1
  echo "--- ${name}: started"
  mkdir -m 1777 "$run_tmp/$name"
  started_at[$name]=$SECONDS
  (
    stage_name=$name
    export JICHUAN_TEST_RUN="${run_mark}.${name}" TMPDIR="$run_tmp/$name"
    ${run_of[$name]} >"build/${name}.log" 2>&1 </dev/null
    echo $? >"$state/$name.status.new"
    mv "$state/$name.status.new" "$state/$name.status"
  ) &
}

# Ends stage $1, whose status is in: checks what it left behind, shows its output and records
# its time and its count of tests.
finish_stage() {
  local name=$1 result=ok start=${started_at[$1]}
  [[ $(<"$state/$name.status") == 0 ]] || result=FAILED
  # A stage that leaves something behind fails, even when its tests passed.
  local leftovers
  leftovers=$(end_leftovers "$name" 2>&1) || result=FAILED
  [[ -z $leftovers ]] || echo "$leftovers" >>"build/${name}.log"
  rmdir "$run_tmp/$name" 2>/dev/null
  echo
  echo "=== ${name} ==="
  cat "build/${name}.log"
  echo "=== ${name}: ${result} ($((SECONDS - start)) s)"
  [[ $result == ok ]] || failed+=("$name")
  printf '%s\t%d\t%s\n' "$name" $((SECONDS - start)) "$result" >>"$times"
  # Count the tests that CTest reported for the stage.
  local line unit=${unit_of[$name]:-none}
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "build/${name}.log" | tail -1 || true)
  if [[ -n "$line" && $unit != none ]]; then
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

# The stages to run, in order; those started and not yet finished.
pending=()
for name in "${stages[@]}"; do
  [[ " ${selected[*]} " == *" $name "* ]] && pending+=("$name")
done
running=()
declare -A started_at=()

# True when stage $1 may start now: the installer is done or the stage needs nothing of it yet,
# none of its folders is in use, and no stage before it still to start shares one of them.
can_start() {
  local name=$1 other folder
  setup_done || [[ -n ${early[$name]:-} ]] || return 1
  for other in "${running[@]}"; do
    for folder in ${folders_of[$name]}; do
      [[ " ${folders_of[$other]} " == *" $folder "* ]] && return 1
    done
  done
  for other in "${pending[@]}"; do
    [[ $other == "$name" ]] && break
    for folder in ${folders_of[$name]}; do
      [[ " ${folders_of[$other]} " == *" $folder "* ]] && return 1
    done
  done
  return 0
}

setup_reported=0
while ((${#pending[@]} > 0 || ${#running[@]} > 0)); do
  # The installer's end: a failed one ends the run.
  if ((!setup_reported)) && setup_done; then
    setup_reported=1
    if [[ $(<"$state/setup") != 0 ]]; then
      cat build/setup.log
      echo "test: setup failed"
      exit 1
    fi
    ((setup)) && [[ -s build/setup.log ]] && { echo; cat build/setup.log; }
  fi
  # The stages that ended.
  still=()
  for name in "${running[@]}"; do
    if [[ -e $state/$name.status ]]; then
      finish_stage "$name"
    else
      still+=("$name")
    fi
  done
  running=("${still[@]}")
  # Start what may start, while fewer than $at_once stages run (those waiting for the installer
  # not counted).
  busy=0
  for name in "${running[@]}"; do [[ -e $state/$name.waiting ]] || busy=$((busy + 1)); done
  still=()
  for name in "${pending[@]}"; do
    if ((busy < at_once)) && can_start "$name"; then
      start_stage "$name"
      running+=("$name")
      busy=$((busy + 1))
    else
      still+=("$name")
    fi
  done
  pending=("${still[@]}")
  sleep 1
done
wait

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
