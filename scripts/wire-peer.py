#!/usr/bin/env python3
"""A VURN server of a few lines, written from the wire protocol alone and
sharing no code with the project's own, to check a build of the tool from
outside: it serves one client on PORT, answers the opening requests and the
state queries for a small installation, sends live values to a running
input calibration, and logs every message the client sends, one per line
("TYPE ID-OR-DASH HEX-BYTES"), to LOG.

Usage: wire-peer.py PORT LOG [SECONDS]
"""
import socket
import struct
import sys
import time

# Two-point and three-point inputs, a powered servo gauge, its power object.
OBJECTS = [0x12305300, 0x12305400, 0x12384200, 0x12389000]
# What the state answers carry: minimum, maximum, center (0xFFFFFFFF: none).
STORED = {
    0x12305300: (100, 900, 0xFFFFFFFF),
    0x12305400: (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),  # not calibrated
    0x12384200: (200, 800, 0xFFFFFFFF),
}
SERVO_RANGE = (0, 1000)
LIVE_VALUE = 345


def message(kind, payload=b""):
    return struct.pack(">HH", kind, 4 + len(payload)) + payload


def words(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 120
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # The port may still be held a moment by a server that was just stopped.
    for attempt in range(50):
        try:
            listener.bind(("127.0.0.1", port))
            break
        except OSError:
            if attempt == 49:
                raise
            time.sleep(0.2)
    listener.listen(1)
    listener.settimeout(seconds)
    client, _ = listener.accept()
    client.settimeout(0.1)
    end = time.monotonic() + seconds
    received = b""
    live = None
    with open(log_path, "w", buffering=1) as log:
        while time.monotonic() < end:
            try:
                data = client.recv(4096)
                if not data:
                    break
                received += data
            except socket.timeout:
                pass
            while len(received) >= 4:
                kind, length = struct.unpack(">HH", received[:4])
                if length < 4 or len(received) < length:
                    break
                body, received = received[:length], received[length:]
                ident = struct.unpack(">I", body[4:8])[0] if length >= 8 else None
                log.write("%04x %s %s\n" % (kind, "-" if ident is None else "%08x" % ident, body.hex()))
                if kind == 0x0301:
                    client.sendall(message(0x0381, bytes([2, 5]) + struct.pack(">H", 17)))
                elif kind == 0x0302:
                    client.sendall(message(0x0382, b"demo\0"))
                elif kind == 0x0201:
                    client.sendall(message(0x0281, words(*OBJECTS)))
                elif kind == 0x0503:
                    stored = STORED.get(ident, (0xFFFFFFFF,) * 3)
                    client.sendall(message(0x0581, words(ident, *stored)))
                elif kind == 0x0505:
                    client.sendall(message(0x0582, words(ident, *SERVO_RANGE)))
                elif kind == 0x0101:
                    live = ident
                elif kind == 0x0102:
                    live = None
            if live is not None:
                client.sendall(message(0x0081, words(live, LIVE_VALUE)))
    client.close()


if __name__ == "__main__":
    main()
