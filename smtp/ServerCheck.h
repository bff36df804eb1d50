#pragma once
// Checking a server: the connection a send would make, with the same server, security, logon and
// proxy settings, taken step by step - the address reached, the greeting, what EHLO offers, the
// TLS protocol and certificate, the logon when a login is set - and then QUIT. It never sends
// MAIL FROM: nothing is sent. Each step's result comes in words as it finishes, and the first
// failure as a plain sentence. The window's "Check server" and onlysend check both run it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/MessageQueue.h"
#include "smtp/IpSmtp.h"
#include "smtp/SendLetter.h"

namespace ip {

// The steps in the order a connection takes them (TLS from the first byte comes before the
// greeting, STARTTLS after the first EHLO and before the second).
enum TIpCheckStepKind : std::uint8_t {
  csConnection,  // the server's address reached, directly or through the proxy
  csGreeting,    // the server's 220
  csExtensions,  // what the reply to EHLO offers
  csTls,         // the protocol, cipher and certificate
  csLogon,       // the logon, only when a login is set
  csQuit,        // QUIT and the server's goodbye
};

struct TIpCheckStep {
  TIpCheckStepKind Kind = csConnection;
  bool Passed = false;
  // "Connection", "Greeting", "EHLO", "EHLO after STARTTLS", "TLS", "Logon", "QUIT".
  std::string Title;
  // The result in words, one fact a line ("STARTTLS: offered"); a failed step ends with the
  // failure's sentence. Server text is kept as it came, control characters and all.
  TStringList Lines;
};

// What a reply to EHLO offers (RFC 5321 4.1.1.1: the lines after the first, one keyword each).
struct TIpServerExtensions {
  bool Size = false;            // SIZE (RFC 1870)
  std::uint64_t SizeLimit = 0;  // its limit in bytes; 0: none stated
  bool EightBitMime = false;    // 8BITMIME (RFC 6152)
  bool SmtpUtf8 = false;        // SMTPUTF8 (RFC 6531)
  bool Pipelining = false;      // PIPELINING (RFC 2920)
  bool StartTls = false;        // STARTTLS (RFC 3207)
  TStringList AuthMechanisms;   // AUTH (RFC 4954), also the older "AUTH=", upper case
  TStringList Others;           // the keywords of every other line
};

// Reads the lines of a 250 reply to EHLO, the first (the server's name) included.
TIpServerExtensions ReadServerExtensions(const TStringList& EhloReply);

// Window message of the check's own hidden window: one of its pending events is raised.
inline constexpr platform::UINT ServerCheckNotifyMessage = 0x12A6;

class TIpServerCheck {
 public:
  using TStepEvent = std::function<void(TIpServerCheck* Check, const TIpCheckStep& Step)>;
  using TDoneEvent = std::function<void(TIpServerCheck* Check, bool Passed)>;

  // Idle, with a client of its own (TIpSmtpClient's defaults) and a hidden window for its events.
  TIpServerCheck();
  ~TIpServerCheck();
  TIpServerCheck(const TIpServerCheck&) = delete;
  TIpServerCheck& operator=(const TIpServerCheck&) = delete;

  // ---- What you can do
  // Starts checking Server ("host" or "host:port") with LogOn's settings and returns at once;
  // the steps come through OnStep from the message loop, then OnDone once. A connect that fails
  // at once (a name that does not resolve) is a failed first step like any other. Raises
  // EIpBaseException "Can not comply, wrong state" while a check runs, and what
  // ApplyLogOnSettings raises, before anything connects.
  void Start(const std::string& Server, const TLogOnSettings& LogOn);
  // Stops the check under way: the step under way fails with "Cancelled", the connection is
  // dropped and OnDone follows. Does nothing while idle.
  void Cancel();

  // ---- What you can read
  // From Start until OnDone is raised (a Start that failed at once included).
  bool Running() const { return FOpen; }
  // The steps finished so far, in order.
  const std::vector<TIpCheckStep>& Steps() const { return FSteps; }
  // Every step passed (false while none has).
  bool Passed() const { return !FSteps.empty() && FFailure.empty() && !FOpen; }
  // The first failure in a plain sentence with its hint; empty while nothing failed.
  const std::string& Failure() const { return FFailure; }
  // The client the check connects with, for its timeouts and its debug and event logs; its
  // events belong to the check.
  TIpSmtpClient& Client() { return *FClient; }

  // ---- Events, raised from the message loop in the order they arose. A handler may Cancel or
  // (from OnDone) Start again, but must not destroy the check.
  TStepEvent OnStep;
  TDoneEvent OnDone;

 private:
  struct TStepDone {
    TIpCheckStep Step;
  };
  struct TCheckDone {
    bool Passed;
  };
  using TEvent = std::variant<TStepDone, TCheckDone>;

  void HookClient();
  void PostEvent(TEvent Event);
  void RaiseNextEvent();
  // The step after Kind, as the settings lead.
  TIpCheckStepKind StepAfter(TIpCheckStepKind Kind) const;
  std::string TitleOf(TIpCheckStepKind Kind) const;
  void Pass(TIpCheckStepKind Kind, TStringList Lines);
  // The step under way fails with Sentence (the first failure only; later ones are its echo).
  void Fail(const std::string& Sentence, TStringList Lines = {});
  void Finish();
  void StartQuit();

  // The client's events as the check reads them.
  void Connected(const TIpConnRec& Connection);
  void Replied(TIpSmtpStates To, std::int32_t Code);
  void Noticed(const std::string& Text);
  void Failed(const std::string& ErrStr);
  void TaskEnded(const TIpTaskEnd& End);
  void Disconnected();
  TStringList ExtensionLines(const TIpServerExtensions& Offered) const;
  TStringList TlsLines(const TIpTlsFacts& Facts) const;

  std::unique_ptr<TIpSmtpClient> FClient;
  platform::HWND FWindow = 0;
  std::deque<TEvent> FPending;  // arisen, not yet raised; oldest first
  std::vector<TIpCheckStep> FSteps;
  std::string FFailure;
  bool FRunning = false;                     // the client's events still make steps
  bool FOpen = false;                        // OnDone is still to come
  TIpCheckStepKind FCurrent = csConnection;  // the step under way
  bool FTlsDone = false;                     // the TLS step has passed
  bool FWithTls = false;                     // STARTTLS or TLS from the first byte
  bool FImplicitTls = false;
  bool FWithLogon = false;
  std::string FLogin;
  std::string FServerShown;  // "host:port" as the user gave it, the default port added
  std::string FProxyShown;   // "host:port" of the proxy; empty: none
  TStringList FEhloRefusal;  // a refused EHLO, told with the HELO that follows
  bool FUnencryptedLogon = false;
};

}  // namespace ip
