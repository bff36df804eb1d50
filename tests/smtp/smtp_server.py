"""A real SMTP server for the client's end-to-end tests: aiosmtpd on a free loopback port, with
AUTH (login "tester", password "s3cret pass", OAuth 2.0 token "t0ken") and TLS when asked.

Usage: smtp_server.py FOLDER [--auth LOGIN,PLAIN,XOAUTH2] [--tls starttls|implicit --cert PEM --key PEM]
                        [--size-limit BYTES] [--without-8bitmime] [--pipelining]
                        [--refuse ADDRESS]... [--smtputf8]
  --auth  the mechanisms offered (default LOGIN)
  --size-limit  announced with SIZE and enforced (default 0: no SIZE extension)
  --without-8bitmime  EHLO does not offer 8BITMIME
  --pipelining  EHLO offers PIPELINING (aiosmtpd reads commands in order however they arrive)
  --refuse  RCPT TO with this address gets "550 5.1.1 No such user here" (repeatable)
  --smtputf8  EHLO offers SMTPUTF8, and addresses in UTF-8 are taken
  --tls   starttls: STARTTLS offered and required before anything else; implicit: TLS from the
          first byte
Prints the port on its first line once it accepts connections, then serves until terminated.
Writes into FOLDER, numbered from 1 in arrival order:
  conn-N.bin    every byte the client sent on connection N, as received (after TLS: in clear)
  mail-K.json   the envelope of letter K: {"connection", "mail_from", "rcpt_tos"}
  mail-K.eml    the content of letter K after the dots were un-stuffed
  mail-K.options  the parameters of letter K's MAIL FROM as the server read them, space-separated
  auth-N.txt    the mechanism and the decoded credentials of each logon on connection N
  peer-N.txt    the address connection N came from
"""

import argparse
import asyncio
import base64
import itertools
import json
import os
import logging
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

LOGIN = b"tester"
PASSWORD = b"s3cret pass"
TOKEN = b"t0ken"
MECHANISMS = {"LOGIN", "PLAIN", "XOAUTH2"}

logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--auth", default="LOGIN")
parser.add_argument("--tls", default="none", choices=["none", "starttls", "implicit"])
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--size-limit", type=int, default=0)
parser.add_argument("--without-8bitmime", action="store_true")
parser.add_argument("--pipelining", action="store_true")
parser.add_argument("--refuse", action="append", default=[])
parser.add_argument("--smtputf8", action="store_true")
options = parser.parse_args()
folder = options.folder
offered = set(options.auth.split(","))
connections = itertools.count(1)
letters = itertools.count(1)
context = None
if options.tls != "none":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)


def authenticate(server, session, envelope, mechanism, auth_data):
    server.record_logon(mechanism, auth_data.login + b" " + auth_data.password)
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login == LOGIN and auth_data.password == PASSWORD)
    return AuthResult(success=ok, handled=False)


class Recorder:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in options.refuse:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        number = next(letters)
        with open(os.path.join(folder, f"mail-{number}.eml"), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(folder, f"mail-{number}.json"), "w") as f:
            json.dump({"connection": server.connection_number,
                       "mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos}, f)
        with open(os.path.join(folder, f"mail-{number}.options"), "w") as f:
            f.write(" ".join(envelope.mail_options))
        return "250 OK"


class RecordingSMTP(SMTP):
    def __init__(self):
        super().__init__(Recorder(), hostname="test.invalid", auth_require_tls=False,
                         authenticator=authenticate, data_size_limit=options.size_limit,
                         auth_exclude_mechanism=sorted(MECHANISMS - offered),
                         tls_context=context if options.tls == "starttls" else None,
                         require_starttls=options.tls == "starttls",
                         enable_SMTPUTF8=options.smtputf8)
        self.connection_number = next(connections)
        self.transcript = open(os.path.join(folder, f"conn-{self.connection_number}.bin"), "wb")

    async def push(self, status):
        if options.without_8bitmime and status == "250-8BITMIME":
            return
        if options.pipelining and status == "250 HELP":
            await super().push("250-PIPELINING")
        await super().push(status)

    def record_logon(self, mechanism, data):
        with open(os.path.join(folder, f"auth-{self.connection_number}.txt"), "ab") as f:
            f.write(mechanism.encode() + b" " + data + b"\n")

    async def auth_XOAUTH2(self, _, args):
        # "user=LOGIN\x01auth=Bearer TOKEN\x01\x01" (the OAuth 2.0 SASL form of the providers)
        try:
            fields = base64.b64decode(args[1].encode(), validate=True).split(b"\x01")
            user = fields[0].removeprefix(b"user=")
            token = fields[1].removeprefix(b"auth=Bearer ")
        except Exception:
            await self.push("501 5.5.2 Can't decode the XOAUTH2 data")
            return AuthResult(success=False, handled=True)
        self.record_logon("XOAUTH2", user + b" " + token)
        if user == LOGIN and token == TOKEN:
            return AuthResult(success=True, auth_data=user)
        # A refused token is explained first; the client's empty line asks for the verdict.
        await self.challenge_auth(b'{"status":"401"}')
        return AuthResult(success=False, handled=False)

    def connection_made(self, transport):
        with open(os.path.join(folder, f"peer-{self.connection_number}.txt"), "w") as f:
            f.write(transport.get_extra_info("peername")[0])
        super().connection_made(transport)

    def data_received(self, data):
        self.transcript.write(data)
        self.transcript.flush()
        super().data_received(data)

    def connection_lost(self, exc):
        self.transcript.close()
        super().connection_lost(exc)


async def main():
    server = await asyncio.get_running_loop().create_server(
        RecordingSMTP, "127.0.0.1", 0, ssl=context if options.tls == "implicit" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
