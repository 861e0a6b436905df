#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own inside a tmux pane and
answers its DEC private mode requests (DECRQM, "CSI ? Ps $ p") from tmux's
record of the pane's modes, which tmux 3.3 does not answer itself. Every other
byte is relayed unchanged both ways, and the window size is passed on.

    mode_answering_pty.py SOCKET PANE PROGRAM [ARG...]

Exits with the program's status (128 + N when signal N ended it).
"""
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import tty
import fcntl

# The modes tmux reports through formats; others are answered "not recognised".
FORMATS = {
    25: "cursor_flag",
    1000: "mouse_standard_flag",
    1002: "mouse_button_flag",
    1003: "mouse_all_flag",
    1005: "mouse_utf8_flag",
    1006: "mouse_sgr_flag",
}
REQUEST = re.compile(rb"\x1b\[\?(\d+)\$p")


def answer(socket, pane, mode):
    if mode not in FORMATS:
        return b"\x1b[?%d;0$y" % mode
    flag = subprocess.run(["tmux", "-L", socket, "display", "-p", "-t", pane,
                           "#{%s}" % FORMATS[mode]],
                          capture_output=True, text=True, check=True).stdout.strip()
    return b"\x1b[?%d;%d$y" % (mode, 1 if flag == "1" else 2)


def main():
    socket, pane, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(argv[0], argv)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    pending = b""  # the end of the output, which may hold half a request
    status = 0
    try:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if 0 in ready:
                data = os.read(0, 4096)
                if data:
                    os.write(master, data)
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if not data:
                    break
                os.write(1, data)
                pending += data
                for match in REQUEST.finditer(pending):
                    os.write(master, answer(socket, pane, int(match.group(1))))
                cut = pending.rfind(b"\x1b")
                pending = pending[cut:] if cut >= 0 and not REQUEST.match(pending, cut) else b""
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, wait_status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(wait_status):
        status = 128 + os.WTERMSIG(wait_status)
    else:
        status = os.WEXITSTATUS(wait_status)
    sys.exit(status)


if __name__ == "__main__":
    main()
