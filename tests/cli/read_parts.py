"""Reads a letter from standard input with Python's email package, once with each policy, and
prints one line per leaf part and policy: the policy, the number of defects the parser found in
the whole letter, the content type, the charset, the file name and the hex of the decoded bytes;
for text parts under policy.default also the hex of the UTF-8 of the decoded text."""
import email
import email.policy
import sys

data = sys.stdin.buffer.read()
for name, policy in (("compat32", email.policy.compat32), ("default", email.policy.default)):
    message = email.message_from_bytes(data, policy=policy)
    defects = sum(len(part.defects) for part in message.walk())
    for part in message.walk():
        if part.is_multipart():
            continue
        fields = [name, str(defects), part.get_content_type(), part.get_content_charset() or "",
                  part.get_filename() or "", (part.get_payload(decode=True) or b"").hex()]
        if name == "default" and part.get_content_maintype() == "text":
            fields.append(part.get_content().encode("utf-8").hex())
        print("|".join(fields))
