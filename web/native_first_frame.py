#!/usr/bin/env python3
"""Writes to standard output the bytes of the first frame the terminal build of
the game shows: the game runs in an 80 x 27 pseudo-terminal in a UTF-8 locale,
and its output is taken from the cursor-home before the frame to the end of the
status line, line ends as the game wrote them (the terminal's CR before each LF
dropped).

usage: native_first_frame.py PATH-TO-jichuan
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

STATUS = "坐标:(1,1)  ".encode()
HOME = b"\x1b[1;1H"


def main():
    game = sys.argv[1]
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")
        os.execve(game, [game], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 27, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    out = b""
    deadline = time.monotonic() + 20
    while STATUS not in out and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            break
        try:
            out += os.read(fd, 65536)
        except OSError:
            break
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    end = out.find(STATUS)
    if end < 0:
        sys.exit("native_first_frame: no first frame within 20 s")
    start = out.rfind(HOME, 0, end)
    if start < 0:
        sys.exit("native_first_frame: the frame has no cursor-home before it")
    sys.stdout.buffer.write(out[start:end + len(STATUS)].replace(b"\r\n", b"\n"))


main()
