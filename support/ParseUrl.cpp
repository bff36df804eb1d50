// Splits an address or URL text into its parts, one character at a time. The rules are loose on
// purpose: they accept the host names, "host:port" pairs, drive paths and full URLs that users
// type into an address field, and stop quietly at the first character that fits nothing.

#include "support/IpUtils.h"

namespace ip {

namespace {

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
bool IsQueryStart(char C) { return C == '?' || C == '&'; }
bool IsHostChar(char C) { return IsLetter(C) || IsDigit(C) || C == '-' || C == '.' || C == '_'; }

class TUrlParser {
 public:
  TUrlParser(const std::string& AText, TIpAddrRec& ARec) : Text(AText), Rec(ARec) {}

  void Run() {
    for (const char c : Text) {
      Step(c);
      if (State == TUrlState::Stop) break;
    }
    Finish();
  }

 private:
  void Step(char C) {
    switch (State) {
      case TUrlState::Start: OnStart(C); break;
      case TUrlState::LeadingSpace: OnLeadingSpace(C); break;
      case TUrlState::Word: OnWord(C); break;
      case TUrlState::WordColon: OnWordColon(C); break;
      case TUrlState::AfterScheme: OnAfterScheme(C); break;
      case TUrlState::DrivePath: OnDrivePath(C); break;
      case TUrlState::Host: OnHost(C); break;
      case TUrlState::UserWord: OnUserWord(C); break;
      case TUrlState::Password: OnPassword(C); break;
      case TUrlState::Port: OnPort(C); break;
      case TUrlState::Path: OnPath(C); break;
      case TUrlState::Fragment: OnFragment(C); break;
      case TUrlState::Query: OnQuery(C); break;
      case TUrlState::TrailingSpace: OnTrailingSpace(C); break;
      case TUrlState::Stop: break;
    }
  }

  void OnStart(char C) {
    if (C == ' ') State = TUrlState::LeadingSpace;
    else if (C == '.' || IsSlash(C)) BeginPath(C);
    else if (IsDigit(C)) BeginHost(C);
    else if (IsLetter(C)) BeginWord(C);
    else State = TUrlState::Stop;
  }

  void OnLeadingSpace(char C) {
    if (C == ' ') return;
    if (IsLetter(C) || C == '-' || C == '_') BeginWord(C);
    else if (C == '.' || IsSlash(C)) BeginPath(C);
    else if (IsDigit(C)) BeginHost(C);
    else State = TUrlState::Stop;
  }

