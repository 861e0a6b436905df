#!/bin/sh
# The jami tool's outputs: long names, links, /dev/stdout and descriptor paths, a FIFO, links in
# sticky folders, ACLs and extended attributes, and under wine the Windows device names.
#   sh jami_outputs_test.sh [EMULATOR [OPTIONS...]] PATH/TO/jami (see jami_cli_lib.sh)
# shellcheck source=cli/tests/jami_cli_lib.sh
. "$(dirname "$0")/jami_cli_lib.sh"
fixtures

# ---- outputs: long names, links, descriptor paths ---------------------------
if [ -z "$WINE" ]; then
  long=$(printf '长%.0s' $(seq 84))  # 252 bytes in UTF-8
  j encrypt all.bin "$long" 2> err; st=$?; expect 0 "a 252-byte output name"
  cmp -s all.enc "$long" || fail "252-byte name: wrong content"
  rm -f "$long"
  name255=$(printf 'n%.0s' $(seq 255))
  j encrypt all.bin "$name255" 2> err; st=$?; expect 0 "a 255-byte output name"
  cmp -s all.enc "$name255" || fail "255-byte name: wrong content"
  rm -f "$name255"

  mkdir links
  echo old > links/target
  ln -s target links/live
  ln -s made2 links/dangling2
  ln -s loopb links/loopa; ln -s loopa links/loopb
  for l in live dangling2; do
    j encrypt all.bin links/$l 2> err; st=$?; expect 0 "encrypt to a $l link"
    [ -L links/$l ] || fail "the $l link was replaced"
  done
  cmp -s all.enc links/target || fail "live link: target not written"
  cmp -s all.enc links/made2 || fail "dangling link: target not created"
  j encrypt all.bin links/loopa 2> err; st=$?; expect 1 "encrypt to a looping link"
  has_msg err NO_OUTPUT links/loopa || fail "looping link: stderr was: $(cat err)"
  [ "$(ls -A links | wc -l | tr -d ' ')" -eq 6 ] || fail "links: stray files: $(ls -A links)"

  # /dev/stdout under >> is an append, and the file stays where it was.
  echo head > log
  j decrypt all.enc /dev/stdout >> log; st=$?; expect 0 "decrypt to /dev/stdout >> log"
  { echo head; cat all.bin; } | cmp -s - log || fail "decrypt >> /dev/stdout did not append"
  j decrypt all.enc - >> log; st=$?; expect 0 "decrypt to - >> log"
  { echo head; cat all.bin all.bin; } | cmp -s - log || fail "decrypt >> - did not append"
  j decrypt bad.enc /dev/stdout >> log 2> err; st=$?; expect 1 "tampered to /dev/stdout"
  { echo head; cat all.bin all.bin; } | cmp -s - log || fail "a refused decryption wrote to /dev/stdout"

  # A FIFO as the output is opened only for a text that deciphered: with no reader, a damaged
  # input is refused at once instead of waiting for one.
  mkfifo fifo
  if command -v timeout > /dev/null 2>&1; then
    timeout 10 $EMU "$BIN" decrypt bad.enc fifo 2> err; st=$?; expect 1 "tampered into a FIFO with no reader"
    has_msg err TAMPERED || fail "tampered into a FIFO: stderr was: $(cat err)"
  fi
  { $EMU "$BIN" decrypt all.enc fifo & } 2> /dev/null
  cat fifo > fifo.out; wait $!; st=$?; expect 0 "decrypt into a FIFO"
  cmp -s all.bin fifo.out || fail "decrypt into a FIFO: wrong content"
  [ -p fifo ] || fail "the FIFO was replaced"
  rm -f fifo fifo.out
fi

