"""A real SMTP server for the client's end-to-end tests: aiosmtpd on a free loopback port, with
AUTH LOGIN (login "tester", password "s3cret pass") and without TLS.

Usage: smtp_server.py FOLDER
Prints the port on its first line once it accepts connections, then serves until terminated.
Writes into FOLDER, numbered from 1 in arrival order:
  conn-N.bin    every byte the client sent on connection N, exactly as received
  mail-K.json   the envelope of letter K: {"connection", "mail_from", "rcpt_tos"}
  mail-K.eml    the content of letter K after the dots were un-stuffed
"""

import asyncio
import itertools
import json
import os
import logging
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

LOGIN = b"tester"
PASSWORD = b"s3cret pass"

logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
folder = sys.argv[1]
connections = itertools.count(1)
letters = itertools.count(1)


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
          and auth_data.login == LOGIN and auth_data.password == PASSWORD)
    return AuthResult(success=ok, handled=False)


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        number = next(letters)
        with open(os.path.join(folder, f"mail-{number}.eml"), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(folder, f"mail-{number}.json"), "w") as f:
            json.dump({"connection": server.connection_number,
                       "mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos}, f)
        return "250 OK"


class RecordingSMTP(SMTP):
    def __init__(self):
        super().__init__(Recorder(), hostname="test.invalid", auth_require_tls=False,
                         authenticator=authenticate, data_size_limit=0)
        self.connection_number = next(connections)
        self.transcript = open(os.path.join(folder, f"conn-{self.connection_number}.bin"), "wb")

    def data_received(self, data):
        self.transcript.write(data)
        self.transcript.flush()
        super().data_received(data)

    def connection_lost(self, exc):
        self.transcript.close()
        super().connection_lost(exc)


async def main():
    server = await asyncio.get_running_loop().create_server(RecordingSMTP, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
