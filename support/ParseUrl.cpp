// Splits an address or URL text into its parts, one character at a time. The rules are loose on
// purpose: they accept the host names, "host:port" pairs, drive paths and full URLs that users
// type into an address field, and stop quietly at the first character that fits nothing.

#include "support/IpUtils.h"

namespace ip {

namespace {

// Cuts an address or URL text into the fields of a TIpAddrRec in one pass, with a state machine
// that hands each character to the handler of the current state. Text whose role is still open
// gathers in FWord, and the delimiter after it decides whether it becomes scheme, user name, host
// or the start of a path. Path text gathers in FPathBuf until a fragment, a query or the end
// settles it. Finish must run last, even after an early stop, because it places what both buffers
// still hold.
enum class TUrlState {
  Start,
  LeadingSpace,
  Word,
  WordColon,
  AfterScheme,
  DrivePath,
  Host,
  UserWord,
  Password,
  Port,
  Path,
  Fragment,
  Query,
  TrailingSpace,
  Stop
};

bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsSlash(char C) { return C == '/' || C == '\\'; }
// An '&' opens a query just as '?' does, so "/a&b=1" gives path "/a" and query "b=1". Inside the
// query a further '&' is plain text.
bool IsQueryStart(char C) { return C == '?' || C == '&'; }
bool IsHostChar(char C) { return IsLetter(C) || IsDigit(C) || C == '-' || C == '.' || C == '_'; }

class TUrlParser {
 public:
  TUrlParser(const std::string& Text, TIpAddrRec& Rec) : FText(Text), FRec(Rec) {}

  void Run() {
    for (const char c : FText) {
      Step(c);
      if (FState == TUrlState::Stop) break;
    }
    Finish();
  }

 private:
  void Step(char C) {
    switch (FState) {
      case TUrlState::Start:
        OnStart(C);
        break;
      case TUrlState::LeadingSpace:
        OnLeadingSpace(C);
        break;
      case TUrlState::Word:
        OnWord(C);
        break;
      case TUrlState::WordColon:
        OnWordColon(C);
        break;
      case TUrlState::AfterScheme:
        OnAfterScheme(C);
        break;
      case TUrlState::DrivePath:
        OnDrivePath(C);
        break;
      case TUrlState::Host:
        OnHost(C);
        break;
      case TUrlState::UserWord:
        OnUserWord(C);
        break;
      case TUrlState::Password:
        OnPassword(C);
        break;
      case TUrlState::Port:
        OnPort(C);
        break;
      case TUrlState::Path:
        OnPath(C);
        break;
      case TUrlState::Fragment:
        OnFragment(C);
        break;
      case TUrlState::Query:
        OnQuery(C);
        break;
      case TUrlState::TrailingSpace:
        OnTrailingSpace(C);
        break;
      case TUrlState::Stop:
        break;
    }
  }

  void OnStart(char C) {
    if (C == ' ')
      FState = TUrlState::LeadingSpace;
    else if (C == '.' || IsSlash(C))
      BeginPath(C);
    else if (IsDigit(C))
      BeginHost(C);
    else if (IsLetter(C))
      BeginWord(C);
    else
      FState = TUrlState::Stop;
  }

  void OnLeadingSpace(char C) {
    if (C == ' ') return;
    if (IsLetter(C) || C == '-' || C == '_')
      BeginWord(C);
    else if (C == '.' || IsSlash(C))
      BeginPath(C);
    else if (IsDigit(C))
      BeginHost(C);
    else
      FState = TUrlState::Stop;
  }

