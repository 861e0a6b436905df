#!/usr/bin/env bash
# Builds the packages with CPack and checks them. For each BUILD_DIR:
#   - a native build, or a cross build for Linux (aarch64, run under its
#     emulator, qemu-user): the three Debian packages, jichuan (the game), jami (the tool) and
#     libgongjv-dev (the library): dpkg-deb --info / --contents, the files each must and must
#     not hold (none in two), lintian with no errors or warnings, the links of the documents in
#     each one's /usr/share/doc/<package>, the game's menu entry, icons and AppStream metainfo
#     (desktop-file-validate, appstreamcli validate), the manual pages rendering without
#     warnings and documenting every command and exit status, the binaries and the pkg-config
#     file used from the unpacked tree; in a tree of dpkg's own: the upgrade from the single
#     jichuan package of 1.0.0 to the three and each purged, and each installed alone over an
#     older build of itself and purged;
#   - a Windows (mingw) build: the .zip (exactly the two programs and the documents: README,
#     the documents it links to, LICENSE; every link resolving; only system DLLs imported;
#     jami.exe selftest under wine) and the installer (a silent install under wine, in a fresh
#     prefix: the files, the links of the installed README, the Start-menu shortcut and the
#     "Apps & features" entry in place, the installed jami.exe runs; a silent uninstall leaves
#     nothing behind);
#   - a WebAssembly (wasm) build: jichuan-web-<version>.zip (exactly the three
#     pages, their manifests, icons and service worker, README with the documents it links to
#     and LICENSE, every link resolving; each page self-contained and under 1.5 MiB).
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

# shipped_readme [debian]: the README as the packages ship it: its links to the manual pages'
# sources (man/<page>.1.in) name the pages shipped beside it (man/<page>.1), and in a Debian
# package its link to CHANGELOG.md names changelog.gz, the name Debian gives that file.
shipped_readme() {
  local edits=(-e 's|(\]\([^) ]*man/[a-z]+\.1)\.in([#)])|\1\2|g')
  [[ ${1:-} == debian ]] && edits+=(-e 's|(\]\([^) ]*)CHANGELOG\.md([#)])|\1changelog.gz\2|g')
  sed -E "${edits[@]}" "$SRC/README.md"
}

# shipped_docs: the documents the zips and the installer ship beside the README, as paths from
# the top: README.md, CHANGELOG.md, LICENSE, what docs/ holds and the manual pages' text.
shipped_docs() {
  printf '%s\n' README.md CHANGELOG.md LICENSE man/jami.1 man/jichuan.1
  (cd "$SRC" && find docs -maxdepth 1 -type f)
}

# The three Debian packages of a build, by name (set by deb_checks).
declare -A debs=()
deb_names=(jichuan jami libgongjv-dev)

# The files of the single jichuan package of 1.0.0, which held everything, as its checks listed
# them ($lib: the library folder).
single_package_files() {
  printf '%s\n' /usr/bin/jichuan /usr/bin/jami "$lib"/libgongjv.a \
    /usr/include/gongjv/{gongjv,jami,jami_io,console,terminal,textout}.h \
    "$lib"/cmake/gongjv/gongjv{Config,ConfigVersion,Targets}.cmake \
    "$lib"/pkgconfig/gongjv.pc /usr/share/man/man1/{jami,jichuan}.1.gz \
    /usr/share/bash-completion/completions/{jami,jichuan} \
    /usr/share/zsh/vendor-completions/_{jami,jichuan} \
    /usr/share/fish/vendor_completions.d/{jami,jichuan}.fish \
    /usr/share/doc/jichuan/{README.md,LICENSE,copyright,changelog.gz} \
    /usr/share/doc/gongjv/html/{index.html,classgongjv_1_1jami.html}
}

