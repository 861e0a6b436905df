#!/usr/bin/env python3
"""Runs a command whose standard input is a loopback TCP socket that delivers some bytes and is
then reset by its peer (a read then fails with ECONNRESET).

    reset_input.py COUNT COMMAND...

The command's standard output and error are passed through; the exit status is the command's.
"""
import socket
import struct
import subprocess
import sys
import time

count = int(sys.argv[1])
with socket.create_server(("127.0.0.1", 0)) as server:
    client = socket.create_connection(server.getsockname())
    peer, _ = server.accept()
    proc = subprocess.Popen(sys.argv[2:], stdin=client.fileno())
    client.close()
    peer.sendall(bytes(range(256)) * (count // 256) + bytes(range(count % 256)))
    time.sleep(0.3)  # the command has read the bytes and waits for more
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    peer.close()  # a reset, not an end
    sys.exit(proc.wait())
