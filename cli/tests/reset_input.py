#!/usr/bin/env python3
"""Runs a command whose standard input is a loopback TCP socket that delivers some bytes and is
then reset by its peer (a read then fails with ECONNRESET).

    reset_input.py [--digits] COUNT COMMAND...

The bytes are 5, 6, 7, ... in turn (the first one an envelope's round count, so that an input
read as an envelope is read on), or with --digits "05" then the character '0' (hexadecimal
digits of the same first byte).

The command's standard output and error are passed through; the exit status is the command's.
"""
import fcntl
import socket
import struct
import subprocess
import sys
import termios
import time

args = sys.argv[1:]
digits = args[0] == "--digits"
if digits:
    args = args[1:]
count = int(args[0])
with socket.create_server(("127.0.0.1", 0)) as server:
    client = socket.create_connection(server.getsockname())
    peer, _ = server.accept()
    proc = subprocess.Popen(args[1:], stdin=client.fileno())
    if digits:
        peer.sendall(b"05" + b"0" * (count - 2))
    else:
        peer.sendall(bytes((5 + i) % 256 for i in range(count)))
    # The reset comes once the command has read every byte: none is left unacknowledged on this
    # side nor unread on its side (the command may have ended already, having failed).
    deadline = time.monotonic() + 60
    while (
        fcntl.ioctl(peer, termios.TIOCOUTQ, b"\0" * 4) != b"\0" * 4
        or fcntl.ioctl(client, termios.FIONREAD, b"\0" * 4) != b"\0" * 4
    ) and proc.poll() is None:
        if time.monotonic() > deadline:
            proc.kill()
            sys.exit("reset_input.py: the command did not read its input within 60 s")
        time.sleep(0.01)
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    peer.close()  # a reset, not an end
    client.close()
    sys.exit(proc.wait())
