"""Reads a letter from standard input with Python's email package and prints what a mail reader
sees: one line per leaf part with its content type, file name, disposition and the MD5 of its
decoded bytes."""
import email
import email.policy
import hashlib
import sys

message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.compat32)
print("multipart" if message.is_multipart() else "single", message.get_content_type())
for part in message.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    print("|".join([
        part.get_content_type(),
        part.get_filename() or "",
        part.get_content_disposition() or "",
        hashlib.md5(payload).hexdigest(),
    ]))
