#!/usr/bin/python3
"""An SMTP sink on a loopback port that reads at most RATE bytes per second: it answers every
command, takes one letter per DATA and throws it away. Prints its port, then serves until killed.
Usage: slow_smtp_sink.py RATE"""
import socket
import sys
import time

rate = float(sys.argv[1])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)


def serve(conn):
    conn.sendall(b"220 slow sink\r\n")
    pending = b""
    in_data = False
    start = time.monotonic()
    taken = 0
    while True:
        # Never ahead of the rate: a read waits until the bytes taken so far are due.
        due = start + taken / rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        chunk = conn.recv(65536)
        if not chunk:
            return
        taken += len(chunk)
        pending += chunk
        while True:
            if in_data:
                end = pending.find(b"\r\n.\r\n")
                if end < 0:
                    pending = pending[-4:]
                    break
                pending = pending[end + 5:]
                in_data = False
                conn.sendall(b"250 taken\r\n")
                continue
            line_end = pending.find(b"\r\n")
            if line_end < 0:
                break
            line = pending[:line_end].upper()
            pending = pending[line_end + 2:]
            if line.startswith(b"DATA"):
                in_data = True
                pending = b"\r\n" + pending  # the letter's first line may be the final dot
                conn.sendall(b"354 go ahead\r\n")
            elif line.startswith(b"QUIT"):
                conn.sendall(b"221 bye\r\n")
                return
            elif line.startswith(b"EHLO"):
                conn.sendall(b"250-slow sink\r\n250 8BITMIME\r\n")
            else:
                conn.sendall(b"250 ok\r\n")


while True:
    connection, _ = listener.accept()
    with connection:
        serve(connection)
