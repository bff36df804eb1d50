#pragma once
// The media type of a file by its name, from the system's media-type database: /etc/mime.types,
// which Debian's media-types package installs. Without it a short table built in here answers.

#include <string>
#include <string_view>
#include <unordered_map>

namespace ip {

// A media type split at its slash: "image" and "jpeg".
struct TIpMediaType {
  std::string Type;
  std::string Subtype;
  bool operator==(const TIpMediaType&) const = default;
};

// Where the system keeps its table of media types and their extensions.
inline constexpr const char* SystemMediaTypesFile = "/etc/mime.types";

class TIpMediaTypes {
 public:
  // Reads a table in the form of /etc/mime.types: lines of "type/subtype ext ext ...", '#' to the
  // end of a line is a comment; the first type to name an extension keeps it. A file that is
  // missing, unreadable or names no extension gives the built-in table; this never raises.
  static TIpMediaTypes FromFile(const std::string& Path);
  // The built-in table alone.
  static TIpMediaTypes BuiltIn();
  // The system's table, read from SystemMediaTypesFile on first use, once per process.
  static const TIpMediaTypes& System();

  // The type of the file by the extension after the last dot of its name (the text after the
  // last '/'), in any case; application/octet-stream when the extension is unknown, the name has
  // none, or the name is a dot file such as ".profile".
  TIpMediaType ForFileName(std::string_view FileName) const;
  // True when the table came from a file rather than from the built-in table.
  bool FromSystemFile() const { return FFromFile; }
  std::size_t Count() const { return FTypes.size(); }

 private:
  std::unordered_map<std::string, std::string> FTypes;  // lower-case extension: "type/subtype"
  bool FFromFile = false;
};

// TIpMediaTypes::System().ForFileName(FileName).
TIpMediaType MediaTypeOfFile(std::string_view FileName);

}  // namespace ip
