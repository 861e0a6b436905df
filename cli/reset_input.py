#!/usr/bin/env python3
"""Runs a command whose standard input is a loopback TCP socket that delivers some bytes and is
then reset by its peer (a read then fails with ECONNRESET).

    reset_input.py [--digits] COUNT COMMAND...

The bytes are 0, 1, 2, ... in turn, or with --digits the character '0' (hexadecimal digits).

The command's standard output and error are passed through; the exit status is the command's.
"""
import socket
import struct
import subprocess
import sys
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
    client.close()
    if digits:
        peer.sendall(b"0" * count)
    else:
        peer.sendall(bytes(range(256)) * (count // 256) + bytes(range(count % 256)))
    time.sleep(0.3)  # the command has read the bytes and waits for more
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    peer.close()  # a reset, not an end
    sys.exit(proc.wait())
