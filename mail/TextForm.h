#pragma once
// Whether a text can travel as it stands: as plain 7-bit lines with no MIME label, or as the
// 8bit lines of a text attachment that every reader saves byte for byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ip {

// The longest line a server must accept, without its CR LF (RFC 5322 2.1.1).
inline constexpr std::size_t MaxLineOctets = 998;

// The offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF are not), or Len when the whole text is UTF-8.
std::size_t FindInvalidUtf8(const char* Text, std::size_t Len);

// What a text is, found in one pass over its bytes, which may come in pieces of any size.
class TTextSurvey {
 public:
  void Add(std::string_view Piece);
  // Ends the pass: a CR or a UTF-8 sequence that the last piece left open counts from now on.
  void Finish();

  std::int64_t Size() const { return FSize; }
  // The offset of the first byte that does not begin a well-formed UTF-8 sequence (as
  // FindInvalidUtf8); Size when the whole text is UTF-8.
  std::int64_t FirstInvalidUtf8() const { return FInvalid < 0 ? FSize : FInvalid; }
  // Only bytes 1 to 127, a CR only just before an LF, and no line of more than 998 of them
  // before its CR LF or LF: such text goes out unlabelled and unchanged.
  bool PlainAscii() const { return FPlain; }
  // A CR stands somewhere without an LF after it.
  bool LoneCR() const { return FLoneCR; }
  // The same answers.
  bool operator==(const TTextSurvey& Other) const;

 private:
  void AddUtf8(const unsigned char* P, std::size_t Len);
  void AddLines(const unsigned char* P, const unsigned char* End);
  void FindLoneCR(const unsigned char* P, const unsigned char* End);
  void EndLine();

  std::int64_t FSize = 0;
  std::int64_t FInvalid = -1;    // the first byte that is not UTF-8, once found
  unsigned char FOpen[4] = {};   // the start of a sequence that the last piece left open
  std::size_t FOpenLen = 0;
  bool FPlain = true;
  bool FLoneCR = false;
  bool FPendingCR = false;        // the last piece ended in a CR
  std::int64_t FLineLength = 0;  // octets of the line so far, while the text is plain
};

// True when the content can be copied line by line and come back byte for byte: UTF-8 without
// NUL, every line end CR LF (no bare LF, no CR alone), no line over 998 octets.
bool IsWireText(const char* Text, std::size_t Len);

}  // namespace ip
