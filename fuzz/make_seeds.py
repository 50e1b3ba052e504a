#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ (committed; run again only to
change them): hand-made messages of every type, the traffic of the demo
installation as vurn-sim sends it, and names files.

    fuzz/make_seeds.py build/vurn-sim
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def msg(type_, payload=b""):
    return struct.pack(">HH", type_, 4 + len(payload)) + payload


def words(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def write(folder, name, data):
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


# --- framer: up to 8 chunk sizes, then the stream --------------------------
WHOLE = bytes([255] * 8)   # chunks larger than any seed message part
BYTEWISE = bytes([1] * 8)  # one byte at a time

SEVEN = [0x12305300, 0x12305400, 0x12305500, 0x12384200, 0x12384300, 0x12381000, 0x12389000]
EXAMPLES = {
    "object_list": msg(0x0281, words(*SEVEN)),
    "object_list_empty": msg(0x0281),
    "object_list_ragged": msg(0x0281, words(0x12305300) + b"\x01\x02"),
    "object_list_largest": msg(0x0281, words(*([0x12305300] * 16382)) + b"\x00\x00\x00"),
    "version": msg(0x0381, bytes([1, 2, 0, 42])),
    "stem": msg(0x0382, b"demo\x00"),
    "stem_no_nul": msg(0x0382, b"demo"),
    "stem_nul_inside": msg(0x0382, b"de\x00mo\x00"),
    "stem_empty": msg(0x0382),
    "stem_path": msg(0x0382, b"../etc/passwd\x00"),
    "cal_state": msg(0x0581, words(0x12305300, 0, 0xFFFFFFFF, 0)),
    "cal_state_not": msg(0x0581, words(0x12305300, 0, 0xFFFFFFFF, 0xFFFFFFFF)),
    "servo_range": msg(0x0582, words(0x12384200, 1000, 2000)),
    "input_value": msg(0x0081, words(0x12305300, 512)),
    "value_notice": msg(0x0082, bytes(range(8))),
    "notices": msg(0x0181) + msg(0x0182),
    "unknown_type": msg(0x0401, words(1, 2)),
    "fixed_short": msg(0x0581, words(0x12305300)) + msg(0x0081, words(1)),
    "fixed_long": msg(0x0381, bytes([1, 2, 0, 42, 9, 9])) + msg(0x0081, words(1, 2, 3)),
    "length_below_four": bytes([0x03, 0x81, 0x00, 0x02, 0x01, 0x02]),
    "cut": msg(0x0281, words(*SEVEN))[:13],
}


def framer_seeds(demo_stream):
    for name, data in EXAMPLES.items():
        write("framer", name, WHOLE + data)
    write("framer", "bytewise", BYTEWISE + b"".join(
        EXAMPLES[k] for k in ("version", "stem", "object_list", "cal_state", "servo_range")))
    write("framer", "demo", WHOLE + demo_stream)
    write("framer", "demo_chunked", bytes([3, 7, 1, 20, 5, 2, 64, 11]) + demo_stream)


def demo_traffic(sim):
    """What vurn-sim sends a tool that connects, reads the table and calibrates
    the first axis for a moment."""
    work = tempfile.mkdtemp()
    port_file = os.path.join(work, "port")
    server = subprocess.Popen(
        [sim, "--port", "0", "--port-file", port_file, "--store", os.path.join(work, "store"),
         "--installation", os.path.join(TOP, "demo", "installation.txt"), "--input-rate", "200"],
        stdin=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.05)
        port = int(open(port_file).read())
        s = socket.create_connection(("127.0.0.1", port))
        s.settimeout(0.5)
        received = bytearray()

        def exchange(data, wait=0.2):
            s.sendall(data)
            end = time.time() + wait
            while time.time() < end:
                try:
                    chunk = s.recv(65536)
                except socket.timeout:
                    break
                if not chunk:
                    break
                received.extend(chunk)

        exchange(msg(0x0103) + msg(0x0301) + msg(0x0302) + msg(0x0201, words(0)))
        ids = []
        pos = 0
        while pos + 4 <= len(received):
            type_, length = struct.unpack(">HH", received[pos:pos + 4])
            if type_ == 0x0281:
                ids = [struct.unpack(">I", received[p:p + 4])[0] for p in range(pos + 4, pos + length - 3, 4)]
            pos += length
        for id_ in ids:
            query = msg(0x0501, words(id_)) + msg(0x0503, words(id_))
            if (id_ & 0xfff00) == 0x84200 or (id_ & 0xff000) == 0x81000:
                query += msg(0x0505, words(id_))
            exchange(query + msg(0x0502, words(id_)), 0.05)
        exchange(msg(0x0501, words(0x12305300)) + msg(0x0101, words(0x12305300)), 0.1)
        exchange(msg(0x0102, words(0x12305300)) + msg(0x0502, words(0x12305300)), 0.05)
        s.close()
        return bytes(received)
    finally:
        server.terminate()
        server.wait()


# --- cal_table: operations (see fuzz_cal_table.cpp) -------------------------
POOL = {0x12305300: 0, 0x12305400: 1, 0x12305401: 2, 0x12384200: 3, 0x12381000: 4,
        0x12381001: 5, 0x12389000: 6, 0x12389001: 7, 0x12305500: 8, 0x12384300: 9, 0: 10}


def op_list(ids):
    return bytes([0, len(ids)] + [POOL[i] for i in ids])


def op_value(id_, value):
    return bytes([4, POOL[id_]]) + words(value)


ANSWER = bytes([9])
DELIVER_ALL = bytes([13])
FINISH = bytes([14])
SENT_ALL = bytes([20, 0xFF])
CLOSE = bytes([18])
OPEN = bytes([19])


def read(*ops):
    """Server messages, delivered in one read that ends the pass."""
    return b"".join(ops) + DELIVER_ALL + FINISH


def begin(row):
    return bytes([15, row, 1])


def cal_table_seeds():
    seven = read(op_list(SEVEN[:2] + [0x12305500, 0x12384200, 0x12384300, 0x12381000, 0x12389000]))
    chain = read(ANSWER) * 4
    write("cal_table", "list_and_chain", seven + chain + SENT_ALL)
    write("cal_table", "list_twice", seven + seven + chain + ANSWER + SENT_ALL)
    write("cal_table", "run_and_values",
          seven + chain + begin(0)
          + read(op_value(0x12305300, 5), op_value(0x12305400, 1), op_value(0x12305300, 6), bytes([5, 2, 5]),
                 op_value(0x12305300, 7), bytes([3, 0]), op_value(0x12305300, 8))
          + bytes([17, 1]) + words(10, 900) + bytes([1]) + SENT_ALL)
    write("cal_table", "servo_run_outputs",
          seven + chain + begin(3) + bytes([16, POOL[0x12384200]]) + words(1500)
          + bytes([16, POOL[0x12389000]]) + words(1) + bytes([17, 0]) + SENT_ALL)
    write("cal_table", "device_lost", seven + chain + begin(1) + read(op_list([0x12384200])) + bytes([17, 0]))
    write("cal_table", "notice_during_chain", seven + read(ANSWER) + read(bytes([3, 1])) + seven + chain)
    write("cal_table", "state_for_unknown",
          seven + chain + read(bytes([1, POOL[0x12384300], 1])) + read(bytes([2, POOL[0x12381001]]) + bytes(8)))
    write("cal_table", "closed_mid_chain", seven + read(ANSWER) * 2 + CLOSE + OPEN + seven + chain)
    write("cal_table", "names", read(bytes([6, 4, 6, 3])) + read(bytes([6, 3])) + CLOSE + OPEN + read(bytes([6, 3])))
    # Messages cut inside their headers and payloads.
    write("cal_table", "chunked",
          op_list(SEVEN) + bytes([5, 2, 5]) + bytes([11, 2, 12, 5, 0, 11, 1]) + FINISH
          + ANSWER + bytes([11, 6]) + FINISH + ANSWER + DELIVER_ALL + FINISH)
    # A record behind more than 64 KiB of outputs; the socket takes part of
    # them, then (or not) the rest.
    record = begin(0) + bytes([21, 0xC0, 17, 1]) + words(1, 2) + bytes([0]) + words(3) + bytes([20, 0x80])
    write("cal_table", "record_left_behind", seven + chain + record + CLOSE)
    write("cal_table", "record_sent_late", seven + chain + record + SENT_ALL + CLOSE)
    # A record sent whole, then the re-read answered up to its object (the
    # chain's answers say calibrated and not calibrated in turn), or not.
    finished = bytes([17, 1]) + words(10, 900) + bytes([1]) + SENT_ALL
    write("cal_table", "record_answered", seven + chain + begin(0) + finished + seven + chain + CLOSE)
    write("cal_table", "record_answered_none", seven + chain + begin(1) + finished + seven + chain + CLOSE)
    write("cal_table", "record_unconfirmed", seven + chain + begin(1) + finished + seven + read(ANSWER) + CLOSE)
    write("cal_table", "raw",
          read(bytes([7, 0x05, 0x81, 16]) + bytes(16) + bytes([7, 0x02, 0x81, 0]))
          + read(bytes([8, 4, 0x03, 0x81, 0x00, 0x02]), op_list([0x12305300])))
    write("cal_table", "largest_lists", read(bytes([10, 0])) + read(bytes([10, 1])) + read(bytes([10, 2])))


# --- names files -------------------------------------------------------------
def names_seeds():
    with open(os.path.join(TOP, "demo", "demo_ObjectNames.txt"), "rb") as f:
        write("names", "demo", f.read())
    write("names", "comments_and_blanks",
          b"// heading\r\n\r\n0x12305300 Throttle // left\r\n0x12305400   Trim   \r\n"
          b"0x123054 short\n0xZZ305300 bad\n")
    write("names", "latin1", b"0x12305300 Gashebel f\xfcr links\n0x12305400 \xc4rger\n")
    write("names", "utf8", "0x12305300 Schub ä\n0x12305400 軸\n".encode())
    write("names", "no_newline", b"0x12305300 Last line")
    write("names", "duplicates", b"0x12305300 First\n0x12305300 Second\n")


def main():
    sim = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "vurn-sim")
    framer_seeds(demo_traffic(sim))
    cal_table_seeds()
    names_seeds()


if __name__ == "__main__":
    main()
