#!/usr/bin/env python3
"""Guest instructions per byte of `jami encrypt` and `jami decrypt`, counted under qemu-user.

Where qemu's instruction-counting plugin is not at hand (Debian's qemu-user ships none), the
count comes from qemu's own logs: `-d in_asm` lists the instructions of every translated block,
`-d exec,nochain` logs every execution of a block. The cost per byte is the difference between
two text sizes divided by the difference in bytes, so start-up and the fixed costs drop out.
Each kernel path is counted (JAMI_KERNELS=portable for the portable one).

    bench/qemu_insn_count.py [--small N] [--large N] QEMU [QEMU OPTIONS...] PATH/TO/jami

for example: bench/qemu_insn_count.py qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/cli/jami
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^IN:")
INSN = re.compile(r"^0x([0-9a-f]+):\s")
TRACE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def count_instructions(log_path):
    """Guest instructions executed, from a log of in_asm and exec,nochain."""
    sizes = {}  # block start address -> instructions in it (the latest translation)
    start, n = None, 0
    executed = 0
    with open(log_path, "r", errors="replace") as log:
        for line in log:
            if line.startswith("Trace"):
                m = TRACE.match(line)
                if m:
                    executed += sizes.get(int(m.group(1), 16), 0)
                continue
            if BLOCK.match(line):
                start, n = None, 0
                continue
            m = INSN.match(line)
            if m:
                if start is None:
                    start = int(m.group(1), 16)
                n += 1
                sizes[start] = n
    return executed


def run_counted(cmd, env, work):
    log = os.path.join(work, "qemu.log")
    qemu, rest = cmd[0], cmd[1:]
    subprocess.run([qemu, "-d", "in_asm,exec,nochain", "-D", log] + rest, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    n = count_instructions(log)
    os.remove(log)
    return n


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--small", type=int, default=65536)
    ap.add_argument("--large", type=int, default=196608)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if len(args.command) < 2:
        ap.error("give the emulator, its options and the jami program")
    emulator, jami = args.command[:-1], args.command[-1]
    with tempfile.TemporaryDirectory() as work:
        texts = {}
        for size in (args.small, args.large):
            path = os.path.join(work, f"text{size}")
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            texts[size] = path
        for path_name in ("default", "portable"):
            env = dict(os.environ)
            if path_name == "portable":
                env["JAMI_KERNELS"] = "portable"
            shown = subprocess.run(emulator + [jami, "--version"], env=env, check=True,
                                   capture_output=True, text=True).stdout.split()[-1]
            counts = {}
            for op in ("encrypt", "decrypt"):
                for size, path in texts.items():
                    env_path = path + ".jm"
                    subprocess.run(emulator + [jami, "encrypt", path, env_path], env=env,
                                   check=True)
                    if op == "encrypt":
                        cmd = emulator + [jami, "encrypt", path, os.path.join(work, "out")]
                    else:
                        cmd = emulator + [jami, "decrypt", env_path, os.path.join(work, "out")]
                    counts[(op, size)] = run_counted(cmd, env, work)
                per_byte = (counts[(op, args.large)] - counts[(op, args.small)]) / (
                    args.large - args.small)
                print(f"{shown:10s} {op:8s} {per_byte:8.2f} instructions/byte "
                      f"({counts[(op, args.small)]} for {args.small} B, "
                      f"{counts[(op, args.large)]} for {args.large} B)")
                sys.stdout.flush()


if __name__ == "__main__":
    main()
