#pragma once
// A large attached file's base64 form, made as it is read rather than stored: the file is read
// again for each pass over the text, a window of lines at a time, so composing a letter costs
// nothing per byte and sending it never holds the encoded file.

#include <cstdint>
#include <memory>

#include "mail/SixBitCoder.h"
#include "support/IpStrms.h"

namespace ip {

class TIpBase64FileStream : public TStream {
 public:
  // Bytes of input per line; each line holds their 76 characters and CR LF.
  static constexpr std::int64_t LineBytes = 57;
  static constexpr std::int64_t LineSize = 78;

  // The form of File's first Bytes bytes. File is open for reading; readers of the same file
  // share it and each moves it to where it reads. Reading raises the file's own error ("File
  // changed while being read ...") when another program has cut it short meanwhile.
  TIpBase64FileStream(std::shared_ptr<TIpMemMapStream> File, std::int64_t Bytes);

  // Another reader of the same text, at its start.
  std::unique_ptr<TIpBase64FileStream> NewReader() const;
  // The size of the form of Bytes bytes: whole lines, then the padded rest on a line of its own.
  static std::int64_t EncodedSize(std::int64_t Bytes);

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  // The text is made from the file: writing changes nothing.
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;

 private:
  static constexpr std::int64_t WindowLines = 1024;

  // Makes the window hold the lines from the one at Position on.
  void LoadWindow(std::int64_t Position);

  std::shared_ptr<TIpMemMapStream> FFile;
  std::int64_t FBytes;
  std::int64_t FSize;
  std::int64_t FPosition = 0;
  std::unique_ptr<TSixBitCoder> FCoder;
  std::unique_ptr<std::uint8_t[]> FInput;
  std::unique_ptr<char[]> FChars;   // the window's characters before the line breaks
  std::unique_ptr<char[]> FWindow;  // the window's lines
  std::int64_t FWindowStart = 0;    // position of its first byte
  std::int64_t FWindowSize = 0;
};

}  // namespace ip
