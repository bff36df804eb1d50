// The media types of attached files: the system's table read once, lazily, into a hash map, so
// that each look-up costs one hash of the extension whatever the table's size.

#include "mail/MediaTypes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/IpUtils.h"

namespace ip {

namespace {

// What a machine without the media-types package still knows, in the file's own form and with
// the file's entries: the kinds of files people attach most.
constexpr std::string_view BuiltInTable = R"(
application/gzip                      gz
application/json                      json
application/msword                    doc
application/pdf                       pdf
application/postscript                ps eps ai
application/rtf                       rtf
application/vnd.ms-excel              xls
application/vnd.ms-powerpoint         ppt
application/vnd.oasis.opendocument.presentation odp
application/vnd.oasis.opendocument.spreadsheet  ods
application/vnd.oasis.opendocument.text         odt
application/vnd.openxmlformats-officedocument.presentationml.presentation pptx
application/vnd.openxmlformats-officedocument.spreadsheetml.sheet         xlsx
application/vnd.openxmlformats-officedocument.wordprocessingml.document   docx
application/x-7z-compressed           7z
application/x-tar                     tar
application/x-xz                      xz
application/xml                       xml
application/zip                       zip
audio/flac                            flac
audio/mpeg                            mp3 mpga mp2
audio/ogg                             ogg oga opus spx
audio/x-aiff                          aif aiff aifc
audio/x-wav                           wav
image/bmp                             bmp
image/gif                             gif
image/jpeg                            jpeg jpg jpe jfif
image/png                             png
image/svg+xml                         svg svgz
image/tiff                            tiff tif
image/webp                            webp
message/rfc822                        eml mail
text/calendar                         ics
text/csv                              csv
text/html                             html htm
text/markdown                         md markdown
text/plain                            txt text
text/vcard                            vcf vcard
video/mp4                             mp4
video/mpeg                            mpeg mpg mpe
video/quicktime                       qt mov
video/webm                            webm
video/x-msvideo                       avi
)";

// The answer whenever a name leads to no table entry; callers get a copy.
const TIpMediaType OctetStream{"application", "octet-stream"};

// LF is left out because ReadTable has already cut the text there. CR is included so that the last
// extension of a line ending in CR LF does not keep it.
bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

// The next word of Line, taken off its front; empty at its end.
std::string_view NextWord(std::string_view& Line) {
  std::size_t start = 0;
  while (start < Line.size() && IsSpace(Line[start])) ++start;
  std::size_t end = start;
  while (end < Line.size() && !IsSpace(Line[end])) ++end;
  // The word is a view into the caller's text, not a copy, so it lives only as long as that text.
  // From "image/jpeg  jpeg jpg" it is "image/jpeg", and Line keeps "  jpeg jpg" for the next call.
  const std::string_view word = Line.substr(start, end - start);
  Line.remove_prefix(end);
  return word;
}

// Adds to Types without clearing it. Keys and values are copied into strings of their own, so the
// map outlives Text.
void ReadTable(std::string_view Text, std::unordered_map<std::string, std::string>& Types) {
  while (!Text.empty()) {
    // The last line may have no LF: find then gives npos, and the minimum makes it the end of the
    // text.
    const auto lineEnd = std::min(Text.find('\n'), Text.size());
    std::string_view line = Text.substr(0, lineEnd);
    // Steps over the LF too, but not beyond the end, which remove_prefix does not allow.
    Text.remove_prefix(std::min(lineEnd + 1, Text.size()));
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    const std::string_view type = NextWord(line);
    // Passes over blank and comment lines, whose first word is empty, and guarantees that every
    // stored type has the slash ForFileName splits at.
    if (type.find('/') == std::string_view::npos) continue;
    for (std::string_view extension = NextWord(line); !extension.empty();
         extension = NextWord(line)) {
      // emplace leaves an existing key alone, which is how the first type to name an extension
      // keeps it. Keys are lowered here and again at look-up, so "JPG" and "jpg" meet.
      Types.emplace(LowerCase(extension), type);
    }
  }
}

}  // namespace

// The two tables are never merged: a file that names even one extension replaces the built-in
// table entirely.
TIpMediaTypes TIpMediaTypes::FromFile(const std::string& Path) {
  TIpMediaTypes table;
  std::ifstream in(Path, std::ios::binary);
  if (in) {
    std::ostringstream text;
    // An empty file sets the fail bit of text, which does no harm: the view is empty and the count
    // below decides.
    text << in.rdbuf();
    ReadTable(text.view(), table.FTypes);
  }
  if (table.FTypes.empty()) return BuiltIn();
  table.FFromFile = true;
  return table;
}

TIpMediaTypes TIpMediaTypes::BuiltIn() {
  TIpMediaTypes table;
  ReadTable(BuiltInTable, table.FTypes);
  return table;
}

const TIpMediaTypes& TIpMediaTypes::System() {
  // Initialised by the first caller while other threads wait, then only read, so look-ups need no
  // lock. A change to the system's file shows only after a restart.
  static const TIpMediaTypes table = FromFile(SystemMediaTypesFile);
  return table;
}

TIpMediaType TIpMediaTypes::ForFileName(std::string_view FileName) const {
  // The directory goes first, so that a dot in it, as in "notes.d/readme", is not taken for the
  // start of an extension.
  if (const auto slash = FileName.rfind('/'); slash != std::string_view::npos) {
    FileName.remove_prefix(slash + 1);
  }
  const auto dot = FileName.rfind('.');
  // A name that begins with its only dot names no extension.
  if (dot == std::string_view::npos || dot == 0) return OctetStream;
  // Only the last extension counts: "backup.tar.gz" looks up "gz" and gives application/gzip. A
  // name ending in a dot looks up an empty key, which ReadTable never stores, and so falls back to
  // OctetStream.
  const auto found = FTypes.find(LowerCase(FileName.substr(dot + 1)));
  if (found == FTypes.end()) return OctetStream;
  const std::string& type = found->second;
  const auto slash = type.find('/');
  return {type.substr(0, slash), type.substr(slash + 1)};
}

TIpMediaType MediaTypeOfFile(std::string_view FileName) {
  return TIpMediaTypes::System().ForFileName(FileName);
}

}  // namespace ip