# ---- links in a sticky world-writable folder ------------------------------------------------
# Another user plants links in a folder such as /tmp; the kernel refuses to follow them
# (fs.protected_symlinks=1), and jami must be refused exactly as cp is.
protected_links() {
  mkdir victim pub
  chmod 755 victim "$WORK"
  chmod 1777 pub
  echo secret > victim/config
  as_nobody ln -s "$WORK/victim/config" pub/out
  as_nobody ln -s "$WORK/victim/made" pub/dangling
  ln -s "$WORK/victim/config" pub/mine  # the follower's own link is followed
  if cp all.bin pub/out 2> /dev/null; then
    fail "protected links: cp followed another user's link (fs.protected_symlinks not in force?)"
    echo secret > victim/config
  fi
  for l in out dangling; do
    j encrypt all.bin pub/$l 2> err; st=$?; expect 1 "encrypt through another user's $l link"
    has_msg err NO_OUTPUT pub/$l || fail "another user's $l link: stderr was: $(cat err)"
    j decrypt all.enc pub/$l 2> err; st=$?; expect 1 "decrypt through another user's $l link"
    [ -L pub/$l ] || fail "another user's $l link was replaced"
  done
  [ "$(cat victim/config)" = secret ] || fail "protected links: the link's target was written"
  [ -e victim/made ] && fail "protected links: a dangling link's target was created"
  j encrypt all.bin pub/mine 2> err; st=$?; expect 0 "encrypt through one's own link in a sticky folder"
  cmp -s all.enc victim/config || fail "one's own link: target not written"
  [ "$(ls -A pub | tr '\n' ' ')" = "dangling mine out " ] || fail "sticky folder: left behind: $(ls -A pub)"
  echo secret > victim/config
  # Without the protection the kernel follows the links, and so does jami.
  sysctl -qw fs.protected_symlinks=0
  j encrypt all.bin pub/out 2> err; st=$?; expect 0 "encrypt through another user's link, unprotected"
  cmp -s all.enc victim/config || fail "unprotected link: target not written"
  j encrypt all.bin pub/dangling 2> err; st=$?; expect 0 "encrypt through a dangling link, unprotected"
  cmp -s all.enc victim/made || fail "unprotected dangling link: target not created"
  [ -L pub/out ] && [ -L pub/dangling ] || fail "unprotected links were replaced"
  sysctl -qw fs.protected_symlinks=1
  rm -rf victim pub
}

