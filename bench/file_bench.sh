#!/usr/bin/env bash
# Wall time and peak memory of jami::encryptFile / jami::decryptFile on a large
# file, against `cp` of the same file in the same run; then the jami tool's file and
# '-' forms (decrypt to standard output, check and decrypt from a pipe, encrypt from a pipe).
#
#   bench/file_bench.sh BUILD_DIR [SIZE_MIB] [WORK_DIR] [ROUNDS]
# BUILD_DIR holds bench/jami_file_driver (target jami_file_driver); SIZE_MIB defaults to 256,
# ROUNDS to 5. The ratios use the best run of each; the spread shows best, median and worst.
# Outputs are removed before each round, so their dirty pages never reach the disk.
#
# Last, encryption in its fixed window at the sizes in ENC_SIZES_MIB (default "256 4096"), one
# run each: peak memory and time against cp + fdatasync and openssl enc -aes-128-ctr + fdatasync
# (the Debian package openssl; left out where it is not installed) on the same file, and at sizes
# that fit in memory against enciphering it all in memory (the way encryption worked before); and
# how much of the file the passes sent toward the disk (the pages they made dirty: 1x when only the
# envelope was written back, more when the system wrote earlier passes back too). A size is
# skipped when the work folder lacks the room (df). The tool's forms there against its own
# `encrypt F O`: `encrypt F -`, `cat F | encrypt - O` (target <= 1.3 each) and `armor` (<= 1.5);
# encryption against `dd conv=fdatasync` (<= 1.2). Beside them the floors the forms cannot go
# under: encryption with nothing written (to /dev/null) against dd, encrypt F OUT followed by the
# consumer alone (cat over a pipe of the envelope), the pipe alone before decrypt F.jm OUT, and
# armour's consumer alone over as many bytes (tail -c 1) beside the pipe in alone.
# Each section prints the load average. BEST_OF=N takes the least time of N runs for each form
# (the largest peak): a busy machine slows runs, so the least is the one the others least disturbed.
#
# Then, at the sizes in MEMORY_SIZES_MIB (default "2048 4096"; empty skips), every form of the tool
# with --memory=64M on a sparse input (zeros): peak memory (target < 64 MiB each). Last, a 1 GiB
# sparse text encrypted under `ulimit -v 393216` and in a memory cgroup of 256 MiB (systemd-run
# --scope -p MemoryMax=256M where it works, else a cgroup folder of the bench's own, version 2 or
# version 1; said so where neither can be made): finished or killed, and peak memory.
set -euo pipefail

BUILD=${1:?usage: bench/file_bench.sh BUILD_DIR [SIZE_MIB] [WORK_DIR] [ROUNDS]}
MIB=${2:-256}
WORK=${3:-$(mktemp -d /tmp/jami_file_bench.XXXXXX)}
ROUNDS=${4:-5}
DRIVER="$BUILD/bench/jami_file_driver"
[[ -x $DRIVER ]] || { echo "missing $DRIVER (build target jami_file_driver)" >&2; exit 1; }
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

head -c $((MIB * 1048576)) /dev/urandom > "$WORK/plain"
SIZE=$(stat -c %s "$WORK/plain")
# On the disk (its own write-back would otherwise fall on whichever contender runs then), and in
# the page cache for every contender.
sync "$WORK/plain"
cat "$WORK/plain" > /dev/null

# measure NAME CMD... : prints elapsed seconds, peak RSS (KiB) and file-system outputs (512-byte
# blocks) of one run; with BEST_OF=N (default 1), the least time of N runs and the largest peak (a
# loaded machine slows some runs, never speeds one up). A command that changes its input (in place)
# is measured with BEST_OF=1.
BEST_OF=${BEST_OF:-1}
measure() {
  local name=$1; shift
  local i t0 t1 best="" peak=0 out=0 m o
  for ((i = 0; i < BEST_OF; i++)); do
    t0=$EPOCHREALTIME
    /usr/bin/time -f '%M %O' -o "$WORK/time.$name" "$@" >/dev/null
    t1=$EPOCHREALTIME
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best != "" && best < t) t = best; printf "%.4f", t }')
    read -r m o < <(tail -n 1 "$WORK/time.$name")
    ((m > peak)) && peak=$m
    out=$o
  done
  echo "$name $best $peak $out"
}

