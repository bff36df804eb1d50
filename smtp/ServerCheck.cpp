// Checking a server: the client's stLogon task (connect, greeting, EHLO, TLS, logon) read event
// by event into steps, then QUIT sent by the check itself, after a failure too, so that the
// server is left as politely as a send leaves it. The steps and the end are queued and raised
// from the check's own hidden window, so they reach the application the way the client's events
// do, also when the connect fails inside Start.

#include "smtp/ServerCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <sstream>
#include <utility>

#include "smtp/Outcome.h"
#include "support/IpUtils.h"

namespace ip {

namespace {

std::string Joined(const TStringList& Words) {
  std::string text;
  for (const std::string& word : Words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string YesNo(bool Offered) { return Offered ? "offered" : "not offered"; }

// The mechanism a logon state speaks.
std::string MechanismOf(TIpSmtpStates State) {
  switch (State) {
    case ssAuthPlain:
      return "PLAIN";
    case ssAuthXOAuth2:
      return "XOAUTH2";
    // ssAuthLogin, ssAuthUser and ssAuthPass are the steps of one LOGIN exchange and share this
    // name. Replied asks only after IsLogonState, so no state outside a logon gets here.
    default:
      return "LOGIN";
  }
}

bool IsLogonState(TIpSmtpStates State) {
  return State == ssAuthLogin || State == ssAuthUser || State == ssAuthPass ||
         State == ssAuthPlain || State == ssAuthXOAuth2;
}

// The reporter's words for the failure, as a sentence of its own with the hint that helps.
std::string FailureSentence(const TIpTaskEnd& End) {
  std::string text = FailureText(End);
  // The cast keeps a byte above 127 from reaching toupper as a negative number, which is
  // undefined.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  const std::string hint = OutcomeHint(End);
  return hint.empty() ? text : text + ". " + hint;
}

}  // namespace

TIpServerExtensions ReadServerExtensions(const TStringList& EhloReply) {
  TIpServerExtensions offered;
  // Starts at 1 because the first line names the server. An empty or one-line reply therefore
  // leaves every extension as not offered.
  for (std::size_t i = 1; i < EhloReply.size(); ++i) {
    const std::string& line = EhloReply[i];
    // Drops the three-digit code and its separator: "250-SIZE 1000" becomes "SIZE 1000". A line of
    // four characters or fewer gives an empty keyword and is passed over.
    const std::string text = line.size() > 4 ? line.substr(4) : std::string();
    // The "=" is a separator for the older form: "AUTH=LOGIN PLAIN" gives the keyword "AUTH" and
    // the rest "LOGIN PLAIN", just as "AUTH LOGIN PLAIN" does.
    const std::string keyword = UpperCase(text.substr(0, text.find_first_of(" =")));
    // The size test matters for a bare keyword such as "PIPELINING": substr from one past its end
    // would throw std::out_of_range.
    const std::string rest =
        keyword.size() < text.size() ? text.substr(keyword.size() + 1) : std::string();
    if (keyword == "SIZE") {
      offered.Size = true;
      std::istringstream words(rest);
      std::string word;
      std::uint64_t limit = 0;
      if (words >> word) {
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), limit);
        // The whole word has to be a number. "10M" parses as 10 and stops at the M, and a value
        // over 64 bits reports an error; both count as no limit stated.
        if (error != std::errc() || end != word.data() + word.size()) limit = 0;
      }
      offered.SizeLimit = limit;
    } else if (keyword == "8BITMIME") {
      offered.EightBitMime = true;
    } else if (keyword == "SMTPUTF8") {
      offered.SmtpUtf8 = true;
    } else if (keyword == "PIPELINING") {
      offered.Pipelining = true;
    } else if (keyword == "STARTTLS") {
      offered.StartTls = true;
    } else if (keyword == "AUTH") {
      std::istringstream words(rest);
      std::string word;
      while (words >> word) {
        word = UpperCase(word);
        // A server may send both "AUTH" and "AUTH=" lines with the same mechanisms; each is kept
        // once, in the order first seen.
        if (std::find(offered.AuthMechanisms.begin(), offered.AuthMechanisms.end(), word) ==
            offered.AuthMechanisms.end()) {
          offered.AuthMechanisms.push_back(word);
        }
      }
    } else if (!keyword.empty()) {
      offered.Others.push_back(keyword);
    }
  }
  return offered;
}

// ---- Construction and the event queue ---------------------------------------------------------

TIpServerCheck::TIpServerCheck() : FClient(std::make_unique<TIpSmtpClient>()) {
  FWindow = platform::CreateWindow(
      [this](platform::UINT Msg, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        if (Msg == ServerCheckNotifyMessage) RaiseNextEvent();
        return 0;
      });
  HookClient();
}

TIpServerCheck::~TIpServerCheck() {
  platform::DestroyWindow(FWindow);
  // The client goes with the check; nothing of it may call back into a check half gone.
  FClient->OnStateChange = nullptr;
  // FClient is declared ahead of the check's other private fields, so it is destroyed after them.
  // A handler left in place could then write to FSteps or FPending when they no longer exist.
  FClient->OnResponse = nullptr;
  FClient->OnMultiLineResponse = nullptr;
  FClient->OnConnectError = nullptr;
  FClient->OnError = nullptr;
  FClient->OnNotice = nullptr;
  FClient->OnTaskComplete = nullptr;
  FClient->OnStatus = nullptr;
}

// Each queued event is matched by one window message, and each message raises one event. The event
// goes in first so that the message finds it; a failed post takes it out again to keep the two in
// step.
void TIpServerCheck::PostEvent(TEvent Event) {
  FPending.push_back(std::move(Event));
  if (!platform::PostMessage(FWindow, ServerCheckNotifyMessage, 0, 0)) FPending.pop_back();
}

void TIpServerCheck::RaiseNextEvent() {
  if (FPending.empty()) return;
  const TEvent event = std::move(FPending.front());
  // Off the queue before the handler runs, because a handler may call Cancel or Start, and those
  // can add to FPending.
  FPending.pop_front();
  try {
    if (const auto* step = std::get_if<TStepDone>(&event)) {
      if (OnStep) OnStep(this, step->Step);
    } else {
      // Cleared before OnDone so that the handler can call Start again and reads the final answers
      // from Running and Passed.
      FOpen = false;
      if (OnDone) OnDone(this, std::get<TCheckDone>(event).Passed);
    }
  } catch (const std::exception& e) {
    // An exception from a handler is shown here and goes no further, so it does not unwind through
    // the window callback into the message loop.
    ShowException(e);
  }
}

void TIpServerCheck::HookClient() {
  TIpSmtpClient& client = *FClient;
  client.OnStatus = [this](TIpSockControl*, platform::SOCKET, TIpStatusType Event,
                           const TIpConnRec& Connection, const TIpSockStatRec&) {
    if (Event == stConnect) Connected(Connection);
    if (Event == stDisconnect) Disconnected();
  };
  client.OnResponse = [this](TIpCustomSmtpClient*, TIpSmtpStates To, std::int32_t Code,
                             const std::string&) { Replied(To, Code); };
  // This event brings the lines but no code, so the code is read from the client. Replied takes
  // the text from LastReply for both kinds of reply.
  client.OnMultiLineResponse = [this](TIpCustomSmtpClient* C, TIpSmtpStates To,
                                      const TStringList&) { Replied(To, C->LastReplyCode()); };
  client.OnError = [this](TIpSockControl*, platform::SOCKET, std::int32_t,
                          const std::string& Text) { Failed(Text); };
  client.OnNotice = [this](TIpCustomSmtpClient*, const std::string& Text) { Noticed(Text); };
  client.OnTaskComplete = [this](TIpCustomSmtpClient*, TIpSmtpTasks, const TIpTaskEnd& End) {
    TaskEnded(End);
  };
}

// ---- Starting and stopping --------------------------------------------------------------------

void TIpServerCheck::Start(const std::string& Server, const TLogOnSettings& LogOn) {
  // FOpen also covers the time between Finish and OnDone, when the client may be idle already. The
  // other two tests cover a client that is busy or still connected although no check is open.
  if (FOpen || FClient->State() != ssNoOp || FClient->Connected()) {
    throw EIpBaseException(SWrongState);
  }
  // May throw, so it comes before the fields are reset: a refused Start leaves the steps and
  // failure of the previous check readable.
  ApplyLogOnSettings(*FClient, LogOn);
  FSteps.clear();
  FFailure.clear();
  FEhloRefusal.clear();
  FTlsDone = false;
  FUnencryptedLogon = false;
  FWithTls = LogOn.Security != secNone;
  FImplicitTls = LogOn.Security == secImplicitTls;
  FWithLogon = LogOn.AuthorizationRequired;
  FLogin = LogOn.Login;
  const std::string port = TIpSockControl::PortOfAddress(Server);
  FServerShown = TIpSockControl::HostOfAddress(Server) + ":" +
                 (port.empty() ? std::to_string(FClient->DefaultPort()) : port);
  FProxyShown.clear();
  // Read back from the client, where ApplyLogOnSettings has just put the parsed proxy, or an empty
  // address when there is none.
  if (!FClient->SocksInfo().Address().empty()) {
    FProxyShown =
        FClient->SocksInfo().Address() + ":" + std::to_string(FClient->SocksInfo().Port());
  }
  // These three are set before LogOn because a connect can fail inside that call, and the client's
  // events are ignored while FRunning is false.
  FCurrent = csConnection;
  FRunning = true;
  FOpen = true;
  try {
    FClient->LogOn(Server, false);
  } catch (const std::exception& e) {
    // Before anything connected: the first step has failed, told as the others are.
    Fail(FClient->PlainError().empty() ? e.what() : FClient->PlainError());
    // No task is left whose end would lead to Finish, so it is called here. If the client's events
    // have already finished the check, Fail and Finish both do nothing.
    Finish();
  }
}

void TIpServerCheck::Cancel() {
  // Tests FRunning and not FOpen: once Finish has run there is nothing to stop, even if OnDone is
  // still queued. The failed step and the end are not made here but come from the client's events.
  if (!FRunning) return;
  FClient->Cancel();
}

// ---- Steps ------------------------------------------------------------------------------------

TIpCheckStepKind TIpServerCheck::StepAfter(TIpCheckStepKind Kind) const {
  const TIpCheckStepKind afterGreeting = csExtensions;
  // With STARTTLS the path is connection, greeting, EHLO, TLS, EHLO again, logon, QUIT. FTlsDone
  // keeps the second EHLO from leading back to TLS. With implicit TLS the path is connection, TLS,
  // greeting, EHLO, logon, QUIT. The logon is left out when none is wanted.
  const TIpCheckStepKind afterExtensions = FWithTls && !FTlsDone ? csTls
                                           : FWithLogon          ? csLogon
                                                                 : csQuit;
  switch (Kind) {
    case csConnection:
      return FImplicitTls ? csTls : csGreeting;
    case csTls:
      return FImplicitTls ? csGreeting : csExtensions;
    case csGreeting:
      return afterGreeting;
    case csExtensions:
      return afterExtensions;
    default:
      return csQuit;
  }
}

std::string TIpServerCheck::TitleOf(TIpCheckStepKind Kind) const {
  switch (Kind) {
    case csConnection:
      return "Connection";
    case csGreeting:
      return "Greeting";
    case csExtensions:
      return FTlsDone && !FImplicitTls ? "EHLO after STARTTLS" : "EHLO";
    case csTls:
      return "TLS";
    case csLogon:
      return "Logon";
    case csQuit:
      return "QUIT";
  }
  return {};
}

void TIpServerCheck::Pass(TIpCheckStepKind Kind, TStringList Lines) {
  TIpCheckStep step{Kind, true, TitleOf(Kind), std::move(Lines)};
  // Copied here and moved into the event below, so a step waiting in the queue does not depend on
  // FSteps.
  FSteps.push_back(step);
  PostEvent(TStepDone{std::move(step)});
  // Has to be set before StepAfter and before the next TitleOf, which both read it.
  if (Kind == csTls) FTlsDone = true;
  // From here on a failure is told as the new step's. If STARTTLS is wanted and the task fails
  // right after the first EHLO, the TLS step is the one that fails.
  FCurrent = StepAfter(Kind);
}

void TIpServerCheck::Fail(const std::string& Sentence, TStringList Lines) {
  // FFailure doubles as the mark that a failure has been told, so Sentence must not be empty. QUIT
  // may still pass afterwards, but the check as a whole stays failed.
  if (!FFailure.empty() || !FRunning) return;
  FFailure = Sentence;
  Lines.push_back(Sentence);
  TIpCheckStep step{FCurrent, false, TitleOf(FCurrent), std::move(Lines)};
  FSteps.push_back(step);
  PostEvent(TStepDone{std::move(step)});
}

void TIpServerCheck::Finish() {
  if (!FRunning) return;
  // Several paths can end a check; clearing this first means only one of them posts TCheckDone.
  // The verdict travels in the event, fixed at this moment.
  FRunning = false;
  PostEvent(TCheckDone{FFailure.empty()});
}

// The check, not the client, says QUIT: after a refusal too, while the connection is still
// there; after a dropped connection there is nothing to say it on.
void TIpServerCheck::StartQuit() {
  FCurrent = csQuit;
  if (!FClient->Connected()) {
    Finish();
    return;
  }
  try {
    FClient->Quit();
  } catch (const std::exception&) {
    Finish();
    return;
  }
  // The connection may be lost during Quit itself. Otherwise the check stays open until Replied,
  // Disconnected or Failed ends it.
  if (!FClient->Connected()) Finish();
}

// ---- The client's events ----------------------------------------------------------------------

void TIpServerCheck::Connected(const TIpConnRec& Connection) {
  if (!FRunning || FCurrent != csConnection) return;
  // Through a proxy the line names the proxy in place of the connection's remote address.
  if (!FProxyShown.empty()) {
    Pass(csConnection, {"Connected to " + FServerShown + " through the proxy " + FProxyShown});
    return;
  }
  Pass(csConnection, {"Connected to " + FServerShown + " at " +
                      TIpSockControl::AddressToText(Connection.RemoteAddress) + ":" +
                      std::to_string(Connection.RemotePort)});
}

void TIpServerCheck::Replied(TIpSmtpStates To, std::int32_t Code) {
  if (!FRunning) return;
  const TStringList& reply = FClient->LastReply();
  std::string text;
  for (const std::string& line : reply) text += (text.empty() ? "" : " ") + line;
  // Handled ahead of the refusal tests, so a code other than 221 changes only the wording: the
  // QUIT step passes with whatever the server answered.
  if (To == ssQuit) {
    Pass(csQuit,
         {(Code == 221 ? "The server said goodbye: " : "The server answered QUIT: ") + text});
    // The server closes after its goodbye; a server that does not is not waited for.
    if (FClient->Connected()) FClient->CloseSocket(FClient->DefaultSocket());
    Finish();
    return;
  }
  if (To == ssEhlo && Code != 250 && !TIpCustomSmtpClient::IsRefusal(To, Code)) {
    // HELO follows; the step is told with its answer.
    FEhloRefusal = {"EHLO refused: " + text};
    return;
  }
  // A refusal ends the task, whose end tells it.
  if (TIpCustomSmtpClient::IsRefusal(To, Code)) return;
  switch (To) {
    case ssConnect:
      if (FCurrent == csGreeting) Pass(csGreeting, {text});
      break;
    case ssEhlo:
      // Reached once more after STARTTLS, so Steps can hold two csExtensions entries with
      // different offers, told apart by their titles.
      Pass(csExtensions, ExtensionLines(ReadServerExtensions(reply)));
      break;
    case ssHelo: {
      TStringList lines = FEhloRefusal;
      lines.push_back("HELO answered: " + text + "; no extensions");
      Pass(csExtensions, std::move(lines));
      break;
    }
    default:
      // A logon takes several replies, such as the 334 prompts of LOGIN; only 235 says that it
      // succeeded.
      if (IsLogonState(To) && Code == 235) {
        TStringList lines{"Logged on as " + FLogin + " with " + MechanismOf(To) + ": " + text};
        if (FUnencryptedLogon) lines.push_back(SLogonWithoutEncryption);
        Pass(csLogon, std::move(lines));
      }
      break;
  }
}

void TIpServerCheck::Noticed(const std::string& Text) {
  if (!FRunning) return;
  // Only remembered here; the warning is added to the logon step once the 235 arrives.
  if (Text == SLogonWithoutEncryption) FUnencryptedLogon = true;
  // Notices are recognised by their text: this one by how it begins, the one above by the whole of
  // it. Rewording either outside its shared constant would lose the step or the warning.
  if (Text.rfind(STlsStarted, 0) == 0 && FCurrent == csTls)
    Pass(csTls, TlsLines(FClient->TlsFacts()));
}

// Within a task its end tells the failure; only QUIT comes after the task.
void TIpServerCheck::Failed(const std::string& ErrStr) {
  if (!FRunning || FCurrent != csQuit) return;
  Fail(FClient->PlainError().empty() ? ErrStr : FClient->PlainError());
  Finish();
}

void TIpServerCheck::TaskEnded(const TIpTaskEnd& End) {
  if (!FRunning) return;
  // A refused certificate is described in full ahead of the failure sentence, so its issuer and
  // fingerprint can be read. StartQuit follows success and failure alike.
  if (!End.Succeeded()) {
    Fail(FailureSentence(End),
         End.Reason == erCertificate ? TlsLines(FClient->TlsFacts()) : TStringList());
  }
  StartQuit();
}

// Within a task the close ends it, and the task's end tells it.
void TIpServerCheck::Disconnected() {
  if (!FRunning || FCurrent != csQuit) return;
  Pass(csQuit, {"The server closed the connection"});
  Finish();
}

// ---- Words ------------------------------------------------------------------------------------

TStringList TIpServerCheck::ExtensionLines(const TIpServerExtensions& Offered) const {
  TStringList lines;
  if (!Offered.Size) {
    lines.push_back("SIZE: not offered");
  } else if (Offered.SizeLimit == 0) {
    // Zero stands for "SIZE" alone, for "SIZE 0" and for a limit that could not be read.
    lines.push_back("SIZE: offered, no limit stated");
  } else {
    lines.push_back("SIZE: at most " + std::to_string(Offered.SizeLimit) + " bytes");
  }
  lines.push_back("8BITMIME: " + YesNo(Offered.EightBitMime));
  lines.push_back("SMTPUTF8: " + YesNo(Offered.SmtpUtf8));
  lines.push_back("PIPELINING: " + YesNo(Offered.Pipelining));
  lines.push_back("STARTTLS: " + YesNo(Offered.StartTls));
  lines.push_back("AUTH: " + (Offered.AuthMechanisms.empty() ? std::string("not offered")
                                                             : Joined(Offered.AuthMechanisms)));
  if (!Offered.Others.empty()) lines.push_back("Also: " + Joined(Offered.Others));
  return lines;
}

TStringList TIpServerCheck::TlsLines(const TIpTlsFacts& Facts) const {
  // No protocol means no TLS facts to tell, and a failed step then shows its sentence alone.
  if (Facts.Protocol.empty()) return {};
  TStringList lines{"Protocol: " + Facts.Protocol, "Cipher: " + Facts.Cipher};
  if (Facts.Fingerprint.empty()) {
    lines.push_back("Certificate: none");
    return lines;
  }
  lines.push_back("Subject: " + Facts.Subject);
  lines.push_back("Issuer: " + Facts.Issuer);
  lines.push_back("Expires: " + Facts.NotAfter);
  lines.push_back("SHA-256 fingerprint: " + Facts.Fingerprint);
  // TrustedByFingerprint counts only when Trusted is set. Problem is shown there as well, so an
  // accepted fingerprint does not hide what was found wrong with the certificate.
  if (!Facts.Trusted) {
    lines.push_back("Trusted: no, " + Facts.Problem);
  } else if (Facts.TrustedByFingerprint) {
    lines.push_back("Trusted: yes, by its fingerprint (" + Facts.Problem + ")");
  } else {
    lines.push_back("Trusted: yes");
  }
  return lines;
}

}  // namespace ip