  void OnWord(char C) {
    if (IsHostChar(C)) {
      Word += C;
    } else if (IsSlash(C)) {
      // Without a scheme, a dotless word before a slash is the first step of a relative path.
      if (!SchemeFound && Word.find('.') == std::string::npos) PathBuf = Word;
      else Rec.Host = Word;
      Word.clear();
      BeginPath(C);
    } else if (C == ':' || C == '|') {
      OnWordSeparator(C);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else {
      Rec.Host = Word;
      Word.clear();
      State = TUrlState::Host;
    }
  }

  // A colon (or the old '|' drive marker) after a word: drive letter, host before a port,
  // user before a password, or the scheme.
  void OnWordSeparator(char C) {
    if (Word.size() == 1) {
      BeginDrivePath(C);
    } else if (Word.find('.') != std::string::npos) {
      Rec.Host = Word;
      State = TUrlState::Port;
    } else if (!Rec.Scheme.empty()) {
      State = TUrlState::WordColon;
    } else {
      Rec.Scheme = Word;
      SchemeFound = true;
      Word.clear();
      State = TUrlState::AfterScheme;
    }
  }

  void OnWordColon(char C) {
    if (IsSlash(C)) {
      Rec.Scheme = Word;
      SchemeFound = true;
      Word.clear();
      State = TUrlState::AfterScheme;
    } else if (IsDigit(C)) {
      Rec.Host = Word;
      Word.clear();
      Rec.Port += C;
      State = TUrlState::Port;
    } else if (C == ':') {
      TakeUserName(TUrlState::Password);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else if (IsLetter(C)) {
      TakeUserName(TUrlState::Password);
      Rec.Password += C;
    }
  }

  void OnAfterScheme(char C) {
    if (C == '/') return;
    if (C == '.' || C == '\\') {
      PathBuf += C;
      State = TUrlState::DrivePath;
      return;
    }
    Word = C;
    State = Text.find('@') != std::string::npos ? TUrlState::UserWord : TUrlState::Word;
  }

  void OnDrivePath(char C) {
    if (C == '#') {
      SetPathFromBuffer();
      State = TUrlState::Fragment;
    } else if (IsQueryStart(C)) {
      SetPathFromBuffer();
      BeginQuery(C);
    } else {
      PathBuf += C;
    }
  }

  void OnHost(char C) {
    if (C == ' ') State = TUrlState::TrailingSpace;
    else if (IsHostChar(C)) Rec.Host += C;
    else if (IsSlash(C)) BeginPath(C);
    else if (C == ':') State = TUrlState::Port;
  }

  void OnUserWord(char C) {
    if (C == ':' || C == '|') {
      if (Word.size() == 1) BeginDrivePath(C);
      else TakeUserName(TUrlState::Password);
    } else if (C == '@') {
      TakeUserName(TUrlState::Host);
    } else {
      Word += C;
    }
  }

  void OnPassword(char C) {
    if (C == '@') State = TUrlState::Host;
    else Rec.Password += C;
  }

  void OnPort(char C) {
    if (C == ' ') State = TUrlState::TrailingSpace;
    else if (IsSlash(C)) BeginPath(C);
    else if (IsDigit(C)) Rec.Port += C;
    else State = TUrlState::Stop;
  }

  void OnPath(char C) {
    if (C == ' ') {
      State = TUrlState::TrailingSpace;
    } else if (C == '#') {
      MovePathBuffer();
      State = TUrlState::Fragment;
    } else if (IsQueryStart(C)) {
      MovePathBuffer();
      BeginQuery(C);
    } else {
      PathBuf += C;
    }
  }

  void OnFragment(char C) {
    if (IsQueryStart(C)) {
      MovePathBuffer();
      BeginQuery(C);
    } else {
      Rec.Fragment += C;
    }
  }

  void OnQuery(char C) {
    if (C == ' ') State = TUrlState::TrailingSpace;
    else Rec.Query += C;
  }

  void OnTrailingSpace(char C) {
    if (C != ' ') State = TUrlState::Stop;
  }

  void Finish() {
    if (!Word.empty()) Rec.Host = Word;
    if (Rec.Path.empty()) Rec.Path = PathBuf.empty() ? "/" : TrimSpaces(PathBuf);
  }

  void BeginWord(char C) {
    Word += C;
    State = TUrlState::Word;
  }
  void BeginHost(char C) {
    Rec.Host += C;
    State = TUrlState::Host;
  }
  void BeginPath(char C) {
    PathBuf += C;
    State = TUrlState::Path;
  }
  void BeginDrivePath(char C) {
    PathBuf = Word + C;
    Word.clear();
    State = TUrlState::DrivePath;
  }
  void BeginQuery(char C) {
    Rec.QueryDelimiter = C;
    State = TUrlState::Query;
  }
  void TakeUserName(TUrlState Next) {
    Rec.UserName = Word;
    Word.clear();
    State = Next;
  }
  // A drive path keeps its buffer after a '#' or '?'; a plain path hands it over.
  void SetPathFromBuffer() {
    if (!PathBuf.empty()) Rec.Path = TrimSpaces(PathBuf);
  }
  void MovePathBuffer() {
    SetPathFromBuffer();
    PathBuf.clear();
  }

  const std::string& Text;
  TIpAddrRec& Rec;
  TUrlState State = TUrlState::Start;
  std::string Word;
  std::string PathBuf;
  bool SchemeFound = false;
};

}  // namespace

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
