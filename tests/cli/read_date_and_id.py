"""Reads a letter from standard input with Python's email package and prints its Date as an ISO
8601 time with offset (and in seconds since 1970) and its Message-ID, as both policies see them, with any defects found."""
import email
import email.policy
import email.utils
import sys

data = sys.stdin.buffer.read()
old = email.message_from_bytes(data, policy=email.policy.compat32)
date = email.utils.parsedate_to_datetime(old["Date"])
print(date.isoformat())
print(int(date.timestamp()))
print(old["Message-ID"])
new = email.message_from_bytes(data, policy=email.policy.default)
print(new["Date"].datetime.isoformat())
print(new["Message-ID"])
defects = list(new.defects) + list(new["Date"].defects) + list(new["Message-ID"].defects)
print("defects:", ", ".join(type(d).__name__ for d in defects) or "none")
