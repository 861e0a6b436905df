#!/usr/bin/env bash
# Builds the packages with CPack and checks them. For each BUILD_DIR:
#   - a native build, or a cross build for Linux (aarch64, run under its
#     emulator, qemu-user): the Debian package (dpkg-deb --info / --contents, the
#     files it must and must not hold, lintian with no errors or warnings, the manual
#     pages rendering without warnings and documenting every command and exit
#     status, the binaries and the pkg-config file used from the unpacked tree;
#     installed, installed over an older build of itself and purged by dpkg in a
#     tree of its own);
#   - a Windows (mingw) build: the .zip (exactly the two programs, README and
#     LICENSE; only system DLLs imported; jami.exe selftest under wine) and the
#     installer (a silent install under wine, in a fresh prefix: the files, the
#     Start-menu shortcut and the "Apps & features" entry in place, the installed
#     jami.exe runs; a silent uninstall leaves nothing behind);
#   - a WebAssembly (wasm) build: jichuan-web-<version>.zip (exactly the three
#     pages, their manifests, icons and service worker, README with its
#     screenshots and LICENSE; each page self-contained and under 1.5 MiB).
# Both check that the version is the project's everywhere. The packages are
# left in BUILD_DIR/packages; everything else happens in a temporary folder
# and nothing on the machine changes. Each BUILD_DIR must be configured
# (cmake --preset native, cmake --preset mingw); what the packages hold is
# built here if it is not yet.
#   scripts/package-test.sh BUILD_DIR [BUILD_DIR...]
# Exit status 0 only when every check passed.
set -uo pipefail