results=()
for ((round = 1; round <= ROUNDS; round++)); do
  rm -f "$WORK/copy" "$WORK/enc" "$WORK/back"
  results+=("$(measure cp cp "$WORK/plain" "$WORK/copy")")
  rm -f "$WORK/copy"
  # The library flushes an output to the disk before it replaces the old file; cp does not.
  results+=("$(measure cp+sync sh -c 'cp "$1" "$2" && sync -d "$2"' sh "$WORK/plain" "$WORK/copy")")
  results+=("$(measure encrypt "$DRIVER" encrypt "$WORK/plain" "$WORK/enc")")
  results+=("$(measure decrypt "$DRIVER" decrypt "$WORK/enc" "$WORK/back")")
done
cmp -s "$WORK/plain" "$WORK/back" || { echo "round trip differs" >&2; exit 1; }

printf '%s\n' "${results[@]}" | sort -k1,1 -k2,2g | awk -v size="$SIZE" -v rounds="$ROUNDS" '
  { t[$1, ++n[$1]] = $2; if ($3 > rss[$1]) rss[$1] = $3 }
  END {
    printf "file: %.0f MiB, %d runs each (best / median / worst)\n", size / 1048576, rounds
    split("cp cp+sync encrypt decrypt", names, " ")
    for (i = 1; i <= 4; i++) {
      k = names[i]; best[k] = t[k, 1]
      printf "  %-8s wall %.3f / %.3f / %.3f s  peak RSS %.1f MiB\n",
             k, t[k, 1], t[k, int((n[k] + 1) / 2)], t[k, n[k]], rss[k] / 1024
    }
    for (i = 3; i <= 4; i++) {
      k = names[i]
      printf "%s: %.2fx the time of cp + fdatasync (best of each; target <= 1.5), median %.2fx; %.2fx plain cp; peak memory %.2fx the file size (target <= 2.1)\n",
             k, best[k] / best["cp+sync"], t[k, int((n[k] + 1) / 2)] / t["cp+sync", int((n["cp+sync"] + 1) / 2)],
             best[k] / best["cp"], rss[k] * 1024 / size
    }
  }'