if [ -z "$EMU" ] && [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1 \
  && command -v sysctl > /dev/null 2>&1 && SYMLINKS_WAS=$(sysctl -n fs.protected_symlinks 2> /dev/null) \
  && sysctl -qw fs.protected_symlinks=1 2> /dev/null; then
  trap 'sysctl -qw fs.protected_symlinks=$SYMLINKS_WAS; rm -rf "$WORK"' EXIT
  protected_links
  sysctl -qw fs.protected_symlinks="$SYMLINKS_WAS"
  trap 'rm -rf "$WORK"' EXIT
else
  echo "skip: protected links (needs root, setpriv and a writable fs.protected_symlinks)"
fi

# A dangling link's target, made where the link leads while the output is written, goes again
# when the operation is refused.
if [ -z "$EMU" ]; then
  ln -s made3 dangling3
  j decrypt bad.enc dangling3 2> err; st=$?; expect 1 "a damaged file decrypted through a dangling link"
  [ -e made3 ] && fail "a refused decryption left the dangling link's target behind"
  [ -L dangling3 ] || fail "the dangling link was replaced"
  rm -f dangling3
fi

# ---- a 4,086-byte output path -------------------------------------------------------------------
# Valid wherever the output's own path is: the temporary is made beside it by the folder's
# descriptor, whatever its name's length.
if [ -z "$EMU" ]; then
  deep=long
  comp=$(printf 'd%.0s' $(seq 200))
  while [ ${#deep} -lt 3880 ]; do deep=$deep/$comp; done
  mkdir -p "$deep" || fail "long path: mkdir -p failed"
  pad=$(printf 'p%.0s' $(seq $((4086 - ${#deep} - 2 - 1))))
  deep=$deep/$pad
  mkdir "$deep" || fail "long path: mkdir failed"
  out=$deep/o
  [ ${#out} -eq 4086 ] || fail "long path fixture has ${#out} bytes"
  for kind in unnamed named; do
    if [ $kind = named ]; then
      [ -n "${JAMI_TEST_NO_UNNAMED:-}" ] && [ -f "$JAMI_TEST_NO_UNNAMED" ] || continue
      pre="env LD_PRELOAD=$JAMI_TEST_NO_UNNAMED"
    else
      pre=env
    fi
    rm -f "$out"
    $pre "$BIN" encrypt all.bin "$out" 2> err; st=$?; expect 0 "a 4,086-byte output path ($kind)"
    cmp -s all.enc "$out" || fail "4,086-byte path ($kind): wrong content: $(head -c 100 err)"
    $pre "$BIN" decrypt "$out" "$out" 2> err; st=$?; expect 0 "decrypt over a 4,086-byte path ($kind)"
    cmp -s all.bin "$out" || fail "4,086-byte path ($kind): wrong text: $(head -c 100 err)"
    [ "$(ls -A "$deep")" = o ] || fail "4,086-byte path ($kind): left behind: $(ls -A "$deep")"
  done
  rm -rf long
fi

# ---- descriptor paths: this process's own, never another's -------------------------------------
if [ -z "$EMU" ] && [ -d /proc/self/fd ]; then
  # By any spelling and through links: what decides is the folder the kernel opens.
  ln -s /dev/stdout out.lnk
  for d in /dev/fd/1 /proc/self/fd/1 /proc/thread-self/fd/1 /proc/self/../self/fd/1 \
    /proc/self/fd/../fd/1 /proc/thread-self/fd/./../fd/1 out.lnk; do
    [ -e $d ] || continue
    echo head > log
    j decrypt all.enc $d >> log 2> err; st=$?; expect 0 "decrypt to $d >> log"
    { echo head; cat all.bin; } | cmp -s - log || fail "decrypt to $d did not append: $(cat err)"
  done
  # A sleeping process holds a deleted file and a live one open.
  echo other > held
  (exec 3> gone 4>> held; rm gone; exec sleep 600) &
  holder=$!
  while [ "$(readlink /proc/$holder/fd/3 2> /dev/null)" != "$WORK/gone (deleted)" ] \
    || [ "$(readlink /proc/$holder/fd/4 2> /dev/null)" != "$WORK/held" ]; do
    kill -0 $holder 2> /dev/null || break
  done
  # Whatever the spelling, through a link, or relative to the descriptor folder: the kernel names
  # the folder it opened.
  ln -s /proc/$holder/fd/4 held.lnk
  ln -s "$(echo "$WORK" | sed 's|/[^/]*|../|g')proc/$holder/fd/4" held.rel  # ../../proc/PID/fd/4
  for p in /proc/$holder/fd/3 /proc/$holder/fd/4 /proc//$holder/./fd/4 /proc/$holder/task/$holder/fd/4 \
    /proc/../proc/$holder/fd/4 /proc/$holder/fd/../fd/4 /proc/$holder/task/$holder/fd/../../../fd/4 \
    held.lnk held.rel; do
    j encrypt all.bin $p 2> err; st=$?; expect 1 "encrypt to another process's descriptor $p"
    has_msg err NO_OUTPUT $p || fail "another process's descriptor $p: stderr was: $(cat err)"
  done
  (cd /proc/$holder/fd && j encrypt "$WORK/all.bin" 4 2> "$WORK/err"); st=$?
  expect 1 "encrypt to another process's descriptor by its number in its folder"
  has_msg err NO_OUTPUT 4 || fail "another process's descriptor by its number: stderr was: $(cat err)"
  rm -f held.lnk held.rel out.lnk
  [ "$(cat held)" = other ] || fail "another process's descriptor: its file was written"
  ls -A | grep -q deleted && fail "another process's descriptor: left behind: $(ls -A | grep deleted)"
  kill $holder; wait $holder 2> /dev/null
fi

# ---- ACLs and extended attributes -----------------------------------------------------------
# Carried to the new file before it replaces the old one; the group entry stays narrower than the
# mask. Where one cannot be carried (a file capability, which only a privileged process may
# set), the operation is refused and the old file stays.
if [ -z "$EMU" ] && command -v setfacl > /dev/null 2>&1 && command -v setfattr > /dev/null 2>&1; then
  mkdir meta
  echo old > meta/f
  chmod 640 meta/f
  if setfacl -m u:nobody:r,g::r,m::rw meta/f 2> /dev/null && setfattr -n user.note -v kept meta/f 2> /dev/null; then
    getfacl -cp meta/f > acl.before
    for op in encrypt decrypt; do
      if [ $op = encrypt ]; then want=all.enc; src=all.bin; else want=all.bin; src=all.enc; fi
      j $op $src meta/f 2> err; st=$?; expect 0 "$op over a file with an ACL"
      cmp -s $want meta/f || fail "$op over a file with an ACL: wrong content: $(cat err)"
      getfacl -cp meta/f > acl.after
      cmp -s acl.before acl.after || fail "$op changed the ACL: $(cat acl.before) -> $(cat acl.after)"
      [ "$(getfattr --only-values -n user.note meta/f 2> /dev/null)" = kept ] \
        || fail "$op dropped the extended attribute user.note"
    done
    ls -A meta | grep -qv '^f$' && fail "ACL: left behind: $(ls -A meta)"
  else
    echo "skip: ACLs (the file system here takes no ACLs or user attributes)"
  fi
  if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null 2>&1; then
    chmod 755 "$WORK"
    mkdir cap
    echo old > cap/f
    chown nobody cap cap/f
    # An empty set of file capabilities, revision 2.
    if setfattr -n security.capability -v 0x0000000200000000000000000000000000000000 cap/f 2> /dev/null; then
      as_nobody "$BIN" encrypt all.bin cap/f 2> err; st=$?; expect 1 "replacing a file whose capabilities cannot be carried"
      [ -s err ] || fail "uncarried capabilities: nothing said"
      [ "$(cat cap/f)" = old ] || fail "uncarried capabilities: the old file was replaced"
      getfattr -n security.capability cap/f > /dev/null 2>&1 || fail "uncarried capabilities: dropped"
      [ "$(ls -A cap)" = f ] || fail "uncarried capabilities: left behind: $(ls -A cap)"
    else
      echo "skip: file capabilities (cannot be set here)"
    fi
  fi
  rm -rf meta cap
else
  echo "skip: ACLs and extended attributes (no setfacl/setfattr, or under an emulator)"
fi

# ---- Windows: device names and a closed standard input ---------------------------------------
if [ -n "$WINE" ]; then
  for args in "encrypt - out" "decrypt - out" "check -" "armor"; do
    # shellcheck disable=SC2086
    j $args <&- > out.std 2> err; st=$?; expect 1 "'$args' with standard input closed"
    has_msg err NO_INPUT - || fail "'$args' with standard input closed: stderr was: $(cat err)"
  done
  # The reserved names stand for devices in every folder: written to, never made files.
  mkdir dev
  for o in NUL nul NUL.txt 'dev\NUL' dev/nul.jm 'nul:'; do
    j encrypt all.bin "$o" 2> err; st=$?; expect 0 "encrypt to the device $o"
    [ -s err ] && fail "encrypt to the device $o: stderr was: $(cat err)"
    j decrypt bad.enc "$o" 2> err; st=$?; expect 1 "a damaged file decrypted to the device $o"
    has_msg err TAMPERED || fail "damaged file to the device $o: stderr was: $(cat err)"
  done
  ls -A | grep -qi '^nul' && fail "a file named after a device was made: $(ls -A)"
  [ -z "$(ls -A dev)" ] || fail "a file named after a device was made: $(ls -A dev)"
  rmdir dev
  # CON is the console: the text appears on the terminal that script(1) gives the program.
  if command -v script > /dev/null 2>&1; then
    j encrypt plain.txt plain.enc
    script -qec "LC_ALL=zh_CN.UTF-8 '$EMU' '$BIN' decrypt plain.enc CON" /dev/null < /dev/null > con.out 2>&1
    st=$?; expect 0 "decrypt to CON"
    grep -q 'just some text' con.out || fail "decrypt to CON: the console showed: $(cat con.out)"
    [ -e CON ] && fail "a file named CON was made"
  else
    echo "skip: CON (no script(1) to give the program a terminal)"
  fi
fi

finish