if (($# == 0)); then
  echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
  exit 2
fi
SRC=$(cd "$(dirname "$0")/.." && pwd)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jichuan-package.XXXXXX")
# Wine's servers, where a stage needed them, end with the script.
trap 'if declare -F wine_env_end >/dev/null; then wine_env_end; fi; rm -rf "$WORK"' EXIT
trap 'exit 1' HUP INT TERM PIPE

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# check DESCRIPTION COMMAND...: passes when COMMAND succeeds.
check() {
  local what=$1
  shift
  if "$@"; then
    pass "$what"
  else
    fail "$what"
    return 1
  fi
}

cache_value() { # cache_value BUILD NAME -- a value from BUILD's CMakeCache.txt
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}

cxx_compiler() { # cxx_compiler BUILD -- its C++ compiler (a toolchain file's is not cached)
  sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1
}

system_name() { # system_name BUILD -- the operating system it builds for (Linux, Windows)
  sed -n 's/^set(CMAKE_SYSTEM_NAME "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeSystem.cmake | head -n 1
}

emulator() { # emulator BUILD -- the command running its programs (empty for a native build)
  cache_value "$1" CMAKE_CROSSCOMPILING_EMULATOR | tr ';' ' '
}

# Runs cpack for GENERATOR in BUILD; the package goes to BUILD/packages.
run_cpack() {
  local build=$1 generator=$2
  rm -rf "$build/packages"
  (cd "$build" && cpack -G "$generator" -B "$build/packages" >"$WORK/cpack.log" 2>&1)
  local rc=$?
  if ((rc != 0)); then
    cat "$WORK/cpack.log"
    # CPack keeps the tool's own output in its staging folder.
    find "$build/packages/_CPack_Packages" -name '*.log' -exec tail -n 30 {} + 2>/dev/null
  fi
  return $rc
}

# jami_page_covers_help PAGE HELP -- every command `jami --help` lists is an entry of the page.
jami_page_covers_help() {
  local page=$1 help=$2 missing=() cmd
  while read -r cmd; do
    # An entry is the line after .TP, with roff's \- for each minus.
    awk -v want="${cmd//-/\\\\-}" 'prev == ".TP" && index($0, want) { found = 1 } { prev = $0 } END { exit !found }' \
      "$page" || missing+=("$cmd")
  done < <(sed -n 's/^  jami \([^ ]*\).*/\1/p' <<<"$help")
  if ((${#missing[@]} > 0)); then
    echo "  jami(1) has no entry for: ${missing[*]}"
    return 1
  fi
}

# dpkg_run ARGS...: dpkg on the package database and file tree of $WORK/dpkg-root, never the
# machine's. Under fakeroot when not root (dpkg wants to own the files it unpacks).
dpkg_run() {
  local root=$WORK/dpkg-root
  if (($(id -u) == 0)); then
    dpkg --root="$root" --log="$WORK/dpkg.log" "$@"
  else
    fakeroot dpkg --root="$root" --log="$WORK/dpkg.log" "$@"
  fi
}

# dpkg_checks DEB VERSION: the package installs, installs over an older build of itself (the
# same package with a lower version and one file more, which the upgrade must take away) and
# purges, leaving nothing behind; in a tree of its own whose database starts as a copy of the
# machine's, so that the dependencies are met as they are here.
dpkg_checks() {
  local deb=$1 version=$2
  echo "== dpkg -i, dpkg -i of a newer build, dpkg -P (in $WORK/dpkg-root)"
  local root=$WORK/dpkg-root db=$WORK/dpkg-root/var/lib/dpkg
  mkdir -p "$db/info" "$db/updates" "$db/triggers"
  # The machine's database without any jichuan of its own.
  awk -v RS= -v ORS='\n\n' '!/^Package: jichuan\n/' /var/lib/dpkg/status >"$db/status"
  : >"$db/available"
  # The architectures this machine accepts (a foreign one for a cross build's package).
  [[ -f /var/lib/dpkg/arch ]] && cp /var/lib/dpkg/arch "$db/arch"

  local old=$WORK/old-tree old_version="${version}~older1"
  rm -rf "$old" && (umask 022 && dpkg-deb -R "$deb" "$old")
  sed -i "s/^Version: .*/Version: $old_version/" "$old/DEBIAN/control"
  echo "only in the older build" >"$old/usr/share/doc/jichuan/OLDER"
  (umask 022 && dpkg-deb --root-owner-group -b "$old" "$WORK/older.deb" >/dev/null)

  installed_version() { dpkg-query --admindir="$db" -W -f='${Status} ${Version}' jichuan 2>/dev/null; }
  dpkg_run -i "$WORK/older.deb" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -i of the older build ($old_version)" \
    test "$(installed_version)" = "install ok installed $old_version" -a -f "$root/usr/share/doc/jichuan/OLDER"
  dpkg_run -i "$deb" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -i of this build over it ($version)" \
    test "$(installed_version)" = "install ok installed $version"
  check "the upgrade took away the file only the older build had" \
    test ! -e "$root/usr/share/doc/jichuan/OLDER"
  local listed missing=()
  listed=$(dpkg-query --admindir="$db" -L jichuan)
  while read -r p; do
    [[ -e "$root$p" ]] || missing+=("$p")
  done <<<"$listed"
  check "every file dpkg lists is in place ($(wc -l <<<"$listed") paths)" test ${#missing[@]} -eq 0 ||
    echo "  missing: ${missing[*]}"
  check "the installed jami runs: jami $version" \
    test "$($run "$root/usr/bin/jami" --version | head -n 1)" = "jami $version"

  dpkg_run -P jichuan >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -P: jichuan is not installed" test -z "$(installed_version)"
  local left
  left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print; find "$db/info" -name 'jichuan*')
  check "dpkg -P leaves nothing behind" test -z "$left" || echo "  left: $left"
}

# The Debian package of a native build.
deb_checks() {
  local build=$1 version=$2
  echo "== building in $build"
  cmake --build "$build" --target gongjv gongjv_jami_tool jichuan_game jichuan_docs gongjv_docs || {
    fail "build in $build"
    return
  }
  echo "== cpack -G DEB"
  run_cpack "$build" DEB || {
    fail "cpack -G DEB"
    return
  }
  local arch deb lib run
  # The Debian architecture of the compiler's target (amd64, arm64), and what runs its programs.
  arch=$(dpkg-architecture -t "$("$(cxx_compiler "$build")" -dumpmachine)" -qDEB_HOST_ARCH 2>/dev/null)
  run=$(emulator "$build")
  lib=/usr/$(cache_value "$build" CMAKE_INSTALL_LIBDIR)
  deb=$build/packages/jichuan_${version}_${arch}.deb
  check "the package is named jichuan_${version}_${arch}.deb" test -f "$deb" || return

  echo "== dpkg-deb --info"
  dpkg-deb --info "$deb" | tee "$WORK/info"
  field() { dpkg-deb --field "$deb" "$1"; }
  check "Package: jichuan" test "$(field Package)" = jichuan
  check "Version: $version (the project's)" test "$(field Version)" = "$version"
  check "Architecture: $arch" test "$(field Architecture)" = "$arch"
  check "a maintainer" grep -qE '^ Maintainer: .+ <[^@ ]+@[^ ]+>$' "$WORK/info"
  check "section and priority" test -n "$(field Section)" -a "$(field Priority)" = optional
  # dpkg-shlibdeps: the C and C++ runtimes the binaries link, with versions.
  local depends
  depends=$(field Depends)
  check "Depends from dpkg-shlibdeps ($depends)" \
    grep -qE '(^|, )libc6 \(>= [^)]+\)(,|$)' <<<"$depends"
  check "Depends names libstdc++6" grep -qE '(^|, )libstdc\+\+6 \(>= [^)]+\)(,|$)' <<<"$depends"
  check "an extended description" test "$(field Description | wc -l)" -gt 3

  echo "== dpkg-deb --contents"
  dpkg-deb --contents "$deb" | tee "$WORK/contents"
  awk '{ print $6 }' "$WORK/contents" | sed 's|^\./|/|; s|/$||' >"$WORK/paths"
  local p missing=()
  for p in /usr/bin/jichuan /usr/bin/jami "$lib"/libgongjv.a \
    /usr/include/gongjv/{gongjv,jami,jami_io,console,terminal,textout}.h \
    "$lib"/cmake/gongjv/gongjv{Config,ConfigVersion,Targets}.cmake \
    "$lib"/pkgconfig/gongjv.pc /usr/share/man/man1/{jami,jichuan}.1.gz \
    /usr/share/bash-completion/completions/{jami,jichuan} \
    /usr/share/zsh/vendor-completions/_{jami,jichuan} \
    /usr/share/fish/vendor_completions.d/{jami,jichuan}.fish \
    /usr/share/doc/jichuan/{README.md,LICENSE,copyright,changelog.gz} \
    /usr/share/doc/gongjv/html/{index.html,classgongjv_1_1jami.html}; do
    grep -qxF "$p" "$WORK/paths" || missing+=("$p")
  done
  check "binaries, library, headers, CMake and pkg-config files, manual pages, completions, documents, reference" \
    test ${#missing[@]} -eq 0 || echo "  missing: ${missing[*]}"
  check "nothing outside /usr, no demo, no test program, no game named 'game'" \
    test -z "$(grep -vE '^(/usr(/.*)?|)$' "$WORK/paths"; grep -E 'demo|test|/bin/game$' "$WORK/paths")"
  check "every entry owned by root:root" test -z "$(awk '$2 != "root/root"' "$WORK/contents")"
  check "directories rwxr-xr-x, files rw-r--r-- or rwxr-xr-x" test -z "$(awk '
    ($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x")' \
    "$WORK/contents")"

  echo "== lintian"
  # Every tag is shown; errors and warnings fail. Its temporary files (it leaves some of its
  # indexes behind) go to a folder of this script's, removed with it.
  mkdir -p "$WORK/lintian-tmp"
  TMPDIR=$WORK/lintian-tmp lintian --fail-on error,warning --display-info --tag-display-limit 0 \
    "$deb" </dev/null | tee "$WORK/lintian"
  check "lintian: no errors, no warnings" test "${PIPESTATUS[0]}" -eq 0

  dpkg_checks "$deb" "$version"

  echo "== the unpacked package"
  local root=$WORK/deb
  dpkg-deb -x "$deb" "$root"
  local bin=$root/usr/bin
  check "binaries stripped" test -z "$(for f in "$bin"/*; do readelf -S "$f" | grep -l '\.symtab'; done)"
  local shown
  shown=$($run "$bin/jami" --version)
  echo "$shown"
  check "jami --version: jami $version" test "$(head -n 1 <<<"$shown")" = "jami $version"
  check "jami --version names the kernel path" grep -qxE 'kernels: [a-z0-9_]+' <<<"$shown"
  check "jami selftest" $run "$bin/jami" selftest
  printf 'from the package\n' >"$WORK/plain"
  $run "$bin/jami" encrypt "$WORK/plain" "$WORK/plain.jm" && $run "$bin/jami" check "$WORK/plain.jm" &&
    $run "$bin/jami" decrypt "$WORK/plain.jm" "$WORK/back"
  check "jami encrypt, check, decrypt round trip" cmp -s "$WORK/plain" "$WORK/back"
  check "jami armor | unarmor round trip" \
    test "$($run "$bin/jami" armor <"$WORK/plain" | $run "$bin/jami" unarmor)" = "from the package"
  # No terminal here (setsid: no controlling terminal): the game starts, says
  # so in one line and exits 1.
  setsid -w $run "$bin/jichuan" </dev/null >"$WORK/game.out" 2>"$WORK/game.err"
  local status=$?
  check "jichuan without a terminal: exit 1, one line on stderr ($(cat "$WORK/game.err"))" \
    test "$status" -eq 1 -a "$(wc -l <"$WORK/game.err")" -eq 1 -a ! -s "$WORK/game.out"

  echo "== manual pages"
  local page name
  for name in jami jichuan; do
    page=$WORK/$name.1
    gzip -dc "$root/usr/share/man/man1/$name.1.gz" >"$page"
    groff -man -ww -z "$page" >"$WORK/groff.log" 2>&1
    check "$name(1) renders without warnings (groff -man -ww -z)" test ! -s "$WORK/groff.log" ||
      cat "$WORK/groff.log"
    check "$name(1) carries version $version" grep -q "^\.TH .*\"jichuan $version\"" "$page"
  done
  check "jami(1) has an entry for every command of jami --help" \
    jami_page_covers_help "$WORK/jami.1" "$($run "$bin/jami" --help)"
  # Each exit status jami gives is documented.
  local statuses=(0)
  $run "$bin/jami" check "$WORK/plain"  2>/dev/null; statuses+=($?)
  $run "$bin/jami" frobnicate 2>/dev/null; statuses+=($?)
  check "jami's exit statuses ${statuses[*]} are 0, 1, 2" test "${statuses[*]}" = "0 1 2"
  local s undocumented=()
  for s in "${statuses[@]}"; do
    sed -n '/^\.SH "EXIT STATUS"/,/^\.SH/p' "$WORK/jami.1" | grep -qx "\.B $s" || undocumented+=("$s")
  done
  check "jami(1) documents exit statuses 0, 1 and 2" test ${#undocumented[@]} -eq 0
  check "jami(1) carries the keyless warning" grep -q 'The cipher is keyless' "$WORK/jami.1"

  echo "== versions"
  local pcdir=$root$lib/pkgconfig
  check "gongjv.pc: prefix=/usr" grep -qx 'prefix=/usr' "$pcdir/gongjv.pc"
  check "gongjv.pc Version: $version" \
    test "$(PKG_CONFIG_LIBDIR=$pcdir pkg-config --modversion gongjv)" = "$version"
  check "gongjvConfigVersion.cmake: $version" \
    grep -q "set(PACKAGE_VERSION \"$version\")" "$root$lib/cmake/gongjv/gongjvConfigVersion.cmake"
  check "changelog's latest entry: $version" \
    test "$(gzip -dc "$root/usr/share/doc/jichuan/changelog.gz" | head -n 1 | sed 's/.*(\(.*\)).*/\1/')" = "$version"

  echo "== building against the unpacked package with pkg-config"
  local flags
  # The sysroot puts the package's /usr paths inside the unpacked tree.
  flags=$(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs gongjv)
  echo "pkg-config --cflags --libs gongjv: $flags"
  check "examples/consumer builds with pkg-config's flags" \
    "$(cxx_compiler "$build")" -std=c++20 -o "$WORK/consumer" \
    "$SRC/examples/consumer/main.cpp" $flags
  check "and runs" $run "$WORK/consumer"
}

# The Windows .zip of a mingw build.
zip_checks() {
  local build=$1 version=$2
  echo "== building in $build"
  cmake --build "$build" --target gongjv_jami_tool jichuan_game || {
    fail "build in $build"
    return
  }
  echo "== cpack -G ZIP"
  run_cpack "$build" ZIP || {
    fail "cpack -G ZIP"
    return
  }
  local name=jichuan-${version}-win64
  local zip=$build/packages/$name.zip
  check "the archive is named $name.zip" test -f "$zip" || return
  mkdir -p "$WORK/zip"
  (cd "$WORK/zip" && cmake -E tar xf "$zip")
  echo "== contents"
  (cd "$WORK/zip" && find . -type f | sort) | tee "$WORK/zip.list"
  check "exactly bin/jichuan.exe, bin/jami.exe, README.md and LICENSE under $name/" \
    test "$(cat "$WORK/zip.list")" = "$(printf './%s/%s\n' "$name" LICENSE "$name" README.md \
      "$name" bin/jami.exe "$name" bin/jichuan.exe)"
  local top=$WORK/zip/$name exe dlls foreign
  for exe in jichuan jami; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$top/bin/$exe.exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
    # Windows' own DLLs only: no runtime of the compiler beside the program.
    foreign=$(tr ' ' '\n' <<<"$dlls" | grep -viE '^(|kernel32|user32|advapi32|gdi32|shell32|ole32|ws2_32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$')
    check "$exe.exe imports system DLLs only ($dlls)" \
      test -n "$(grep -i 'kernel32\.dll' <<<"$dlls")" -a -z "$foreign"
  done
  check "README.md is the project's" cmp -s "$top/README.md" "$SRC/README.md"
  check "LICENSE is the project's" cmp -s "$top/LICENSE" "$SRC/LICENSE"

  echo "== the unzipped jami.exe under wine"
  # shellcheck source=scripts/wine-env.sh
  source "$SRC/scripts/wine-env.sh" "$build" || {
    fail "wine prefix"
    return
  }
  local out
  out=$(wine "$top/bin/jami.exe" selftest </dev/null 2>&1)
  local status=$?
  echo "$out"
  check "jami.exe selftest exits 0" test "$status" -eq 0
  check "jami.exe --version: jami $version" \
    test "$(wine "$top/bin/jami.exe" --version </dev/null | tr -d '\r' | head -n 1)" = "jami $version"
}

# prefix_files: the files and folders of $WINEPREFIX (but its links to the machine's drives).
prefix_files() { (cd "$WINEPREFIX" && find . -path ./dosdevices -prune -o -print | LC_ALL=C sort); }

# pending_deletions: what the prefix deletes at its next start (PendingFileRenameOperations), as
# paths like prefix_files gives.
pending_deletions() {
  sed -n 's/^"PendingFileRenameOperations"=str([0-9]*):"\(.*\)"$/\1/p' "$WINEPREFIX/system.reg" |
    sed 's/\\0/\n/g' | sed -n 's/^\\\\??\\\\C:\\\\/.\/drive_c\\\\/p' | sed 's/\\\\/\//g' | LC_ALL=C sort -u
}

# The Windows installer of a mingw build, run under wine in a prefix of its own.
installer_checks() {
  local build=$1 version=$2
  echo "== cpack -G NSIS"
  cmake --build "$build" --target gongjv || {
    fail "build in $build"
    return
  }
  run_cpack "$build" NSIS || {
    fail "cpack -G NSIS"
    return
  }
  local setup=$build/packages/jichuan-${version}-win64-setup.exe
  check "the installer is named jichuan-${version}-win64-setup.exe" test -f "$setup" || return
  check "a 64-bit Windows program" \
    grep -q 'file format pei-x86-64' <(x86_64-w64-mingw32-objdump -f "$setup")

  # A fresh prefix, its own server and nothing of it outside: no menu entries or file
  # associations written for the machine (winemenubuilder off).
  (
    export WINEPREFIX=$WORK/wine WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
    trap 'wineserver -k >/dev/null 2>&1' EXIT  # on every way out of this prefix's checks
    mkdir -p "$WINEPREFIX"
    # Each step waits for the prefix's server to end: every program it ran has ended then and
    # the registry is written to the prefix's files.
    wineboot --init </dev/null >"$WORK/wineboot.log" 2>&1
    wineserver -w
    check "a fresh wine prefix" test -f "$WINEPREFIX/system.reg" || exit "$failures"
    prefix_files >"$WORK/prefix.before"

    local dir=$WINEPREFIX/drive_c/jichuan
    local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/jichuan"
    # The uninstall entry, as the registry file writes its name.
    local key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\jichuan]'
    echo "== silent install: setup.exe /S /D=C:\\jichuan"
    wine "$setup" /S '/D=C:\jichuan' </dev/null
    local status=$?
    wineserver -w
    check "the installer exits 0" test "$status" -eq 0
    local p missing=()
    for p in bin/jichuan.exe bin/jami.exe lib/libgongjv.a \
      include/gongjv/{gongjv,jami,console,terminal,textout}.h \
      lib/cmake/gongjv/gongjv{Config,ConfigVersion,Targets}.cmake lib/pkgconfig/gongjv.pc \
      README.md LICENSE Uninstall.exe; do
      [[ -f "$dir/$p" ]] || missing+=("$p")
    done
    check "the game, jami.exe, the library, its headers, CMake and pkg-config files, documents, uninstaller" \
      test ${#missing[@]} -eq 0 || echo "  missing: ${missing[*]}"
    # The installed pkg-config file finds the folder it was installed to, whichever that is.
    local include
    include=$(PKG_CONFIG_LIBDIR=$dir/lib/pkgconfig pkg-config --cflags-only-I gongjv | sed 's/^-I//; s/ *$//')
    check "gongjv.pc gives the installed headers ($include)" \
      test "${include#"$dir"/}" != "$include" -a -f "$include/gongjv/jami.h"
    check "Start menu: jichuan\\jichuan.lnk opens C:\\jichuan\\bin\\jichuan.exe" \
      grep -qaF 'C:\jichuan\bin\jichuan.exe' "$menu/jichuan.lnk"
    check "Start menu: jichuan\\Uninstall.lnk" test -f "$menu/Uninstall.lnk"
    KEY=$key awk '/^\[/ { on = index($0, ENVIRON["KEY"] " ") == 1 } on' "$WINEPREFIX/system.reg" \
      >"$WORK/uninstall.key"
    cat "$WORK/uninstall.key"
    check "Apps & features: DisplayName \"jichuan $version\"" \
      grep -qxF "\"DisplayName\"=\"jichuan $version\"" "$WORK/uninstall.key"
    check "Apps & features: the uninstaller" \
      grep -qxF '"UninstallString"="\"C:\\jichuan\\Uninstall.exe\""' "$WORK/uninstall.key"
    check "bin\\ left off PATH unless chosen" \
      test -z "$(grep -i '^"PATH"=.*jichuan' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg")"

    echo "== the installed jami.exe"
    local shown
    shown=$(wine 'C:\jichuan\bin\jami.exe' --version </dev/null | tr -d '\r')
    echo "$shown"
    check "jami.exe --version: jami $version" test "$(head -n 1 <<<"$shown")" = "jami $version"
    check "jami.exe selftest" wine 'C:\jichuan\bin\jami.exe' selftest </dev/null >/dev/null

    echo "== silent uninstall: Uninstall.exe /S"
    wine 'C:\jichuan\Uninstall.exe' /S </dev/null
    status=$?
    wineserver -w
    check "the uninstaller exits 0" test "$status" -eq 0
    check "the install folder is gone" test ! -e "$dir"
    check "the Start-menu folder is gone" test ! -e "$menu"
    check "no registry key of ours (uninstall entry, vendor key)" \
      test -z "$(grep -iE '^\[Software\\\\(Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\jichuan|The jichuan developers)' \
        "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg")"
    # The uninstaller runs from a copy of itself in TEMP, which Windows deletes at the next start
    # (as NSIS asks); anything else new is left behind.
    local left
    left=$(comm -13 "$WORK/prefix.before" <(prefix_files) | LC_ALL=C comm -23 - <(pending_deletions))
    check "nothing else new in the prefix (but the uninstaller's copy, deleted at the next start)" \
      test -z "$left" || echo "  left: $left"
    wineserver -k
    exit "$failures"
  )
  failures=$?
}

# The pages' .zip of a wasm build.
web_zip_checks() {
  local build=$1 version=$2
  local name="jichuan-web-$version"
  check "web_package builds" cmake --build "$build" --target jichuan_web_package >"$WORK/web.log" 2>&1 ||
    { cat "$WORK/web.log"; return; }
  local zip="$build/packages/$name.zip"
  check "$name.zip exists" test -f "$zip" || return
  local listing
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
  # The shipped pages, as web/pages.json lists them.
  local pages
  pages=$(python3 -c 'import json, sys; print(" ".join(p["name"] for p in json.load(open(sys.argv[1]))["pages"] if p["shipped"]))' "$SRC/web/pages.json")
  check "$name.zip holds the shipped pages, their manifests, icons and service worker, README (with its screenshots) and LICENSE" \
    test "$listing" = "$(for file in LICENSE README.md docs/jichuan-web-phone.png docs/jichuan-web.png \
      $pages icon-192.png icon-512.png jami.webmanifest jichuan.webmanifest service-worker.js; do
      echo "$name/$file"; done | LC_ALL=C sort)"
  rm -rf "$WORK/web" && mkdir -p "$WORK/web" && python3 -m zipfile -e "$zip" "$WORK/web"
  local page
  for page in $pages; do
    # Self-contained: no script, style or image comes from anywhere but the page itself.
    check "$page loads nothing from outside" \
      bash -c '! grep -Eq "<(script|link|img)[^>]+(src|href)=" "$1"' _ "$WORK/web/$name/$page"
    check "$page is under 1.5 MiB" test "$(stat -c %s "$WORK/web/$name/$page")" -lt $((3 << 19))
  done
}

for build in "$@"; do
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    fail "$build holds no build (configure it first: cmake --preset native, or mingw)"
    continue
  fi
  build=$(cd "$build" && pwd)
  version=$(sed -n 's/^project(jichuan VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
  [[ -n "$version" ]] || { fail "no project version in $build"; continue; }
  if [[ "$(cache_value "$build" CMAKE_TOOLCHAIN_FILE)" == */Emscripten.cmake ]]; then
    web_zip_checks "$build" "$version"
  elif [[ "$(system_name "$build")" == Windows ]]; then
    zip_checks "$build" "$version"
    installer_checks "$build" "$version"
  else
    deb_checks "$build" "$version"
  fi
done

echo
if ((failures > 0)); then
  echo "package-test: $failures check(s) failed"
  exit 1
fi
echo "package-test: ok"