# ---- the jami tool with '-' operands (one run each) ----------------------------------------------
# Peak memory and time of the tool's stream forms against its file forms and cp, on the same file.
JAMI="$BUILD/cli/jami"
if [[ -x $JAMI ]]; then
  "$JAMI" encrypt "$WORK/plain" "$WORK/F.jm"
  cat "$WORK/F.jm" > /dev/null
  tool=()
  echo "load before the tool's forms: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo ?)"
  rm -f "$WORK/copy" "$WORK/out"
  tool+=("$(measure cp cp "$WORK/F.jm" "$WORK/copy")")
  rm -f "$WORK/copy"
  # The tool flushes a file it replaces to the disk before the rename; cp does not.
  tool+=("$(measure cp_fdatasync sh -c 'cp "$1" "$2" && sync -d "$2"' sh "$WORK/F.jm" "$WORK/copy")")
  rm -f "$WORK/out"
  tool+=("$(measure decrypt_file "$JAMI" decrypt "$WORK/F.jm" "$WORK/out")")
  tool+=("$(measure check_file "$JAMI" check "$WORK/F.jm")")
  tool+=("$(measure decrypt_stdout "$JAMI" decrypt "$WORK/F.jm" -)")
  tool+=("$(measure check_stdin_file sh -c '"$1" check - < "$2"' sh "$JAMI" "$WORK/F.jm")")
  rm -f "$WORK/out"
  tool+=("$(measure decrypt_pipe sh -c 'cat "$2" | "$1" decrypt - "$3"' sh "$JAMI" "$WORK/F.jm" "$WORK/out")")
  # The pipe alone: decryption deciphers from the envelope's end, so it starts once all of it came.
  tool+=("$(measure pipe_alone sh -c 'cat "$1" | cat > /dev/null' sh "$WORK/F.jm")")
  cmp -s "$WORK/plain" "$WORK/out" || { echo "decrypt - OUT differs" >&2; exit 1; }
  rm -f "$WORK/out"
  tool+=("$(measure encrypt_pipe sh -c 'cat "$2" | "$1" encrypt - "$3"' sh "$JAMI" "$WORK/plain" "$WORK/out")")
  cmp -s "$WORK/F.jm" "$WORK/out" || { echo "encrypt - OUT differs" >&2; exit 1; }
  rm -f "$WORK/out"
  tool+=("$(measure encrypt_stdin_file sh -c '"$1" encrypt - "$3" < "$2"' sh "$JAMI" "$WORK/plain" "$WORK/out")")
  rm -f "$WORK/out"
  # Decryption in place: a writable file in a folder that takes no new file, written by another
  # user (root is not stopped by the folder's mode).
  if [[ $(id -u) -eq 0 ]] && command -v setpriv > /dev/null; then
    chmod 755 "$WORK"; mkdir "$WORK/ro"; cp "$WORK/F.jm" "$WORK/ro/d"; chmod 666 "$WORK/ro/d"; chmod 555 "$WORK/ro"
    tool+=("$(BEST_OF=1 measure decrypt_in_place setpriv --reuid=nobody --regid=nogroup --clear-groups "$JAMI" decrypt "$WORK/ro/d" "$WORK/ro/d")")
    chmod 755 "$WORK/ro"
    cmp -s "$WORK/plain" "$WORK/ro/d" || { echo "decrypt in place differs" >&2; exit 1; }
    rm -rf "$WORK/ro"
  fi
  printf '%s\n' "${tool[@]}" | awk -v size="$SIZE" -v best_of="$BEST_OF" '
    { t[$1] = $2; rss[$1] = $3 / 1024; order[++n] = $1 }
    END {
      printf "jami tool on %.0f MiB (the best of %d runs each):\n", size / 1048576, best_of
      for (i = 1; i <= n; i++)
        printf "  %-16s wall %.3f s  peak RSS %7.1f MiB\n", order[i], t[order[i]], rss[order[i]]
      mib = size / 1048576
      printf "decrypt F.jm OUT: %.2fx the time of cp, %.2fx that of cp + fdatasync\n",
             t["decrypt_file"] / t["cp"], t["decrypt_file"] / t["cp_fdatasync"]
      printf "decrypt F.jm - > /dev/null: %.2fx the time of decrypt F.jm OUT (target <= 1.2), %.2fx that of check F.jm, peak %.1f MiB (target < 32)\n",
             t["decrypt_stdout"] / t["decrypt_file"], t["decrypt_stdout"] / t["check_file"], rss["decrypt_stdout"]
      printf "cat F.jm | decrypt - OUT: peak %.1f MiB = %.2fx the data, %.2fx the time of decrypt F.jm OUT (target <= 1.3); the pipe alone (cat | cat > /dev/null) and then decrypt F.jm OUT: %.2fx\n",
             rss["decrypt_pipe"], rss["decrypt_pipe"] / mib, t["decrypt_pipe"] / t["decrypt_file"],
             (t["pipe_alone"] + t["decrypt_file"]) / t["decrypt_file"]
      if ("decrypt_in_place" in t)
        printf "decrypt D D in place: peak %.1f MiB = %.2fx the data, %.2fx the time of decrypt F.jm OUT (target <= 1.3)\n",
               rss["decrypt_in_place"], rss["decrypt_in_place"] / mib, t["decrypt_in_place"] / t["decrypt_file"]
      printf "cat F | encrypt - OUT: peak %.1f MiB = %.2fx the data\n",
             rss["encrypt_pipe"], rss["encrypt_pipe"] / mib
      printf "encrypt - OUT < F: peak %.1f MiB = %.2fx the data\n",
             rss["encrypt_stdin_file"], rss["encrypt_stdin_file"] / mib
    }'
