#!/usr/bin/env python3
"""The TLS peer of the socket tests: accepts one connection on 127.0.0.1 and a port the system
picks, prints that port on the first line of its output, and then, by --mode:

  echo      TLS at once; sends "220 ready", then answers each line with "echo: " and the line;
            when the client has gone, prints "close_notify" if it said so, else "truncated"
  starttls  "220 plain" in plain text, waits for "STARTTLS", answers "220 go ahead" (followed in
            the same write by "250 injected" with --inject), then TLS and echo
  plain     no TLS at all: sends "220 plain text" and reads until the client goes
  bulk      TLS at once; reads nothing until a line comes on its standard input (the test says
            when the client's sends have piled up), then exactly --bytes bytes, answers
            "received <count>", then sends the same bytes back
  sink      TLS at once; reads nothing until a line comes on its standard input, then reads
            until the client goes, printing after each read the count so far and the SHA-256
            (hex) of all that came

--tls limits the protocol versions it offers. With --tls 1.1 it first checks that this OpenSSL
can still speak TLS 1.1 at all; when it cannot, it prints "unsupported" instead of a port.
"""

import argparse
import hashlib
import socket
import ssl
import sys
import warnings

VERSIONS = {
    "1.1": (ssl.TLSVersion.TLSv1, ssl.TLSVersion.TLSv1_1),
    "1.2": (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2),
    "1.3": (ssl.TLSVersion.TLSv1_3, ssl.TLSVersion.TLSv1_3),
    "any": (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.MAXIMUM_SUPPORTED),
}


def server_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    lowest, highest = VERSIONS[args.tls]
    if args.tls == "1.1":
        # TLS 1.1 signs with SHA-1, which only security level 0 still allows.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.minimum_version = lowest
    context.maximum_version = highest
    return context


def speaks_tls11(server):
    """A handshake in memory with a client that wants TLS 1.1: can this OpenSSL still do it?"""
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.check_hostname = False
    client.verify_mode = ssl.CERT_NONE
    client.set_ciphers("DEFAULT:@SECLEVEL=0")
    client.minimum_version = ssl.TLSVersion.TLSv1
    client.maximum_version = ssl.TLSVersion.TLSv1_1
    pipes = [ssl.MemoryBIO() for _ in range(4)]
    ends = [client.wrap_bio(pipes[0], pipes[1]),
            server.wrap_bio(pipes[2], pipes[3], server_side=True)]
    done = [False, False]
    try:
        for _ in range(10):
            for i, end in enumerate(ends):
                if not done[i]:
                    try:
                        end.do_handshake()
                        done[i] = True
                    except ssl.SSLWantReadError:
                        pass
            pipes[2].write(pipes[1].read())
            pipes[0].write(pipes[3].read())
            if all(done):
                return ends[0].version() == "TLSv1.1"
    except (ssl.SSLError, ValueError):
        return False
    return False


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        byte = conn.recv(1)
        if not byte:
            break
        line += byte
    return line


def echo(conn):
    conn.sendall(b"220 ready\r\n")
    pending = b""
    while True:
        try:
            data = conn.recv(65536)
        except ssl.SSLEOFError:
            print("truncated", flush=True)
            return
        if not data:
            print("close_notify", flush=True)
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            conn.sendall(b"echo: " + line + b"\n")


def wait_for_go():
    """Blocks until the test writes a line (or goes): the client's sends pile up meanwhile."""
    sys.stdin.readline()


def bulk(conn, count):
    wait_for_go()
    received = bytearray()
    while len(received) < count:
        data = conn.recv(65536)
        if not data:
            return
        received += data
    conn.sendall(b"received %d\r\n" % len(received))
    conn.sendall(bytes(received))
    while conn.recv(65536):
        pass


def sink(conn):
    wait_for_go()
    digest = hashlib.sha256()
    total = 0
    while True:
        data = conn.recv(65536)
        if not data:
            return
        digest.update(data)
        total += len(data)
        print(total, digest.hexdigest(), flush=True)


def main():
    warnings.filterwarnings("ignore", category=DeprecationWarning)  # TLS 1.1 on purpose
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--mode", choices=["echo", "starttls", "plain", "bulk", "sink"], default="echo")
    parser.add_argument("--tls", choices=sorted(VERSIONS), default="any")
    parser.add_argument("--bytes", type=int, default=0)
    parser.add_argument("--inject", action="store_true")
    args = parser.parse_args()

    context = server_context(args) if args.mode != "plain" else None
    if args.tls == "1.1" and not speaks_tls11(context):
        print("unsupported", flush=True)
        return
    listener = socket.create_server(("127.0.0.1", 0))
    if args.mode in ("bulk", "sink"):
        # A small window: what the client sends piles up on its side, not in this kernel.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(10)
    conn, _ = listener.accept()
    conn.settimeout(10)
    try:
        if args.mode == "plain":
            conn.sendall(b"220 plain text\r\n")
            while conn.recv(65536):
                pass
            return
        if args.mode == "starttls":
            conn.sendall(b"220 plain\r\n")
            if read_line(conn) != b"STARTTLS\r\n":
                return
            conn.sendall(b"220 go ahead\r\n" + (b"250 injected\r\n" if args.inject else b""))
        conn = context.wrap_socket(conn, server_side=True, suppress_ragged_eofs=False)
        if args.mode == "bulk":
            bulk(conn, args.bytes)
        elif args.mode == "sink":
            sink(conn)
        else:
            echo(conn)
    except (OSError, ssl.SSLError):
        pass  # the client refused us or went away: what the test looks at is on its side
    finally:
        conn.close()


if __name__ == "__main__":
    sys.exit(main())
