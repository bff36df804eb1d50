#pragma once
// Header text that is not plain ASCII: RFC 2047 encoded words (UTF-8, base64 or quoted-printable)
// for unstructured text and for the display names of addresses, display names as phrases, lines
// folded at 78 characters, and the decoding of encoded words when a message is read back. Plain
// ASCII that needs no folding is left as it is.

#include <string>

#include "mail/Headers.h"

namespace ip {

// True when Text holds an 8-bit byte, or anything of the form of an encoded word ("=?", a
// charset, "?B?" or "?Q?", "?=") in whatever charset, which a reader would decode.
bool NeedsEncodedWords(const std::string& Text);
// Encoded words of Text, cut at whole UTF-8 characters, each at most 75 characters; the first
// fits FirstRoom when at least one character fits there. Words are B-encoded, and each but the
// last carries whole groups of 3 bytes, so no padding stands before the end; where no character
// ends on a whole group within reach, that word is Q-encoded instead. With CutAfterBlanks (a
// display name) a word ends after a blank of the text wherever those rules allow it.
TStringList EncodeWords(const std::string& Text, std::size_t FirstRoom,
                        bool CutAfterBlanks = false);

// Unstructured text (Subject, Keywords): encoded words when NeedsEncodedWords, a text too long
// for one line folded at single blanks; anything else as one line, as AddHeaderLine does.
void AddTextHeader(const std::string& Name, TStringList& Lines, const std::string& Text);
// One address: a mailbox that reads whole is written as a bare address or as its display name
// as a phrase and "<address>": atoms and single blanks bare, other ASCII as a quoted string,
// anything else as encoded words, folded between words. The address itself is never touched.
void AddAddressHeader(const std::string& Name, TStringList& Lines, const std::string& Address);
// A list of addresses, each as AddAddressHeader writes it, under the list rule of
// AddListHeader; an item with a display name begins a line of its own when it would pass 78
// characters.
void AddAddressListHeader(const std::string& Name, TStringList& Lines, const TStringList& Items,
                          bool OnePerLine);

// Text with its encoded words decoded (utf-8, us-ascii and iso-8859-1; B and Q); blanks between
// two encoded words are dropped. Words in other charsets stay as they are.
std::string DecodeEncodedWords(const std::string& Text);
// Latin-1 text as UTF-8.
std::string Latin1ToUtf8(const std::string& Text);
// An address read back: a display name of encoded words is decoded and quoted when it holds a
// character that a display name cannot hold bare.
std::string DecodeAddress(const std::string& Address);

}  // namespace ip
