#!/usr/bin/env python3
"""Writes the seed corpus of every fuzzer under the folder given (tests/fuzz/corpus): a few
hand-written inputs each. The fuzzers over the socket layer read their input with libFuzzer's
FuzzedDataProvider: the peer's reads are strings taken from the front, each ended by a backslash
and one more byte (a backslash in the data is doubled), and the choices (flags, how many reads a
reply takes) are bytes taken from the end, in the order the fuzzer asks for them.

Usage: make-seeds.py tests/fuzz/corpus
"""
import os
import sys

root = sys.argv[1]

def put(target, name, data):
    d = os.path.join(root, target); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), 'wb').write(data)

def esc(b):
    """One string as ConsumeRandomLengthString reads it, ended by a backslash and 'x'."""
    return b.replace(b'\\', b'\\\\') + b'\\x'

def provider(front_strings, end_bytes):
    """The strings in order from the front, the choice bytes in order from the end."""
    return b''.join(esc(s) for s in front_strings) + bytes(reversed(end_bytes))

# ---- plain inputs
put('parse_url_fuzz', 'full', b'smtp://user:pass@mail.example.org:587/path/a?x=1&y=2#frag')
put('parse_url_fuzz', 'host_port', b'mail.example.org:25')
put('parse_url_fuzz', 'odd', b'//@:/?#&:@')
put('load_headers_fuzz', 'letter', b'From: "Ann" <ann@x.test>\nTo: bob@x.test,\n\tcarl@x.test\nSubject: =?utf-8?B?SMOpbGxv?=\nX-Empty:\n')
put('load_headers_fuzz', 'odd', b'no colon here\n: empty name\nName:value\n folded\n\nAfter: blank\n')
plain = (b'From: "Ann" <ann@x.test>\r\nTo: bob@x.test\r\nSubject: Hi\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n'
         b'Message-ID: <1@x.test>\r\n\r\nHello\r\n..\r\nBye\r\n')
put('parse_message_fuzz', 'plain', plain)
put('parse_message_fuzz', 'mixed', b'From: a@x.test\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b1"\r\n\r\n'
    b'This is a multi-part message\r\n--b1\r\nContent-Type: text/plain; charset="utf-8"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nH=C3=A9llo\r\n'
    b'--b1\r\nContent-Type: application/octet-stream; name="a.bin"\r\nContent-Transfer-Encoding: base64\r\n'
    b'Content-Disposition: attachment; filename="a.bin"; size=3\r\n\r\nAAEC\r\n--b1--\r\n')
put('parse_message_fuzz', 'nested', b'Content-Type: multipart/related; boundary=o; type="multipart/alternative"\r\n\r\n--o\r\n'
    b'Content-Type: multipart/alternative; boundary=i\r\n\r\n--i\r\nContent-Type: text/plain\r\n\r\nplain\r\n--i\r\n'
    b'Content-Type: text/html\r\n\r\n<p>html</p>\r\n--i--\r\n--o--\r\n')
put('parse_message_fuzz', 'uuencode', b'Subject: file\r\n\r\nbegin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n')
put('parse_message_fuzz', 'attachment', b'Content-Type: image/png; name=x.png\r\nContent-Disposition: attachment; filename=x.png\r\n'
    b'Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n')

# ---- SMTP replies: the end bytes are auth, STARTTLS, reset, quit, then one reads-count per turn
def smtp(name, auth, quit, turns, starttls=False):
    front, counts = [], []
    for reads in turns:
        counts.append(len(reads))
        front.extend(reads)
    flags = [1 if auth else 0, 1 if starttls else 0, 0, 1 if quit else 0]
    put('smtp_reply_fuzz', name, provider(front, flags + counts))
letter_lines = 12  # the header lines, the blank line and the three body lines
ok = [[b'220 test.invalid ready\r\n'], [b'250-test.invalid\r\n250-8BITMIME\r\n250 AUTH LOGIN PLAIN\r\n'],
      [b'250 ok\r\n'], [b'250 ok\r\n'], [b'250 ok\r\n'], [b'354 go ahead\r\n']] + [[]] * letter_lines + \
     [[b'250 queued\r\n'], [b'221 bye\r\n']]