# dpkg_tree: an empty tree for dpkg in $WORK/dpkg-root whose database starts as a copy of the
# machine's (without any package of ours), so that the dependencies are met as they are here.
dpkg_tree() {
  local db=$WORK/dpkg-root/var/lib/dpkg
  rm -rf "$WORK/dpkg-root"
  mkdir -p "$db/info" "$db/updates" "$db/triggers"
  awk -v RS= -v ORS='\n\n' '!/^Package: (jichuan|jami|libgongjv-dev)\n/' /var/lib/dpkg/status >"$db/status"
  : >"$db/available"
  # The architectures this machine accepts (a foreign one for a cross build's package).
  [[ -f /var/lib/dpkg/arch ]] && cp /var/lib/dpkg/arch "$db/arch"
}
installed_version() { # installed_version PACKAGE -- its status and version in the tree, if any
  dpkg-query --admindir="$WORK/dpkg-root/var/lib/dpkg" -W -f='${Status} ${Version}' "$1" 2>/dev/null
}
# purged PACKAGE: dpkg knows it no more, or only as not installed (another package names it, or
# its install was refused).
purged() { [[ "$(installed_version "$1")" =~ ^(|[a-z]+\ ok\ not-installed\ *)$ ]]; }
# files_in_place PACKAGE...: every file dpkg lists for each PACKAGE is in the tree.
files_in_place() {
  local name listed p missing=() count=0
  for name in "$@"; do
    listed=$(dpkg-query --admindir="$WORK/dpkg-root/var/lib/dpkg" -L "$name")
    while read -r p; do
      count=$((count + 1))
      [[ -e "$WORK/dpkg-root$p" ]] || missing+=("$p")
    done <<<"$listed"
  done
  check "every file dpkg lists for $* is in place ($count paths)" test ${#missing[@]} -eq 0 ||
    echo "  missing: ${missing[*]}"
}
# tree_left_empty: nothing in the tree but dpkg's own database, and nothing of ours in it.
tree_left_empty() {
  local left
  left=$(cd "$WORK/dpkg-root" && find . -mindepth 1 -path ./var -prune -o -print
    find var/lib/dpkg/info -name 'jichuan*' -o -name 'jami*' -o -name 'libgongjv-dev*')
  check "$1 leaves nothing behind" test -z "$left" || echo "  left: $left"
}
# older_build DEB NAME VERSION OUT: DEB as the package NAME at VERSION with one file more
# (/usr/share/doc/NAME/OLDER), which installing a newer build must take away.
older_build() {
  local tree=$WORK/older-tree
  rm -rf "$tree" && (umask 022 && dpkg-deb -R "$1" "$tree")
  sed -i "s/^Package: .*/Package: $2/; s/^Version: .*/Version: $3/" "$tree/DEBIAN/control"
  mkdir -p "$tree/usr/share/doc/$2"
  echo "only in the older build" >"$tree/usr/share/doc/$2/OLDER"
  (umask 022 && dpkg-deb --root-owner-group -b "$tree" "$4" >/dev/null)
}

# dpkg_checks VERSION (the packages' Debian version), in a tree of dpkg's own:
#   - the upgrade from the single jichuan package of 1.0.0 (which held every file of the three)
#     to the three (jami alone refused first: it breaks jichuan 1.0.0), then each purged in turn,
#     leaving nothing behind. The 1.0.0 package is made
#     here from the three: their files all in one package named jichuan, version 1.0.0 (a file
#     more than the three, which the upgrade takes away); that it holds every file 1.0.0 held
#     is checked first. So each file that moved to jami or libgongjv-dev is one the upgrade
#     must take over from jichuan (Replaces), and none may be left to two packages;
#   - each package alone: installed over an older build of itself (a lower version, a file
#     more), then purged, leaving nothing behind.
dpkg_checks() {
  local version=$1 name
  echo "== the upgrade from the single jichuan 1.0.0 package: dpkg -i, dpkg -i of the three, dpkg -P of each (in $WORK/dpkg-root)"
  local union=$WORK/single-tree
  rm -rf "$union" && mkdir -p "$union/DEBIAN"
  for name in "${deb_names[@]}"; do dpkg-deb -x "${debs[$name]}" "$union"; done
  local p missing=()
  while read -r p; do [[ -e "$union$p" ]] || missing+=("$p"); done < <(single_package_files)
  check "the single package made here holds every file of 1.0.0" test ${#missing[@]} -eq 0 ||
    echo "  missing: ${missing[*]}"
  echo "only in the older build" >"$union/usr/share/doc/jichuan/OLDER"
  {
    dpkg-deb --field "${debs[jichuan]}" Architecture Maintainer Priority Section Depends
    echo "Package: jichuan"
    echo "Version: 1.0.0"
    echo "Description: maze walk for the terminal, with a keyless text cipher tool"
    echo " The game, the jami tool and the gongjv library in one package."
  } >"$union/DEBIAN/control"
  (umask 022 && dpkg-deb --root-owner-group -b "$union" "$WORK/single.deb" >/dev/null)

  dpkg_tree
  local root=$WORK/dpkg-root
  dpkg_run -i "$WORK/single.deb" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -i of the single package (jichuan 1.0.0)" \
    test "$(installed_version jichuan)" = "install ok installed 1.0.0"
  # Breaks: jami alone is refused while the single package is there (apt upgrades jichuan with it).
  # (A foreign architecture's package is named with it: jami:arm64.)
  dpkg_run -i "${debs[jami]}" >"$WORK/dpkg.out" 2>&1
  check "dpkg -i of jami alone over it is refused: jami breaks jichuan 1.0.0" \
    grep -qE 'installing jami(:[a-z0-9]+)? would break jichuan' "$WORK/dpkg.out" ||
    grep -v '^dpkg: warning: files list file for package' "$WORK/dpkg.out"
  check "and jami is not installed" purged jami
  # The moved files' new packages first, as apt may order them, so that each takes its files over
  # from the installed jichuan 1.0.0 (Replaces), which is deconfigured until its own upgrade
  # (--auto-deconfigure, as apt runs dpkg).
  dpkg_run --auto-deconfigure -i "${debs[jami]}" "${debs[libgongjv-dev]}" "${debs[jichuan]}" \
    >"$WORK/dpkg.out" 2>&1
  local status=$?
  # (Its warnings about the machine's packages, whose file lists this tree has not, left out.)
  ((status == 0)) || grep -v '^dpkg: warning: files list file for package' "$WORK/dpkg.out"
  check "dpkg --auto-deconfigure -i of jami, libgongjv-dev and jichuan over it exits 0" test "$status" -eq 0
  for name in "${deb_names[@]}"; do
    check "$name $version installed" test "$(installed_version "$name")" = "install ok installed $version"
  done
  check "the upgrade took away the file only the single package had" \
    test ! -e "$root/usr/share/doc/jichuan/OLDER"
  files_in_place "${deb_names[@]}"
  check "the installed jami runs" $run "$root/usr/bin/jami" selftest
  dpkg_run -P jichuan >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -P jichuan: jichuan is gone ($(installed_version jichuan))" purged jichuan &&
    check "and its files" test ! -e "$root/usr/bin/jichuan" -a ! -e "$root/usr/share/doc/jichuan"
  files_in_place jami libgongjv-dev
  dpkg_run -P jami >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -P jami: jami is gone" purged jami &&
    check "and its files" test ! -e "$root/usr/bin/jami" -a ! -e "$root/usr/share/doc/jami"
  files_in_place libgongjv-dev
  dpkg_run -P libgongjv-dev >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
  check "dpkg -P libgongjv-dev: libgongjv-dev is gone" purged libgongjv-dev
  tree_left_empty "the upgrade and the three purges"

  local older_version="${version}~older1"
  for name in "${deb_names[@]}"; do
    echo "== $name alone: dpkg -i of an older build ($older_version), dpkg -i of this one, dpkg -P"
    dpkg_tree
    older_build "${debs[$name]}" "$name" "$older_version" "$WORK/older.deb"
    dpkg_run -i "$WORK/older.deb" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
    check "dpkg -i of the older $name" test "$(installed_version "$name")" = "install ok installed $older_version"
    dpkg_run -i "${debs[$name]}" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
    check "dpkg -i of this $name over it, alone" \
      test "$(installed_version "$name")" = "install ok installed $version" -a ! -e "$root/usr/share/doc/$name/OLDER"
    files_in_place "$name"
    dpkg_run -P "$name" >"$WORK/dpkg.out" 2>&1 || cat "$WORK/dpkg.out"
    check "dpkg -P $name" purged "$name"
    tree_left_empty "$name's purge"
  done
}

# The desktop's menu entry, icons and AppStream metainfo of the unpacked jichuan package at ROOT.
desktop_checks() {
  local root=$1 entry=() info=() icons=()
  echo "== the menu entry, icons and metainfo"
  mapfile -t entry < <(find "$root/usr/share/applications" -name '*.desktop' 2>/dev/null)
  mapfile -t info < <(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
  check "one menu entry and one metainfo file" test ${#entry[@]} -eq 1 -a ${#info[@]} -eq 1 || return
  check "desktop-file-validate ${entry[0]##*/}" desktop-file-validate "${entry[0]}"
  check "appstreamcli validate --no-net ${info[0]##*/}" appstreamcli validate --no-net "${info[0]}"
  local id=${entry[0]##*/}
  id=${id%.desktop}
  check "the metainfo is $id's, launched by its menu entry" \
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${info[0]}"
  check "the entry opens /usr/bin/jichuan in a terminal, in the Game category" test \
    "$(grep -xE 'Exec=jichuan|Terminal=true|Categories=Game;.*' "${entry[0]}" | wc -l)" -eq 3 -a -x "$root/usr/bin/jichuan"
  check "the metainfo has a description and a screenshot" \
    bash -c 'grep -q "<description>" "$1" && grep -qE "<image>https://[^<]+\.png</image>" "$1"' _ "${info[0]}"
  local icon=$(sed -n 's/^Icon=//p' "${entry[0]}") file size
  mapfile -t icons < <(find "$root/usr/share/icons/hicolor" -name "$icon.png" | sort)
  local wrong=()
  for file in "${icons[@]}"; do
    # A PNG's width and height are the first two fields of its header.
    size=$(od -An -tu1 -j16 -N8 "$file" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
    [[ $file == */hicolor/$size/apps/$icon.png ]] || wrong+=("$file ($size)")
  done
  check "the entry's icon $icon in hicolor (${#icons[@]} sizes), each in the folder of its size" \
    test ${#icons[@]} -ge 1 -a ${#wrong[@]} -eq 0 || echo "  wrong: ${wrong[*]}"
}

# The Debian packages of a native build.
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
  local arch lib run name deb
  # The Debian architecture of the compiler's target (amd64, arm64), and what runs its programs.
  arch=$(dpkg-architecture -t "$("$(cxx_compiler "$build")" -dumpmachine)" -qDEB_HOST_ARCH 2>/dev/null)
  run=$(emulator "$build")
  lib=/usr/$(cache_value "$build" CMAKE_INSTALL_LIBDIR)
  # The project's version with the packages' Debian revision.
  local debversion
  debversion=$(cd "$build/packages" && ls jichuan_"$version"-*_"$arch".deb 2>/dev/null | sed -n "s/^jichuan_\(.*\)_$arch\.deb$/\1/p" | head -n 1)
  check "a Debian version of the project's: $version-<revision> (${debversion:-none})" \
    grep -qxE "${version//./\\.}-[0-9]+" <<<"$debversion" || return
  debs=()
  for name in "${deb_names[@]}"; do
    debs[$name]=$build/packages/${name}_${debversion}_${arch}.deb
  done
  check "three packages: $(cd "$build/packages" && echo *.deb)" test \
    "$(cd "$build/packages" && ls ./*.deb | sort)" = "$(printf './%s\n' "${deb_names[@]/%/_${debversion}_${arch}.deb}" | sort)" ||
    return

  local -A sections=([jichuan]=utils [jami]=utils [libgongjv-dev]=libdevel)
  local field depends summaries=()
  for name in "${deb_names[@]}"; do
    deb=${debs[$name]}
    echo "== dpkg-deb --info $name"
    dpkg-deb --info "$deb" | tee "$WORK/info"
    field() { dpkg-deb --field "$deb" "$1"; }
    check "$name: Package, Version $debversion, Architecture $arch, Source jichuan" test \
      "$(field Package)/$(field Version)/$(field Architecture)/$(field Source)" = "$name/$debversion/$arch/jichuan"
    check "$name: a maintainer" grep -qE '^ Maintainer: .+ <[^@ ]+@[^ ]+>$' "$WORK/info"
    check "$name: section ${sections[$name]}, priority optional" \
      test "$(field Section)/$(field Priority)" = "${sections[$name]}/optional"
    check "$name: an extended description" test "$(field Description | wc -l)" -gt 3
    # sed, not head: dpkg-deb cut off by a closed pipe leaves its folder in TMPDIR.
    summaries+=("$(field Description | sed -n 1p)")
    depends=$(field Depends)
    if [[ $name == libgongjv-dev ]]; then
      # A static library: nothing to run, so nothing it needs installed.
      check "$name: no Depends ($depends)" test -z "$depends"
    else
      # dpkg-shlibdeps: the C and C++ runtimes the binaries link, with versions.
      check "$name: Depends from dpkg-shlibdeps ($depends)" \
        grep -qE '(^|, )libc6 \(>= [^)]+\)(,|$)' <<<"$depends"
      check "$name: Depends names libstdc++6" grep -qE '(^|, )libstdc\+\+6 \(>= [^)]+\)(,|$)' <<<"$depends"
    fi
    if [[ $name == jichuan ]]; then
      check "jichuan: no Breaks, no Replaces" test -z "$(field Breaks)$(field Replaces)"
    else
      # Its files were jichuan's before the split (1.0.0-1).
      check "$name: Replaces and Breaks jichuan (<< 1.0.0-1~)" \
        test "$(field Replaces)/$(field Breaks)" = "jichuan (<< 1.0.0-1~)/jichuan (<< 1.0.0-1~)"
    fi
  done

  check "a summary of each package's own (${summaries[*]})" \
    test "$(printf '%s\n' "${summaries[@]}" | sort -u | wc -l)" -eq 3

  local -A wanted=(
    [jichuan]="/usr/bin/jichuan /usr/share/man/man1/jichuan.1.gz
      /usr/share/bash-completion/completions/jichuan /usr/share/zsh/vendor-completions/_jichuan
      /usr/share/fish/vendor_completions.d/jichuan.fish"
    [jami]="/usr/bin/jami /usr/share/man/man1/jami.1.gz
      /usr/share/bash-completion/completions/jami /usr/share/zsh/vendor-completions/_jami
      /usr/share/fish/vendor_completions.d/jami.fish"
    [libgongjv-dev]="$lib/libgongjv.a $(echo /usr/include/gongjv/{gongjv,jami,jami_io,console,terminal,textout}.h)
      $(echo "$lib"/cmake/gongjv/gongjv{Config,ConfigVersion,Targets}.cmake) $lib/pkgconfig/gongjv.pc
      /usr/share/doc/gongjv/html/index.html /usr/share/doc/gongjv/html/classgongjv_1_1jami.html")
  local p missing
  : >"$WORK/all-paths"
  for name in "${deb_names[@]}"; do
    echo "== dpkg-deb --contents $name"
    dpkg-deb --contents "${debs[$name]}" | tee "$WORK/contents"
    awk '{ print $6 }' "$WORK/contents" | sed 's|^\./|/|; s|/$||' >"$WORK/paths"
    awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$WORK/contents" >>"$WORK/all-paths"
    missing=()
    for p in ${wanted[$name]} /usr/share/doc/"$name"/{README.md,LICENSE,copyright,changelog.gz,changelog.Debian.gz}; do
      grep -qxF "$p" "$WORK/paths" || missing+=("$p")
    done
    check "$name: its files and /usr/share/doc/$name (README, LICENSE, copyright, changelogs)" \
      test ${#missing[@]} -eq 0 || echo "  missing: ${missing[*]}"
    # What the others hold is not in this one.
    local other stray=()
    for other in "${deb_names[@]}"; do
      [[ $other == "$name" ]] && continue
      for p in ${wanted[$other]}; do grep -qxF "$p" "$WORK/paths" && stray+=("$p"); done
    done
    check "$name: none of the others' files" test ${#stray[@]} -eq 0 || echo "  stray: ${stray[*]}"
    check "$name: nothing outside /usr, no demo, no test program, no game named 'game'" \
      test -z "$(grep -vE '^(/usr(/.*)?|)$' "$WORK/paths"; grep -E 'demo|test|/bin/game$' "$WORK/paths")"
    check "$name: every entry owned by root:root" test -z "$(awk '$2 != "root/root"' "$WORK/contents")"
    check "$name: directories rwxr-xr-x, files rw-r--r-- or rwxr-xr-x" test -z "$(awk '
      ($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x")' \
      "$WORK/contents")"
  done
  check "no file in two packages" test -z "$(sort "$WORK/all-paths" | uniq -d)" ||
    sort "$WORK/all-paths" | uniq -d | sed 's/^/  in two: /'

  echo "== lintian"
  # Every tag is shown; errors and warnings fail. Its temporary files (it leaves some of its
  # indexes behind) go to a folder of this script's, removed with it.
  mkdir -p "$WORK/lintian-tmp"
  TMPDIR=$WORK/lintian-tmp lintian --fail-on error,warning --display-info --tag-display-limit 0 \
    "${debs[@]}" </dev/null | tee "$WORK/lintian"
  check "lintian: no errors, no warnings (${deb_names[*]})" test "${PIPESTATUS[0]}" -eq 0

  dpkg_checks "$debversion"

  echo "== the documents shipped in each package"
  local docs
  for name in "${deb_names[@]}"; do
    docs=$WORK/docs-$name
    rm -rf "$docs" && dpkg-deb -x "${debs[$name]}" "$docs"
    check "$name: every link of /usr/share/doc/$name/README.md and its docs/ resolves in the package" \
      "$SRC/scripts/check-links.sh" "$docs/usr/share/doc/$name"
    check "$name: its README is the project's (links to the manual pages and changelog shipped beside it)" \
      cmp -s <(shipped_readme debian) "$docs/usr/share/doc/$name/README.md"
  done
  desktop_checks "$WORK/docs-jichuan"

  echo "== the unpacked package"
  local root=$WORK/deb
  for name in "${deb_names[@]}"; do dpkg-deb -x "${debs[$name]}" "$root"; done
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
  check "the Debian changelog's latest entry: $debversion" \
    test "$(gzip -dc "$root/usr/share/doc/jichuan/changelog.Debian.gz" | head -n 1 | sed 's/.*(\(.*\)).*/\1/')" = "$debversion"
  check "the project's changelog as changelog.gz" \
    cmp -s <(gzip -dc "$root/usr/share/doc/jichuan/changelog.gz") "$SRC/CHANGELOG.md"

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
  (cd "$WORK/zip" && find . -type f | LC_ALL=C sort) | tee "$WORK/zip.list"
  check "exactly bin/jichuan.exe, bin/jami.exe and the documents ($(shipped_docs | tr '\n' ' ')) under $name/" \
    test "$(cat "$WORK/zip.list")" = "$({ shipped_docs; printf '%s\n' bin/jami.exe bin/jichuan.exe; } |
      LC_ALL=C sort | sed "s|^|./$name/|")"
  local top=$WORK/zip/$name exe dlls foreign
  for exe in jichuan jami; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$top/bin/$exe.exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
    # Windows' own DLLs only: no runtime of the compiler beside the program.
    foreign=$(tr ' ' '\n' <<<"$dlls" | grep -viE '^(|kernel32|user32|advapi32|gdi32|shell32|ole32|ws2_32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$')
    check "$exe.exe imports system DLLs only ($dlls)" \
      test -n "$(grep -i 'kernel32\.dll' <<<"$dlls")" -a -z "$foreign"
  done
  check "README.md is the project's (links to the manual pages shipped beside it)" \
    cmp -s <(shipped_readme) "$top/README.md"
  check "LICENSE is the project's" cmp -s "$top/LICENSE" "$SRC/LICENSE"
  check "every link of the zip's README.md and docs/ resolves in the zip" "$SRC/scripts/check-links.sh" "$top"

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
      $(shipped_docs) Uninstall.exe; do
      [[ -f "$dir/$p" ]] || missing+=("$p")
    done
    check "the game, jami.exe, the library, its headers, CMake and pkg-config files, documents, uninstaller" \
      test ${#missing[@]} -eq 0 || echo "  missing: ${missing[*]}"
    check "every link of the installed README.md and docs/ resolves in C:\\jichuan" \
      "$SRC/scripts/check-links.sh" "$dir"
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
  check "$name.zip holds the shipped pages, their manifests, icons and service worker, and the documents" \
    test "$listing" = "$(for file in $(shipped_docs) $pages icon-192.png icon-512.png \
      jami.webmanifest jichuan.webmanifest service-worker.js; do echo "$name/$file"; done | LC_ALL=C sort)"
  rm -rf "$WORK/web" && mkdir -p "$WORK/web" && python3 -m zipfile -e "$zip" "$WORK/web"
  check "every link of the zip's README.md and docs/ resolves in the zip" \
    "$SRC/scripts/check-links.sh" "$WORK/web/$name"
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