else
  echo "skip: the jami tool ($JAMI) is not built"
fi

# ---- encryption in a fixed window (one run each) ---------------------------------------------
# openssl and the tool's pipe and standard-output forms are left out where they are not installed
# or built.
have_openssl=$(command -v openssl || true)
for mib in ${ENC_SIZES_MIB:-256 4096}; do
  bytes=$((mib * 1048576))
  # The text, one output at a time (the tool's '-' output also spools in TMPDIR) and a margin.
  need_kib=$(((3 * mib + 64) * 1024))
  avail_kib=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
  if [[ $avail_kib -lt $need_kib ]]; then
    echo "encryption at $mib MiB skipped: $((avail_kib / 1024)) MiB free in $WORK, $((need_kib / 1024)) MiB needed"
    continue
  fi
  rm -f "$WORK"/*.jm "$WORK/out" "$WORK/copy" "$WORK/back" "$WORK/enc"
  head -c "$bytes" /dev/urandom > "$WORK/big"
  sync "$WORK/big"
  cat "$WORK/big" > /dev/null
  enc=()
  load_start=$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || true)  # other work skews the ratios
  enc+=("$(measure cp_fdatasync sh -c 'cp "$1" "$2" && sync -d "$2"' sh "$WORK/big" "$WORK/copy")")
  rm -f "$WORK/copy"
  enc+=("$(measure dd_fdatasync dd if="$WORK/big" of="$WORK/copy" bs=4M conv=fdatasync status=none)")
  rm -f "$WORK/copy"
  if [[ -n $have_openssl ]]; then
    enc+=("$(measure openssl_ctr_fdatasync sh -c 'openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 -in "$1" -out "$2" && sync -d "$2"' sh "$WORK/big" "$WORK/copy")")
    rm -f "$WORK/copy"
  fi
  enc+=("$(measure encrypt "$DRIVER" encrypt "$WORK/big" "$WORK/big.jm")")
  # The same work with nothing written (a device output takes the envelope once it is made).
  enc+=("$(measure encrypt_to_null "$DRIVER" encrypt "$WORK/big" /dev/null)")
  if [[ $mib -le 1024 ]]; then
    enc+=("$(measure encrypt_in_memory "$DRIVER" encrypt-in-memory "$WORK/big" "$WORK/mem.jm")")
    cmp -s "$WORK/big.jm" "$WORK/mem.jm" || { echo "windowed and in-memory envelopes differ at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/mem.jm"
  fi
  if [[ -x $JAMI ]]; then
    rm -f "$WORK/out"
    enc+=("$(measure tool_file_to_file "$JAMI" encrypt "$WORK/big" "$WORK/out")")
    cmp -s "$WORK/big.jm" "$WORK/out" || { echo "encrypt F OUT differs at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/out"
    enc+=("$(measure tool_pipe_to_file sh -c 'cat "$2" | "$1" encrypt - "$3"' sh "$JAMI" "$WORK/big" "$WORK/out")")
    cmp -s "$WORK/big.jm" "$WORK/out" || { echo "cat | encrypt - OUT differs at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/out"
    # Timed with a consumer that only reads (cat), checked with cmp apart: cmp's own time would
    # be most of the form's.
    enc+=("$(measure tool_file_to_stdout sh -c '"$1" encrypt "$2" - | cat > /dev/null' sh "$JAMI" "$WORK/big")")
    "$JAMI" encrypt "$WORK/big" - | cmp -s - "$WORK/big.jm" || { echo "encrypt F - differs at $mib MiB" >&2; exit 1; }
    # What the consumer alone takes over a pipe of the envelope: the envelope goes out only once made.
    enc+=("$(measure consumer_alone sh -c 'cat "$1" | cat > /dev/null' sh "$WORK/big.jm")")
    enc+=("$(measure tool_armor sh -c 'cat "$2" | "$1" armor | tail -c 1 > /dev/null' sh "$JAMI" "$WORK/big")")
    # The armour's consumer alone over as many bytes (tail reads a pipe 8 KiB at a time): only the
    # fifth round can run beside it, the pipe in and four rounds come before it.
    enc+=("$(measure armour_consumer_alone sh -c 'cat "$1" "$1" | tail -c 1 > /dev/null' sh "$WORK/big")")
  fi
  enc+=("$(measure decrypt "$DRIVER" decrypt "$WORK/big.jm" "$WORK/back")")
  cmp -s "$WORK/big" "$WORK/back" || { echo "round trip differs at $mib MiB" >&2; exit 1; }
  rm -f "$WORK/back" "$WORK/big.jm" "$WORK/big"
  echo "load average at the start: ${load_start:-?}, at the end: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo ?)"
  printf '%s\n' "${enc[@]}" | awk -v mib="$mib" -v best_of="$BEST_OF" '
    { t[$1] = $2; rss[$1] = $3 / 1024; out[$1] = $4 * 512 / (mib * 1048576); order[++n] = $1 }
    END {
      printf "encryption in a window, %d MiB (the best of %d runs each):\n", mib, best_of
      for (i = 1; i <= n; i++)
        printf "  %-22s wall %8.3f s  peak RSS %7.1f MiB\n", order[i], t[order[i]], rss[order[i]]
      printf "encrypt: peak %.1f MiB, written %.2fx the file; %.2fx the time of dd conv=fdatasync (target <= 1.2), %.2fx that of cp + fdatasync",
             rss["encrypt"], out["encrypt"], t["encrypt"] / t["dd_fdatasync"], t["encrypt"] / t["cp_fdatasync"]
      if ("openssl_ctr_fdatasync" in t)
        printf ", %.2fx that of openssl enc -aes-128-ctr + fdatasync (target <= 1.0; peak %.1f MiB)",
               t["encrypt"] / t["openssl_ctr_fdatasync"], rss["openssl_ctr_fdatasync"]
      printf "\n"
      printf "encrypt: the work with nothing written (encrypt F /dev/null) %.2fx the time of dd conv=fdatasync, the write alone\n",
             t["encrypt_to_null"] / t["dd_fdatasync"]
      if ("encrypt_in_memory" in t)
        printf "encrypt: %.2fx the time of enciphering in memory (target <= 1.2), which peaks at %.1f MiB\n",
               t["encrypt"] / t["encrypt_in_memory"], rss["encrypt_in_memory"]
      if ("tool_file_to_file" in t) {
        f = t["tool_file_to_file"]
        printf "tool: encrypt F OUT %.2fx the time of dd conv=fdatasync; against it: encrypt F - | cat %.2fx, cat F | encrypt - OUT %.2fx (target <= 1.3 each), cat F | armor %.2fx (target <= 1.5)\n",
               f / t["dd_fdatasync"], t["tool_file_to_stdout"] / f, t["tool_pipe_to_file"] / f, t["tool_armor"] / f
        printf "tool: encrypt F OUT with the consumer alone after it (cat F.jm | cat) %.2fx encrypt F OUT, the least for encrypt F - | cat\n",
               (f + t["consumer_alone"]) / f
        printf "tool: the armour consumer alone (cat F F | tail -c 1) %.2fx encrypt F OUT, the pipe in alone (cat F.jm | cat) %.2fx: cat F | armor takes at least their sum and four rounds\n",
               t["armour_consumer_alone"] / f, t["consumer_alone"] / f
        printf "tool: peak encrypt F OUT %.1f MiB, cat | encrypt - OUT %.1f MiB, encrypt F - %.1f MiB, cat | armor %.1f MiB\n",
               rss["tool_file_to_file"], rss["tool_pipe_to_file"], rss["tool_file_to_stdout"], rss["tool_armor"]
      }
    }'
done

# ---- every form with --memory=64M on a sparse input (one run each) --------------------------------
if [[ -x $JAMI ]]; then
  for mib in ${MEMORY_SIZES_MIB-2048 4096}; do
    # The envelope, one output at a time and a margin (the input is sparse).
    need_kib=$(((2 * mib + 64) * 1024))
    avail_kib=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
    if [[ $avail_kib -lt $need_kib ]]; then
      echo "--memory=64M at $mib MiB skipped: $((avail_kib / 1024)) MiB free in $WORK, $((need_kib / 1024)) MiB needed"
      continue
    fi
    rm -f "$WORK"/*.jm "$WORK/out" "$WORK/big" "$WORK/back"
    truncate -s "${mib}M" "$WORK/big"
    M=--memory=64M
    mem=()
    load_start=$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || true)
    mem+=("$(measure encrypt_F_O "$JAMI" $M encrypt "$WORK/big" "$WORK/big.jm")")
    mem+=("$(measure encrypt_F_stdout sh -c '"$1" "$2" encrypt "$3" - | cmp -s - "$4"' sh "$JAMI" $M "$WORK/big" "$WORK/big.jm")")
    mem+=("$(measure encrypt_pipe_O sh -c 'cat "$3" | "$1" "$2" encrypt - "$4"' sh "$JAMI" $M "$WORK/big" "$WORK/out")")
    cmp -s "$WORK/big.jm" "$WORK/out" || { echo "cat | encrypt - OUT differs at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/out"
    mem+=("$(measure armor sh -c 'cat "$3" | "$1" "$2" armor | tail -c 1 > /dev/null' sh "$JAMI" $M "$WORK/big")")
    mem+=("$(measure check "$JAMI" $M check "$WORK/big.jm")")
    mem+=("$(measure decrypt_F_O "$JAMI" $M decrypt "$WORK/big.jm" "$WORK/back")")
    cmp -s "$WORK/big" "$WORK/back" || { echo "decrypt F OUT differs at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/back"
    mem+=("$(measure decrypt_F_stdout sh -c '"$1" "$2" decrypt "$3" - | cmp -s - "$4"' sh "$JAMI" $M "$WORK/big.jm" "$WORK/big")")
    mem+=("$(measure decrypt_pipe_O sh -c 'cat "$3" | "$1" "$2" decrypt - "$4"' sh "$JAMI" $M "$WORK/big.jm" "$WORK/back")")
    cmp -s "$WORK/big" "$WORK/back" || { echo "cat | decrypt - OUT differs at $mib MiB" >&2; exit 1; }
    rm -f "$WORK/back"
    mem+=("$(measure unarmor sh -c 'cat "$3" | "$1" "$2" armor | "$1" "$2" unarmor | tail -c 1 > /dev/null' sh "$JAMI" $M "$WORK/big")")
    if [[ $(id -u) -eq 0 ]] && command -v setpriv > /dev/null; then
      chmod 755 "$WORK"; mkdir "$WORK/ro"; mv "$WORK/big.jm" "$WORK/ro/d"; chmod 666 "$WORK/ro/d"; chmod 555 "$WORK/ro"
      mem+=("$(BEST_OF=1 measure decrypt_in_place setpriv --reuid=nobody --regid=nogroup --clear-groups "$JAMI" $M decrypt "$WORK/ro/d" "$WORK/ro/d")")
      chmod 755 "$WORK/ro"
      cmp -s "$WORK/big" "$WORK/ro/d" || { echo "decrypt in place differs at $mib MiB" >&2; exit 1; }
      rm -rf "$WORK/ro"
    fi
    rm -f "$WORK"/*.jm "$WORK/big"
    echo "load average at the start: ${load_start:-?}, at the end: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo ?)"
    printf '%s\n' "${mem[@]}" | awk -v mib="$mib" '
      { t[$1] = $2; rss[$1] = $3 / 1024; order[++n] = $1; if (rss[$1] > top) top = rss[$1] }
      END {
        printf "every form with --memory=64M, %d MiB sparse (one run each; unarmor: armor | unarmor):\n", mib
        for (i = 1; i <= n; i++)
          printf "  %-18s wall %8.3f s  peak RSS %6.1f MiB%s\n", order[i], t[order[i]], rss[order[i]],
                 rss[order[i]] < 64 ? "" : "  OVER 64 MiB"
        printf "--memory=64M at %d MiB: highest peak %.1f MiB (target < 64)\n", mib, top
      }'
  done
fi

# ---- 1 GiB under ulimit -v 393216 and under a 256 MiB memory cgroup --------------------------------
# run_in_cgroup CMD...: runs a command in a memory cgroup of 256 MiB; prints how it was made, or
# returns 2 when none can be made here.
run_in_cgroup() {
  if systemd-run --scope -q -p MemoryMax=256M true > /dev/null 2>&1; then
    echo "cgroup: systemd-run --scope -p MemoryMax=256M" >&2
    systemd-run --scope -q -p MemoryMax=256M "$@"
    return
  fi
  local cg
  if [[ -f /sys/fs/cgroup/cgroup.controllers ]] && cg=/sys/fs/cgroup/jami_bench.$$ && mkdir "$cg" 2> /dev/null; then
    echo 268435456 > "$cg/memory.max" || { rmdir "$cg"; return 2; }
    echo "cgroup: a folder of the bench's own ($cg, memory.max 256 MiB)" >&2
  elif cg=/sys/fs/cgroup/memory/jami_bench.$$ && mkdir "$cg" 2> /dev/null; then
    echo 268435456 > "$cg/memory.limit_in_bytes" || { rmdir "$cg"; return 2; }
    echo "cgroup: a folder of the bench's own ($cg, version 1, memory.limit_in_bytes 256 MiB)" >&2
  else
    return 2
  fi
  local st=0
  sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$cg" "$@" || st=$?
  rmdir "$cg" 2> /dev/null || true
  return $st
}
if [[ -x $JAMI && ${LIMITS:-1} != 0 ]]; then
  rm -f "$WORK"/*.jm "$WORK/big" "$WORK/out"
  truncate -s 1G "$WORK/big"
  echo "load: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo ?)"
  st=0
  (ulimit -v 393216 && exec /usr/bin/time -f '%M %e' -o "$WORK/time.ulimit" "$JAMI" encrypt "$WORK/big" "$WORK/big.jm") || st=$?
  if [[ $st -eq 0 ]]; then
    read -r m e < <(tail -n 1 "$WORK/time.ulimit")
    echo "1 GiB encrypted under ulimit -v 393216: finished in $e s, peak RSS $((m / 1024)) MiB"
  else
    echo "1 GiB encrypted under ulimit -v 393216: FAILED (status $st)"
  fi
  rm -f "$WORK/out"
  st=0
  run_in_cgroup /usr/bin/time -f '%M %e' -o "$WORK/time.cgroup" "$JAMI" encrypt "$WORK/big" "$WORK/out" || st=$?
  if [[ $st -eq 2 ]]; then
    echo "1 GiB in a 256 MiB cgroup: skipped, no memory cgroup can be made here"
  elif [[ $st -eq 0 ]]; then
    [[ ! -f $WORK/big.jm ]] || cmp -s "$WORK/big.jm" "$WORK/out" || { echo "encrypt in the cgroup differs" >&2; exit 1; }
    read -r m e < <(tail -n 1 "$WORK/time.cgroup")
    echo "1 GiB encrypted in a 256 MiB cgroup: finished in $e s, peak RSS $((m / 1024)) MiB"
  else
    echo "1 GiB encrypted in a 256 MiB cgroup: FAILED (status $st; 137 is killed)"
  fi
  rm -f "$WORK"/*.jm "$WORK/big" "$WORK/out"
fi
