#pragma once
// The text of a letter as a whole rather than as lines: a long text goes to the encoder in large
// pieces, one that lies in a file stays there instead of filling memory, and copies of a letter
// share it.

#include <cstdint>
#include <memory>
#include <string>

#include "mail/Headers.h"
#include "mail/TextForm.h"
#include "support/IpStrms.h"

namespace ip {

class TLetterText {
 public:
  // No text.
  TLetterText() = default;
  // Each line followed by CR LF (the window's lines).
  static TLetterText FromLines(const TStringList& Lines);
  // The bytes as they stand.
  static TLetterText FromBytes(std::string Bytes);
  // What Source holds from its position to its end. A text of a mebibyte or more in a stream
  // that tells its size is read once to survey it and then left where it lies, to be read
  // again in pieces whenever it is needed: it costs no memory, and the stream is kept for it.
  // Anything else (a pipe tells no size) is read into memory. Name names the text in errors.
  // Raises what Source raises.
  static TLetterText Read(std::shared_ptr<TStream> Source, const std::string& Name);

  std::int64_t Size() const { return FSurvey.Size(); }
  bool Empty() const { return Size() == 0; }
  // What the text is: UTF-8 or not, plain ASCII or not.
  const TTextSurvey& Survey() const { return FSurvey; }
  // A stream that reads the text from its start; its lines end in CR LF or LF. Reading a text
  // left in its stream raises EIpBaseException ("File changed while being read Filename:
  // NAME") when the stream no longer holds what it held when the text was made: its bytes are
  // surveyed again as they pass, so nothing goes out under a survey that no longer holds.
  std::unique_ptr<TStream> Open() const;
  // Every byte at once, for short texts. Raises as Open does.
  std::string Bytes() const;

 private:
  std::shared_ptr<const std::string> FMemory;  // a text held in memory
  std::shared_ptr<TStream> FSource;            // or the stream a text was left in
  std::int64_t FStart = 0;                     // where in it the text begins
  std::string FName;
  TTextSurvey FSurvey;
};

}  // namespace ip
