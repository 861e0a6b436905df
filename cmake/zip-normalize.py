#!/usr/bin/env python3
"""Writes a zip archive again so that the same files give the same bytes.

    zip-normalize.py ZIP [EPOCH]

The members are sorted by name and carry the time EPOCH (seconds since 1970, UTC; default
SOURCE_DATE_EPOCH, else the time of the last commit of the checkout this script is in, else
the archive is left as it is), no owner, group or time zone, and the
modes rw-r--r-- (rwxr-xr-x for programs and folders), each folder once, whoever packed them, wherever and under
whatever umask. The contents are compressed again at the best level.
"""
import os
import subprocess
import sys
import time
import zipfile


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = sys.argv[1]
    epoch = sys.argv[2] if len(sys.argv) == 3 else os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch:
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        try:
            epoch = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return 0
    # A zip's times are calendar fields, from 1980 on.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    members.sort(key=lambda member: member[0].filename)
    temporary = path + ".normalizing"
    written = set()
    with zipfile.ZipFile(temporary, "w") as out:
        for info, data in members:
            # A folder two components share is listed once.
            if info.is_dir() and info.filename in written:
                continue
            written.add(info.filename)
            entry = zipfile.ZipInfo(info.filename, stamp)
            entry.create_system = 3  # Unix: the modes below are read
            if info.is_dir():
                entry.external_attr = (0o40755 << 16) | 0x10
                entry.compress_type = zipfile.ZIP_STORED
            else:
                executable = (info.external_attr >> 16) & 0o111
                entry.external_attr = (0o100755 if executable else 0o100644) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(entry, data, compresslevel=9)
    os.replace(temporary, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
