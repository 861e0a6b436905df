#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own behind a slow link: every
byte between the terminal this relay runs in and the program arrives DELAY_MS
milliseconds after it was sent, in each direction, in order (as over an SSH
link with that latency). The window size is passed on as it changes.

    slow_link_pty.py DELAY_MS PROGRAM [ARG...]

Exits with the program's status (128 + N when signal N ended it).
"""
import collections
import fcntl
import os
import pty
import select
import signal
import sys
import termios
import time
import tty


def copy_size(master):
    size = fcntl.ioctl(sys.stdin.fileno(), termios.TIOCGWINSZ, b"\0" * 8)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)


def main():
    delay = int(sys.argv[1]) / 1000.0
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[2], sys.argv[2:])
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin)
    tty.setraw(stdin)
    copy_size(master)
    signal.signal(signal.SIGWINCH, lambda *_: copy_size(master))
    # Bytes on their way: (when due, bytes), oldest first, one queue each way.
    to_program = collections.deque()
    to_terminal = collections.deque()
    program_open = True
    try:
        while program_open or to_terminal:
            now = time.monotonic()
            for queue, fd in ((to_program, master), (to_terminal, sys.stdout.fileno())):
                while queue and queue[0][0] <= now:
                    data = queue.popleft()[1]
                    try:
                        os.write(fd, data)
                    except OSError:
                        pass
            due = [q[0][0] for q in (to_program, to_terminal) if q]
            timeout = max(0.0, min(due) - now) if due else None
            watched = [stdin] + ([master] if program_open else [])
            try:
                ready, _, _ = select.select(watched, [], [], timeout)
            except InterruptedError:
                continue
            now = time.monotonic()
            if stdin in ready:
                data = os.read(stdin, 4096)
                if not data:
                    break
                to_program.append((now + delay, data))
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    to_terminal.append((now + delay, data))
                else:
                    program_open = False
    finally:
        termios.tcsetattr(stdin, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