smtp('plain', False, True, ok)
smtp('split', False, True, [[b'220 rea', b'dy\r', b'\n'], [b'250-a\r', b'\n250', b' b\r\n']] + ok[2:])
smtp('auth', True, True, [ok[0], ok[1], [b'235 welcome\r\n']] + ok[2:])
smtp('refused', False, True, [ok[0], ok[1], [b'550 no\r\n'], [b'221 bye\r\n']])
smtp('early', False, False, [ok[0], ok[1], ok[2], ok[3], ok[4], [b'354 go\r\n250 queued\r\n']])
smtp('helo', False, True, [[b'220-first\r\n220 second\r\n'], [b'500 what\r\n'], [b'250 hi\r\n']] + ok[2:])
starttls = [ok[0], [b'250-test.invalid\r\n250 STARTTLS\r\n']]
smtp('starttls_refused', False, True, starttls + [[b'454 not now\r\n'], [b'221 bye\r\n']], starttls=True)
smtp('starttls_injected', False, True, starttls + [[b'220 go ahead\r\n250 injected\r\n']], starttls=True)
smtp('starttls_handshake', False, True, starttls + [[b'220 go ahead\r\n'], [b'\x15\x03\x03\x00\x02\x02\x28']],
     starttls=True)

# ---- SOCKS: the end bytes are version, user, reset, then one settle flag per read
def socks(name, version, user, reads):
    put('socks_reply_fuzz', name, provider(reads, [version, 1 if user else 0, 0] + [1] * len(reads)))
socks('v4_granted', 0, False, [b'\x00\x5a\x00\x19\x7f\x00\x00\x01', b'220 ready\r\n'])
socks('v4_refused', 1, False, [b'\x00\x5b\x00\x00\x00\x00\x00\x00'])
socks('v5_none', 2, False, [b'\x05\x00', b'\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x19220 ready\r\n'])
socks('v5_user', 2, True, [b'\x05\x02', b'\x01\x00', b'\x05\x00\x00\x01\x7f\x00', b'\x00\x01\x00\x19', b'220 ready\r\n'])
socks('v5_refused', 2, True, [b'\x05\xff'])
# The bound address of a SOCKS 5 reply by each type, the greeting after it in the same read or
# the reply a byte per read; and answers that are no SOCKS reply at all.
port = b'\x00\x19'
bound_ipv6 = b'\x05\x00\x00\x04' + b'\x00' * 15 + b'\x01' + port
bound_name = b'\x05\x00\x00\x03\x10relay.proxy.test' + port
socks('v5_bound_ipv6', 2, False, [b'\x05\x00', bound_ipv6 + b'220 ready\r\n'])
socks('v5_bound_name', 2, False, [b'\x05\x00', bound_name + b'220 ready\r\n'])
socks('v5_bound_name_bytes', 2, False, [b'\x05\x00'] + [bytes([b]) for b in bound_name] + [b'220 ready\r\n'])
socks('v5_bound_ipv4_bytes', 2, False, [b'\x05\x00'] + [bytes([b]) for b in b'\x05\x00\x00\x01\x7f\x00\x00\x01' + port] + [b'220 ready\r\n'])
socks('v5_http', 2, False, [b'HTTP/1.1 400 Bad Request\r\n\r\n'])
socks('v5_version_0', 2, False, [b'\x05\x00', b'\x00\x00\x00\x01\x7f\x00\x00\x01' + port + b'220 ready\r\n'])
socks('v4_http', 0, False, [b'HTTP/1.1 400 Bad Request\r\n\r\n'])

# ---- Telnet: the end bytes are any-mode, terminal, then one settle flag per read
def telnet(name, any_mode, terminal, reads):
    put('telnet_fuzz', name, provider(reads, [1 if any_mode else 0, 1 if terminal else 0] + [1] * len(reads)))
telnet('terminal_type', False, True, [b'\xff\xfd\x18', b'\xff\xfa\x18\x01\xff\xf0login: \r\n'])
telnet('naws_status', True, True, [b'\xff\xfd\x1f\xff\xfd\x05\xff\xfb\x01', b'\xff\xfa\x05\x01\xff', b'\xf0'])
telnet('negotiation', False, False, [b'\xff\xfb\x01\xff\xfb\x01\xff\xfb\x02\xff\xfd\x03\xff\xfe\x03\xff\xfc\x01data\xff\xff\r\n'])
telnet('split_sb', True, False, [b'\xff', b'\xfa', b'\x18\x01', b'\xff', b'\xf0rest\r\n'])
