// The media types of attached files: the system's table, the built-in one that stands in for it,
// and reading a table in the system's form.

#include "mail/MediaTypes.h"

#include <gtest/gtest.h>

#include "tests/common/RunCommand.h"
#include "tests/common/TestData.h"

namespace {

using ip::TIpMediaType;
using ip::TIpMediaTypes;

// A file name, with or without folders, and the type that every table must give for it.
struct LookupCase {
  const char* Name;
  TIpMediaType Type;
};

// Upper case in an extension makes no difference. A name without a usable extension gets
// application/octet-stream; that includes ".profile", whose only dot is the first character, and
// "trailing.", with nothing after the dot.
const LookupCase LookupCases[] = {
    {"voice.wav", {"audio", "x-wav"}},
    {"scan.tif", {"image", "tiff"}},
    {"tune.aif", {"audio", "x-aiff"}},
    {"letter.rtf", {"application", "rtf"}},
    {"PHOTO.JPG", {"image", "jpeg"}},
    {"Report.Pdf", {"application", "pdf"}},
    {"shot.png", {"image", "png"}},
    {"notes.txt", {"text", "plain"}},
    {"saved.eml", {"message", "rfc822"}},
    // The last dot counts, in the name only, never in a folder.
    {"/home/ann/photos.2024/data.tar.gz", {"application", "gzip"}},
    {"/home/ann/photos.jpg/readme", {"application", "octet-stream"}},
    {"figures.unknownext", {"application", "octet-stream"}},
    {"noextension", {"application", "octet-stream"}},
    {".profile", {"application", "octet-stream"}},
    {"trailing.", {"application", "octet-stream"}},
    {"", {"application", "octet-stream"}},
};

// The system's table is what the program reads at run time; the built-in table must give the
// same answers where the system has no table.
TEST(MediaTypes, SystemAndBuiltInTablesAgreeOnWhatPeopleAttach) {
  const TIpMediaTypes& system = TIpMediaTypes::System();
  // Stops the test here when the system has no table, since System() would then have no table of
  // its own to compare with the built-in one.
  ASSERT_TRUE(system.FromSystemFile()) << ip::SystemMediaTypesFile << " is not installed";
  // Equal addresses show that both calls return the same object.
  EXPECT_EQ(&system, &TIpMediaTypes::System()) << "read once";
  const TIpMediaTypes builtIn = TIpMediaTypes::BuiltIn();
  EXPECT_FALSE(builtIn.FromSystemFile());
  for (const LookupCase& c : LookupCases) {
    SCOPED_TRACE(c.Name);
    // Three ways to the same answer: the system's table, the built-in one, and the free function.
    EXPECT_EQ(system.ForFileName(c.Name), c.Type);
    EXPECT_EQ(builtIn.ForFileName(c.Name), c.Type);
    EXPECT_EQ(ip::MediaTypeOfFile(c.Name), c.Type);
  }
}

TEST(MediaTypes, TableFileIsReadInItsOwnForm) {
  testutil::TempDir dir;
  const std::string path = dir.File("mime.types");
  // Each line tests one rule: a "#" starts a comment at the beginning of a line or later in it,
  // tabs and runs of spaces both separate, a type needs a slash, a type may stand without
  // extensions, and a blank line is skipped.
  testutil::WriteFile(path,
                      "# a comment naming text/x-comment cmt\n"
                      "application/x-first\tdup ONE   two  # x/y three\r\n"
                      "application/x-second dup\n"
                      "notatype four\n"
                      "image/x-lonely\n"
                      "   \n");
  const TIpMediaTypes table = TIpMediaTypes::FromFile(path);
  // True although the path is a temporary one: it tells that the entries came from a file and not
  // from the built-in table.
  EXPECT_TRUE(table.FromSystemFile());
  EXPECT_EQ(table.Count(), 3u);
  // The table says "ONE" and the name "one"; the next check has it the other way round, so case is
  // ignored on both sides.
  EXPECT_EQ(table.ForFileName("a.one"), (TIpMediaType{"application", "x-first"}));
  EXPECT_EQ(table.ForFileName("a.TWO"), (TIpMediaType{"application", "x-first"}))
      << "a CR before the line end is no part of the extension";
  EXPECT_EQ(table.ForFileName("a.dup"), (TIpMediaType{"application", "x-first"}))
      << "the first type to name an extension keeps it";
  // "three" stands behind a "#", "cmt" in a comment line, and "four" follows a word without a
  // slash. "txt" is known to the built-in table, so its absence here shows that a file with
  // entries replaces that table and is not merged with it.
  for (const char* unknown : {"a.three", "a.cmt", "a.four", "a.txt"}) {
    EXPECT_EQ(table.ForFileName(unknown), (TIpMediaType{"application", "octet-stream"})) << unknown;
  }
}

TEST(MediaTypes, MissingUnreadableOrEmptyTableGivesTheBuiltInOne) {
  testutil::TempDir dir;
  const std::string empty = dir.File("empty.types");
  testutil::WriteFile(empty, "# nothing but a comment\n");
  // The three cases are a path with no file, a folder in place of a file, and a file that can be
  // read but holds no entry.
  for (const std::string& path : {dir.File("missing.types"), dir.Path, empty}) {
    SCOPED_TRACE(path);
    const TIpMediaTypes table = TIpMediaTypes::FromFile(path);
    EXPECT_FALSE(table.FromSystemFile());
    // The same count as the built-in table, so nothing was lost or added on the way to the
    // fallback.
    EXPECT_EQ(table.Count(), TIpMediaTypes::BuiltIn().Count());
    EXPECT_EQ(table.ForFileName("x.wav"), (TIpMediaType{"audio", "x-wav"}));
  }
}

}  // namespace
