"""Reads a letter from standard input with Python's email package under the policy named by the
first argument ("default" or "compat32") and prints what a reader shows: the header texts, the
display names and addresses, each attachment's file name with the MD5 of its bytes, and every
defect found in the letter, its parts and their headers."""
import email
import email.header
import email.policy
import email.utils
import hashlib
import sys

policy_name = sys.argv[1]
policy = email.policy.default if policy_name == "default" else email.policy.compat32
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy)


def text(value):
    if policy_name == "default":
        return str(value)
    return str(email.header.make_header(email.header.decode_header(value)))


for name in ("Subject", "Keywords", "From", "Sender", "Reply-To", "To", "CC"):
    value = message[name]
    if value is None:
        continue
    if name in ("Subject", "Keywords"):
        print(name, text(value), sep="=")
        continue
    if policy_name == "default":
        pairs = [(a.display_name, a.addr_spec) for a in value.addresses]
    else:
        pairs = [(text(d), a) for d, a in email.utils.getaddresses([value])]
    for display, address in pairs:
        print(name, display, address, sep="=")
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_filename() is not None:
        payload = part.get_payload(decode=True) or b""
        print("file", part.get_filename(), hashlib.md5(payload).hexdigest(), sep="=")
defects = list(message.defects)
for part in message.walk():
    defects += part.defects
    if policy_name == "default":
        for key, value in part.items():
            defects += [f"{key}: {d}" for d in value.defects]
for defect in defects:
    print("defect", defect, sep="=")
