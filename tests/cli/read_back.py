"""Reads a letter from standard input with Python's email package, once under each policy, and
prints what a person's mail reader shows, one fact a line, every value in hex so any byte survives:

  POLICY defects N NAMES           defects found in the whole letter (headers too, under default)
  POLICY subject HEX               the decoded Subject
  POLICY keywords HEX              the decoded Keywords, as written between the commas
  POLICY from N HEXNAME HEXADDR    how many addresses From holds; the first one's name and address
  POLICY sender yes|no             whether a Sender header is there
  POLICY part TYPE CHARSET CTE HEXNAME HEXBYTES HEXTEXT
                                   each leaf part: the decoded bytes and, for text parts, the text
                                   in its declared charset as UTF-8 ("-" for none)
  form TEXT                        a header that breaks a rule readers rely on
"""
import base64
import email
import email.header
import email.policy
import email.utils
import re
import sys

ENCODED_WORD = re.compile(rb"=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=")
# Encoded words inside a quoted name= are for readers that know no extended parameters (RFC 2231);
# a strict reader notes them but takes the name from filename*.
KNOWN = {"encoded word inside quoted string", "missing trailing whitespace after encoded-word"}


def h(value):
    if value is None:
        return "-"
    return (value if isinstance(value, bytes) else str(value).encode("utf-8")).hex() or "."


def decoded_compat32(raw):
    return str(email.header.make_header(email.header.decode_header(raw))) if raw else None


def header_blocks(data):
    """The header block of the letter and of every body part, as lists of unfolded fields."""
    blocks = []
    head, _, rest = data.partition(b"\r\n\r\n")
    blocks.append(head)
    for m in re.finditer(rb'boundary="?([^";\r\n]+)"?', head + rest):
        for chunk in data.split(b"\r\n--" + m.group(1) + b"\r\n")[1:]:
            blocks.append(chunk.partition(b"\r\n\r\n")[0])
    fields = []
    for block in blocks:
        for field in re.split(rb"\r\n(?![ \t])", block):
            fields.append(field)
    return fields


def check_form(data):
    for number, line in enumerate(data.split(b"\r\n")):
        if len(line) > 998:
            print("form", "line", number + 1, "of", len(line), "octets")
    for field in header_blocks(data):
        lines = field.split(b"\r\n")
        name = field.split(b":", 1)[0]
        for line in lines:
            if len(line) > 998:
                print("form", name.decode(), "line of", len(line), "octets")
        if name.lower() == b"content-type" and b"multipart/" in field.lower():
            for line in lines:
                if len(line) > 78:
                    print("form", name.decode(), "multipart line of", len(line), "octets")
        value = field.replace(b"\r\n", b"")
        words = list(ENCODED_WORD.finditer(value))
        for i, w in enumerate(words):
            if len(w.group(0)) > 75:
                print("form", name.decode(), "encoded word of", len(w.group(0)), "characters")
            if w.group(2) not in b"Bb":
                continue
            try:
                decoded = base64.b64decode(w.group(3), validate=True)
                decoded.decode(w.group(1).decode())
            except (ValueError, LookupError):
                print("form", name.decode(), "B word not whole:", w.group(0).decode())
            same_run = i + 1 < len(words) and not value[w.end():words[i + 1].start()].strip()
            if same_run and w.group(3).endswith(b"="):
                print("form", name.decode(), "padded B word before the last of its run")


def leaves(message):
    """The parts a reader shows as parts; an attached letter is one of them, not opened."""
    if message.get_content_type() == "message/rfc822" and message.is_multipart():
        yield message
    elif message.is_multipart():
        for part in message.get_payload():
            yield from leaves(part)
    else:
        yield message


def read(name, policy, data):
    message = email.message_from_bytes(data, policy=policy)
    defects = []
    for part in message.walk():
        defects += [type(d).__name__ for d in part.defects]
        if name == "default":
            for _, value in part.items():
                defects += [str(d).replace(" ", "_") for d in value.defects if str(d) not in KNOWN]
    print(name, "defects", len(defects), ",".join(defects) or "-")
    if name == "default":
        subject, keywords = message["Subject"], message["Keywords"]
        addresses = [(a.display_name, a.addr_spec) for a in message["From"].addresses]
    else:
        subject = decoded_compat32(message["Subject"])
        keywords = decoded_compat32(message["Keywords"])
        addresses = [(decoded_compat32(n) or "", a)
                     for n, a in email.utils.getaddresses([message["From"]])]
    print(name, "subject", h(subject))
    print(name, "keywords", h(keywords))
    first = addresses[0] if addresses else ("", "")
    print(name, "from", len(addresses), h(first[0]), h(first[1]))
    print(name, "sender", "yes" if message["Sender"] is not None else "no")
    for part in leaves(message):
        if part.get_content_type() == "message/rfc822":
            payload = part.get_payload(0).as_bytes(policy=policy.clone(linesep="\r\n"))
        else:
            payload = part.get_payload(decode=True) or b""
        text = None
        if part.get_content_maintype() == "text":
            try:
                text = payload.decode(part.get_content_charset() or "us-ascii")
            except (LookupError, UnicodeDecodeError):
                text = "(undecodable)"
            if name == "default":
                text = part.get_content()
        print(name, "part", part.get_content_type(), part.get_content_charset() or "-",
              (part["Content-Transfer-Encoding"] or "-").lower(), h(part.get_filename()),
              h(payload), h(text))


data = sys.stdin.buffer.read()
read("compat32", email.policy.compat32, data)
read("default", email.policy.default, data)
check_form(data)
