#pragma once
// Content transfer encoders: each turns a source stream into the body lines of a MIME entity,
// written through the target text stream (lines end in CR LF). Only encoding exists.

#include <cstdint>
#include <functional>
#include <string>

#include "support/IpStrms.h"

namespace ip {

enum TIpMimeEncodingMethod : std::uint8_t {
  em7Bit = 0,
  em8Bit = 1,
  emBase64 = 2,
  emBinary = 3,
  emBinHex = 4,
  emQuoted = 5,
  emUUEncode = 6,
  emUnknown = 7
};

// Called with the source's position and size; setting Abort stops the encoder at its next check,
// leaving what it wrote so far in the target.
using TIpCodingProgress =
    std::function<void(std::int64_t Position, std::int64_t Size, bool& Abort)>;

// The 64-character alphabets, indexed by a 6-bit value.
extern const char Base64Alphabet[65];
extern const char UUEncodeAlphabet[65];
extern const char BinHexAlphabet[65];

// The same text with every line ending in CR LF (em7Bit, em8Bit, emBinary, emUnknown).
void EncodeAsText(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress);
// The 6-bit line encoder shared by base64 and BinHex: 76-character lines. Delimiter and Pad 0
// mean none.
void Encode6Bit(TStream& Source, TIpAnsiTextStream& Target, char Delimiter, char Pad,
                const char* Alphabet, const TIpCodingProgress& Progress);
// RFC 2045 base64 in lines of 76 characters.
void EncodeBase64(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress);
// What the line ends of a quoted-printable source are.
enum TIpQuotedForm : std::uint8_t {
  qfText,    // CR LF, a bare LF and a CR alone each end a line: each is one hard line break
  qfBinary,  // bytes like any other: every CR and LF is escaped (=0D, =0A), the last line ends in
             // a soft break, so decoding gives back exactly the source
};
// RFC 2045 quoted-printable in lines of at most 76 characters. Progress after every 1024 bytes.
void EncodeQuoted(TStream& Source, TIpAnsiTextStream& Target, const TIpCodingProgress& Progress,
                  TIpQuotedForm Form = qfText);
// "begin 600 <FileName>", 45-byte lines, "`", "end".
void EncodeUUE(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
               const TIpCodingProgress& Progress);
// BinHex 4.0 with the data fork only. Raises EIpBaseException when the source is larger than the
// 32-bit data fork length can say.
void EncodeBinHex(TStream& Source, TIpAnsiTextStream& Target, const std::string& FileName,
                  const TIpCodingProgress& Progress);
// Picks the encoder for Method (the text copy for em7Bit, em8Bit, emBinary and emUnknown;
// quoted-printable of text).
void EncodeWith(TIpMimeEncodingMethod Method, TStream& Source, TIpAnsiTextStream& Target,
                const std::string& FileName, const TIpCodingProgress& Progress);

// The base64 of Len bytes with padding, as one run of characters; returns how many it wrote to
// Out (4 for each group of 3 bytes begun).
int EncodeBase64Piece(const std::uint8_t* In, int Len, char* Out);
// The base64 of the whole text in one line, padded, no line breaks (AUTH LOGIN credentials).
std::string EncodeBase64String(const std::string& Text);

// The BinHex 4.0 CRC-16 (polynomial 0x1021, initial value 0, two zero bytes appended). Crc carries
// the result of the bytes before Data, so a long run can be checked in pieces.
std::uint16_t BinHexCrc(const std::uint8_t* Data, std::size_t Len, std::uint16_t Crc = 0);

}  // namespace ip