  void OnWord(char C) {
    if (IsHostChar(C)) {
      FWord += C;
    } else if (IsSlash(C)) {
      // Without a scheme, a dotless word before a slash is the first step of a relative path.
      if (!FSchemeFound && FWord.find('.') == std::string::npos)
        FPathBuf = FWord;
      else
        FRec.Host = FWord;
      // Finish takes a word left here for the host, so it must go once it is path text: "docs/a"
      // ends with path "docs/a" and no host.
      FWord.clear();
      BeginPath(C);
    } else if (C == ':' || C == '|') {
      OnWordSeparator(C);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else {
      FRec.Host = FWord;
      FWord.clear();
      FState = TUrlState::Host;
    }
  }

  // A colon (or the old '|' drive marker) after a word: drive letter, host before a port,
  // user before a password, or the scheme.
  void OnWordSeparator(char C) {
    if (FWord.size() == 1) {
      BeginDrivePath(C);
    } else if (FWord.find('.') != std::string::npos) {
      // A dot marks a host, so "mail.local:25" gives host "mail.local" and port "25". FWord stays
      // filled, and Finish writes the same host again.
      FRec.Host = FWord;
      FState = TUrlState::Port;
    } else if (!FRec.Scheme.empty()) {
      FState = TUrlState::WordColon;
    } else {
      FRec.Scheme = FWord;
      FSchemeFound = true;
      FWord.clear();
      FState = TUrlState::AfterScheme;
    }
  }

  void OnWordColon(char C) {
    if (IsSlash(C)) {
      FRec.Scheme = FWord;
      FSchemeFound = true;
      FWord.clear();
      FState = TUrlState::AfterScheme;
    } else if (IsDigit(C)) {
      FRec.Host = FWord;
      FWord.clear();
      FRec.Port += C;
      FState = TUrlState::Port;
    } else if (C == ':') {
      TakeUserName(TUrlState::Password);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else if (IsLetter(C)) {
      TakeUserName(TUrlState::Password);
      FRec.Password += C;
    }
  }

  void OnAfterScheme(char C) {
    if (C == '/') return;
    if (C == '.' || C == '\\') {
      FPathBuf += C;
      FState = TUrlState::DrivePath;
      return;
    }
    FWord = C;
    // The look ahead is needed because the two states accept different text: UserWord gathers
    // everything up to ':', '|' or '@', so a user "a+b" stays whole, while Word ends at the '+'.
    FState = FText.find('@') != std::string::npos ? TUrlState::UserWord : TUrlState::Word;
  }

  void OnDrivePath(char C) {
    if (C == '#') {
      SetPathFromBuffer();
      FState = TUrlState::Fragment;
    } else if (IsQueryStart(C)) {
      SetPathFromBuffer();
      BeginQuery(C);
    } else {
      // Spaces inside are kept, as in "c:/my files/a", whereas a space ends a path in OnPath.
      FPathBuf += C;
    }
  }

  // FWord is empty in this state, so Finish leaves the host gathered here as it is.
  void OnHost(char C) {
    if (C == ' ')
      FState = TUrlState::TrailingSpace;
    else if (IsHostChar(C))
      FRec.Host += C;
    else if (IsSlash(C))
      BeginPath(C);
    else if (C == ':')
      FState = TUrlState::Port;
  }

  void OnUserWord(char C) {
    if (C == ':' || C == '|') {
      if (FWord.size() == 1)
        BeginDrivePath(C);
      else
        TakeUserName(TUrlState::Password);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else {
      FWord += C;
    }
  }

  // Only '@' ends the password, so it may hold ':', '/' or spaces.
  void OnPassword(char C) {
    if (C == '@')
      FState = TUrlState::Host;
    else
      FRec.Password += C;
  }

  void OnPort(char C) {
    if (C == ' ')
      FState = TUrlState::TrailingSpace;
    else if (IsSlash(C))
      BeginPath(C);
    else if (IsDigit(C))
      FRec.Port += C;
    else
      FState = TUrlState::Stop;
  }

  void OnPath(char C) {
    if (C == ' ') {
      FState = TUrlState::TrailingSpace;
    } else if (C == '#') {
      MovePathBuffer();
      FState = TUrlState::Fragment;
    } else if (IsQueryStart(C)) {
      MovePathBuffer();
      BeginQuery(C);
    } else {
      FPathBuf += C;
    }
  }

  // The fragment is expected before the query: "/p#f?q" gives fragment "f" and query "q", while a
  // '#' after the '?' stays in the query.
  void OnFragment(char C) {
    if (IsQueryStart(C)) {
      // After a plain path the buffer is already empty and Path stays; after a drive path the kept
      // buffer writes the same Path again.
      MovePathBuffer();
      BeginQuery(C);
    } else {
      FRec.Fragment += C;
    }
  }

  void OnQuery(char C) {
    if (C == ' ')
      FState = TUrlState::TrailingSpace;
    else
      FRec.Query += C;
  }

  void OnTrailingSpace(char C) {
    if (C != ' ') FState = TUrlState::Stop;
  }

  void Finish() {
    // A word that met no delimiter is the host, as with a bare "localhost".
    if (!FWord.empty()) FRec.Host = FWord;
    // Path is still empty here unless a '#' or a query start has set it. With no path text it
    // becomes "/", even for an empty input.
    if (FRec.Path.empty()) FRec.Path = FPathBuf.empty() ? "/" : TrimSpaces(FPathBuf);
  }

  void BeginWord(char C) {
    FWord += C;
    FState = TUrlState::Word;
  }
  void BeginHost(char C) {
    FRec.Host += C;
    FState = TUrlState::Host;
  }
  void BeginPath(char C) {
    FPathBuf += C;
    FState = TUrlState::Path;
  }
  void BeginDrivePath(char C) {
    FPathBuf = FWord + C;
    FWord.clear();
    FState = TUrlState::DrivePath;
  }
  void BeginQuery(char C) {
    FRec.QueryDelimiter = C;
    FState = TUrlState::Query;
  }
  void TakeUserName(TUrlState Next) {
    FRec.UserName = FWord;
    FWord.clear();
    FState = Next;
  }
  // A drive path keeps its buffer after a '#' or '?'; a plain path hands it over.
  void SetPathFromBuffer() {
    if (!FPathBuf.empty()) FRec.Path = TrimSpaces(FPathBuf);
  }
  void MovePathBuffer() {
    SetPathFromBuffer();
    FPathBuf.clear();
  }

  const std::string& FText;
  TIpAddrRec& FRec;
  TUrlState FState = TUrlState::Start;
  std::string FWord;
  std::string FPathBuf;
  bool FSchemeFound = false;
};

}  // namespace

// Text must not be one of the fields of Rec, since clearing them would empty the input before it
// is read.
void ParseUrl(const std::string& Text, TIpAddrRec& Rec) {
  Rec.Scheme.clear();
  Rec.UserName.clear();
  Rec.Password.clear();
  Rec.Host.clear();
  Rec.Port.clear();
  Rec.Path.clear();
  Rec.Fragment.clear();
  Rec.Query.clear();
  TUrlParser(Text, Rec).Run();
}

}  // namespace ip
