#pragma once
// IpSmtp: the SMTP client. TIpSmtpClient owns one letter (Message), one connection to a server and
// the settings of the conversation; SendMail starts it and everything after runs on socket
// notifications, reported through events. The conversation is one enumeration of states named
// after what the client waits for, one reply switch over it and one function per step.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "mail/IpMsg.h"
#include "net/CustomClient.h"
#include "net/IpSock.h"
#include "net/SockControl.h"
#include "net/Tls.h"

namespace ip {

// ---- States, tasks, texts ---------------------------------------------------------------------

enum TIpSmtpStates : std::uint8_t {
  ssNoOp = 0,
  ssConnect = 1,
  ssEhlo = 2,
  ssHelo = 3,
  ssMailFrom = 4,
  ssRcptTo = 5,
  ssRcptCC = 6,
  ssRcptBcc = 7,
  ssData = 8,
  ssRSet = 9,
  ssHelp = 10,
  ssSendEnvelope = 11,
  ssSendMessage = 12,
  ssSpecial = 13,
  ssQuit = 14,
  ssAuthLogin = 15,
  ssAuthUser = 16,
  ssAuthPass = 17,
  ssStartTls = 18,
  ssAuthPlain = 19,
  ssAuthXOAuth2 = 20,
};

// How the connection is protected: not at all, by STARTTLS after the greeting (RFC 3207), or by
// TLS from the first byte (RFC 8314).
enum TIpSmtpSecurity : std::uint8_t { secNone = 0, secStartTls = 1, secImplicitTls = 2 };

// What Password holds: a password (AUTH PLAIN or LOGIN) or an OAuth 2.0 access token (XOAUTH2).
enum TIpSmtpLogonKind : std::uint8_t { lkPassword = 0, lkOAuth2Token = 1 };

enum TIpSmtpTasks : std::uint8_t { stNoTask = 0, stLogon = 1, stSendMail = 2, stError = 3 };
enum TIpTaskOutcome : std::uint8_t { toSucceeded, toFailed };

// Posted by the client to its own window. wParam SmtpNotifyEvent: the next of the client's pending
// events is raised (see Events below). wParam SmtpNotifyContinueLetter: the letter's text goes on
// being queued (the socket's queue has drained, or the last turn queued its share).
inline constexpr platform::UINT SmtpNotifyMessage = 0x12A5;
inline constexpr platform::WPARAM SmtpNotifyEvent = 1;
inline constexpr platform::WPARAM SmtpNotifyContinueLetter = 3;

// The letter's text is read in blocks of LetterBlockSize bytes and queued while the socket's
// queue holds less than LetterQueueHighMark; one turn of the message loop queues at most
// LetterTurnBytes.
inline constexpr std::size_t LetterBlockSize = 64 << 10;
inline constexpr std::size_t LetterQueueHighMark = 2 << 20;
inline constexpr std::size_t LetterTurnBytes = 8 << 20;

// The component's own debug-log kinds (1 .. 7).
inline constexpr std::uint32_t SmtpLogTaskComplete = 1;
inline constexpr std::uint32_t SmtpLogStateChange = 2;
inline constexpr std::uint32_t SmtpLogMultiLineResponse = 3;
inline constexpr std::uint32_t SmtpLogResponse = 4;
inline constexpr std::uint32_t SmtpLogNextMessage = 5;
inline constexpr std::uint32_t SmtpLogEncodeAction = 6;
inline constexpr std::uint32_t SmtpLogStartTask = 7;

inline constexpr const char* SWrongState = "Can not comply, wrong state";

// A reply whose continuation lines add up to more than this is cut off: the connection is closed
// and OnError reports SmtpReplyTooLongError.
inline constexpr std::size_t MaxMultiLineBytes = 0x100000;
inline constexpr std::int32_t SmtpReplyTooLongError = 8016;
inline constexpr const char* SReplyTooLong =
    "Server reply too long: more than 1048576 bytes of continuation lines";

// A server that breaks the protocol ends the task through OnError with one of these codes, the
// text followed by the server's line; the connection is closed at once, without QUIT.
inline constexpr std::int32_t SmtpNoReplyCodeError = 8002;
inline constexpr const char* SNoReplyCode = "Server reply without a three-digit code: ";
inline constexpr std::int32_t SmtpEarlyReplyError = 8003;
inline constexpr const char* SEarlyReply =
    "The server replied before it had received the whole letter: ";
inline constexpr std::int32_t SmtpLetterNotAcceptedError = 8004;
inline constexpr const char* SLetterNotAccepted =
    "The server did not accept the letter, its reply to the end of the letter was: ";
inline constexpr std::int32_t SmtpInjectionError = 8006;
inline constexpr const char* SInjectedBeforeTls =
    "The server sent more after its go-ahead for TLS; the connection was dropped";
// Every line of a reply carries the same code (RFC 5321 4.2.1): "Server reply whose lines carry
// different codes: 550-no, then 250 ok".
inline constexpr std::int32_t SmtpMixedReplyCodesError = 8015;
inline constexpr const char* SMixedReplyCodes = "Server reply whose lines carry different codes: ";

// The task ends through OnError with one of these when the server cannot be used as asked
// (after QUIT when QuitWhenDone); nothing of the letter has been sent then.
inline constexpr std::int32_t SmtpLogonError = 8005;
inline constexpr const char* SLogonRefused = "Logon refused: ";
inline constexpr const char* SNoAuth = "The server offers no logon (its EHLO reply has no AUTH)";
inline constexpr const char* SNoLogonMethod = "The server offers no supported logon method: ";
// An OAuth 2.0 token goes only through XOAUTH2; the text names what the server offers instead.
inline constexpr const char* SNoXOAuth2 =
    "The server does not offer XOAUTH2, which an OAuth 2.0 token needs; it offers: ";
// No AUTH before STARTTLS, but STARTTLS offered, on a connection the user chose to leave plain.
inline constexpr const char* SLogonOnlyAfterStartTls =
    "The server offers logon only after STARTTLS: use --tls starttls / choose STARTTLS";
inline constexpr std::int32_t SmtpNoStartTlsError = 8007;
inline constexpr const char* SNoStartTls =
    "The server does not offer STARTTLS, so nothing was sent; choose the security \"None\" to "
    "send without encryption";
inline constexpr const char* SStartTlsRefused = "STARTTLS refused: ";
// A letter larger than the limit the server announces with SIZE (RFC 1870) is never offered: the
// task ends with this code before MAIL FROM, the text naming both sizes: "The letter is 73400320
// bytes, the server takes at most 102400".
inline constexpr std::int32_t SmtpLetterTooLargeError = 8008;
inline constexpr const char* SLetterIs = "The letter is ";
inline constexpr const char* SServerTakesAtMost = " bytes, the server takes at most ";
// An address whose local part is not ASCII can only go with SMTPUTF8 (RFC 6531); to a server
// that does not offer it the task ends with this code before MAIL FROM, the text naming the
// address: "The server does not offer SMTPUTF8, which the address zoë@x.test needs for its
// part before the @; nothing was sent".
inline constexpr std::int32_t SmtpNoSmtpUtf8Error = 8017;
inline constexpr const char* SNoSmtpUtf8 = "The server does not offer SMTPUTF8, which the address ";
inline constexpr const char* SNeedsSmtpUtf8 = " needs for its part before the @; nothing was sent";
inline constexpr const char* SLogonWithoutEncryption = "Logging on without encryption";

// The security chosen does not fit the port. A TLS record where the greeting belongs ends the
// task at once with SmtpWrongSecurityError; a port that stays silent gets a notice after
// GreetingHintDelay (or half the reply wait, when that is shorter) and the hint again in the
// timeout's text; a plain-text answer to the TLS handshake adds its hint to the handshake's
// error. The texts name the port: "port 465 expects TLS from the first byte: use --tls
// implicit / choose SSL/TLS", "port 587 speaks plain text first: use --tls starttls / choose
// STARTTLS".
inline constexpr std::int32_t SmtpWrongSecurityError = 8014;
inline constexpr std::uint32_t GreetingHintDelay = 5000;
inline constexpr const char* SUseImplicitTls = "use --tls implicit / choose SSL/TLS";
inline constexpr const char* SUseStartTls = "use --tls starttls / choose STARTTLS";

// A wait that ran out ends the task through OnError (OnConnectError while connecting) with this
// code and a text that says what was awaited; the connection is dropped.
inline constexpr std::int32_t SmtpTimeoutError = 8009;
inline constexpr std::int32_t SmtpCancelledError = 8013;
inline constexpr const char* SCancelled = "Cancelled";
// The waits of RFC 5321 4.5.3.2, in milliseconds.
inline constexpr std::uint32_t DefaultConnectTimeout = 30000;
inline constexpr std::uint32_t DefaultReplyTimeout = 300000;
inline constexpr std::uint32_t DefaultDataTimeout = 600000;
inline constexpr const char* STlsStarted = "TLS started: ";
// Told through OnNotice when the final dot has gone to the socket and the DataTimeout wait for
// the server's verdict on the letter begins.
inline constexpr const char* SWaitingForAcceptance = "Waiting for the server to accept the letter";

// ---- Events -----------------------------------------------------------------------------------
//
// Every event of the client reaches the application one way. When it arises, the event is put
// on the client's queue of pending events together with everything its handler is told, and one
// SmtpNotifyMessage is posted for it; the message loop then raises the events one per message,
// in the order they arose. So no handler runs inside the socket layer or in the middle of a step
// of the conversation: a handler may open a modal box, cancel or start the next letter, and the
// client never has to look again at what the handler did. This holds for OnStateChange,
// OnResponse, OnMultiLineResponse, OnConnectError, OnError, OnNotice, OnProgress and
// OnTaskComplete, and for the socket layer's OnStatus and OnItemSent as the client raises them.
// OnTaskComplete comes after every event that led to the end of its task. An exception that a
// handler raises goes to the application's exception display (ShowException).
//
// What a handler reads of the reply or the failure it is told of (LastReply, LastReplyCode,
// PlainError, RefusedCertificate) is set from its event just before the handler runs, so it is
// that event's, whatever the conversation has done since.
//
// Two are questions rather than reports, asked at once because their answer decides what the
// client does next: OnNextMessage (from within the reply that accepted a letter) and the socket
// layer's OnIdleTimeout.

class TIpCustomSmtpClient;

using TIpSmtpConnectErrorEvent = std::function<void(
    TIpCustomSmtpClient* Client, std::int32_t ErrCode, const std::string& ErrStr)>;
using TIpSmtpStateChangeEvent =
    std::function<void(TIpCustomSmtpClient* Client, TIpSmtpStates State)>;
using TIpSmtpResponseEvent =
    std::function<void(TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo, std::int32_t Code,
                       const std::string& Response)>;
// Response holds the lines before the reply's last, as they came; LastReply has the whole reply.
using TIpSmtpMultiLineResponseEvent = std::function<void(
    TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo, const TStringList& Response)>;
// CharsTransferred of the letter's LetterSize bytes have gone out.
using TIpSmtpProgressEvent = std::function<void(
    TIpCustomSmtpClient* Client, std::uint32_t CharsTransferred, std::int64_t LetterSize)>;
using TIpSmtpNextMessageEvent =
    std::function<void(TIpCustomSmtpClient* Client, bool& NextMsgReady)>;
// Task is the one that ended, stError when it failed; End tells how and why.
struct TIpTaskEnd;
using TIpSmtpTaskCompleteEvent =
    std::function<void(TIpCustomSmtpClient* Client, TIpSmtpTasks Task, const TIpTaskEnd& End)>;
// A line for the user's log that is neither a reply nor a state ("TLS started: ...").
using TIpSmtpNoticeEvent =
    std::function<void(TIpCustomSmtpClient* Client, const std::string& Text)>;

// A server certificate that was refused: whom it was for, why it was refused, and its SHA-256
// fingerprint, so the user can decide to trust it.
struct TIpRefusedCertificate {
  std::string Host;
  std::string Reason;
  std::string Fingerprint;
};

// Why a task ended. The first failure is the cause: what follows it (the connection closing
// after a refusal) is its echo.
enum TIpEndReason : std::uint8_t {
  erDone,            // the task did what it was for: the letter accepted, or the logon made
  erRefused,         // the server refused a step with its reply (Reply, Step, Command)
  erLogonRefused,    // the logon was refused, or the server offers none that can be used
  erNotPossible,     // the server cannot be used as asked: no STARTTLS, a letter too large
  erCertificate,     // the server's certificate was refused (Certificate)
  erHandshake,       // the TLS handshake failed
  erWrongSecurity,   // the security chosen does not fit the port
  erTimeout,         // a wait ran out; ErrStr says what was awaited
  erConnectFailed,   // no connection: a name that does not resolve, a refusal, the proxy
  erConnectionLost,  // the connection closed or failed in the middle
  erProtocol,        // the server broke the protocol
  erCancelled,       // Cancel
  erException,       // a step raised; ErrStr holds its text
};

// How a task ended, as OnTaskComplete tells it.
struct TIpTaskEnd {
  TIpSmtpTasks Task = stNoTask;  // the task under way: stSendMail, stLogon, or none (a kept
                                 // connection that the server ended while idle)
  TIpEndReason Reason = erDone;
  TIpSmtpStates Step = ssNoOp;        // the state the failure met
  std::string Command;                // the last command sent then, without its line end; "AUTH"
                                      // for a logon's secret lines
  std::int32_t ErrCode = 0;           // the OnError or OnConnectError code of the cause, 0 for none
  std::string ErrStr;                 // its text
  std::string PlainError;             // its text in plain words, when the socket layer's needs one
  std::int32_t ReplyCode = 0;         // the server's reply that refused, 0 for none
  TStringList Reply;                  // its lines, each with its code, without line ends
  TIpRefusedCertificate Certificate;  // the refused certificate; Fingerprint empty for none
  std::string Server;                 // "host:port" as the texts name it
  std::size_t Recipients = 0;         // the envelope's recipients, for a letter sent
  TIpSmtpLogonKind LogonKind = lkPassword;
  bool QuitFollows = false;  // QUIT goes out after the end; the conversation closes then
  bool Succeeded() const { return Reason == erDone; }
};

// ---- Classes ----------------------------------------------------------------------------------

// The mail-client layer between the connection and the SMTP client; it adds nothing used here.
class TIpCustomEmailClass : public TIpCustomClient {};

class TIpCustomSmtpClient : public TIpCustomEmailClass {
 public:
  // DefaultPort 25, an empty Message, XMailer DefaultXMailer (this program's name and version),
  // idle.
  TIpCustomSmtpClient();
  ~TIpCustomSmtpClient() override;

  // ---- What you can do
  // Starts sending Message to Server ("host" or "host:port"). Raises EIpBaseException
  // "Can not comply, wrong state" while a task runs, EIpBaseException naming Domain when the
  // EHLO name holds CR, LF or NUL or is not a valid international domain name, EIpIdnaError
  // for a server name that is not one, and what ConnectSocket raises for a server text it
  // cannot read (an invalid port); the task has not begun then. A name in another script is
  // looked up, and announced with EHLO, as its A-labels. A connect that the system fails at
  // once (a name that does not resolve, no route) ends the task as a later refusal does:
  // OnConnectError, the PlainError notice, OnTaskComplete. On an open connection the envelope
  // starts at once; what it raises (no recipients, an unreadable attachment, an unsafe
  // address) ends the task with erException and the text, the connection left open.
  void SendMail(const std::string& Server, bool QuitWhenDone);
  // Connects to Server and goes as far as SendMail goes before the envelope: the greeting, EHLO,
  // TLS as Security asks, and the logon when EnableAuth; then the task (stLogon) ends, followed
  // by QUIT when QuitWhenDone. Nothing of a letter is sent. Raises EIpBaseException "Can not
  // comply, wrong state" while a task runs or a connection is open, EIpBaseException naming
  // Domain as SendMail does, and what reading Server raises (the task never begins then); a
  // connect that fails ends the task as it ends SendMail's.
  void LogOn(const std::string& Server, bool QuitWhenDone);
  // Sends QUIT when connected; otherwise only goes back to ssNoOp.
  void Quit();
  // Stops the task under way: OnError with SmtpCancelledError "Cancelled", the task ends as a
  // failure, the connection is dropped and the letter's composed text freed. Does nothing while
  // idle.
  void Cancel();
  // The text of a state; empty outside 0 .. 20.
  static std::string StateText(std::uint8_t State);
  // Whether a reply to ResponseTo with Code ends the task as a refusal to show the user: any
  // code but the one that lets the step go on (220 to the greeting, 250 to EHLO and HELO, 2xx to
  // MAIL, RCPT and RSET, 354 to DATA), and 400 or more elsewhere. A refused EHLO (400 or more
  // but 421, which says the server is closing) only leads to HELO.
  static bool IsRefusal(TIpSmtpStates ResponseTo, std::int32_t Code);

  // ---- What you can read or set
  TIpMailMessage* Message() const { return FMessage.get(); }
  TIpSmtpStates State() const { return FState; }
  TIpSmtpTasks Task() const { return FTask; }
  bool Authenticated() const { return FAuthenticated; }
  // "host:port" of the server of the last connection started (the default port added, a name
  // in another script as its A-labels).
  const std::string& ServerShown() const { return FServerShown; }
  // Every line of the reply last told through OnResponse or OnMultiLineResponse, without line
  // ends, and its code; set just before that handler runs.
  const TStringList& LastReply() const { return FLastReply.Lines; }
  std::int32_t LastReplyCode() const { return FLastReply.Code; }
  // Attached to every letter when its envelope starts; the client never empties it.
  TStringList Attachments;

  const std::string& Domain() const { return FDomain; }
  void SetDomain(const std::string& Value) { FDomain = Value; }
  bool IncludeBCC() const { return FIncludeBCC; }
  void SetIncludeBCC(bool Value) { FIncludeBCC = Value; }
  const std::string& UserID() const { return FUserID; }
  void SetUserID(const std::string& Value) { FUserID = Value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  const std::string& XMailer() const { return FXMailer; }
  void SetXMailer(const std::string& Value) { FXMailer = Value; }
  bool EnableAuth() const { return FEnableAuth; }
  void SetEnableAuth(bool Value) { FEnableAuth = Value; }
  TIpSmtpLogonKind LogonKind() const { return FLogonKind; }
  void SetLogonKind(TIpSmtpLogonKind Value) { FLogonKind = Value; }
  // secNone by default; the window and onlysend ask for STARTTLS unless told otherwise.
  TIpSmtpSecurity Security() const { return FSecurity; }
  void SetSecurity(TIpSmtpSecurity Value) { FSecurity = Value; }
  // A CA or server certificate (PEM file) trusted besides the system's store.
  const std::string& CAFile() const { return FCAFile; }
  void SetCAFile(const std::string& Value) { FCAFile = Value; }
  // SHA-256 fingerprints of server certificates accepted as they are (self-signed servers).
  TStringList TrustedFingerprints;
  // The extensions of the last EHLO reply on this connection, one keyword line each ("AUTH
  // PLAIN LOGIN", "STARTTLS"); emptied when TLS starts.
  const TStringList& Extensions() const { return FExtensions; }
  // The certificate refused on the last connection; set just before the OnError
  // (TlsCertificateError) that tells of it, emptied when a connection starts.
  const TIpRefusedCertificate& RefusedCertificate() const { return FRefusedCertificate; }
  // The protocol, cipher and certificate of the last TLS handshake on this connection, set when
  // it finished (accepted or refused) and emptied when a connection starts.
  const TIpTlsFacts& TlsFacts() const { return FTlsFacts; }
  // The socket failure last told through OnConnectError or OnError, in plain words ("Could not
  // connect to smtp.example.com:25: connection refused"); set just before that handler runs and
  // told again through OnNotice right after it; empty when the failure's own text says it
  // plainly. A connect that fails at once sets it before SendMail raises.
  const std::string& PlainError() const { return FPlainError; }
  // How many recipients the envelope of the last letter named (To, CC and BCC).
  std::size_t LetterRecipients() const { return FLetterRecipients; }
  // Milliseconds to wait for a connection (each address), for each reply, and for the reply to
  // the end of the letter, which counts from when its last byte went out; 0: no limit.
  std::uint32_t ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(std::uint32_t Value) { FConnectTimeout = Value; }
  std::uint32_t ReplyTimeout() const { return FReplyTimeout; }
  void SetReplyTimeout(std::uint32_t Value) { FReplyTimeout = Value; }
  std::uint32_t DataTimeout() const { return FDataTimeout; }
  void SetDataTimeout(std::uint32_t Value) { FDataTimeout = Value; }
  std::uint32_t IdleTimeout() const { return FIdleTimeout; }
  // Stores the value and, while connected, applies it to the live socket.
  void SetIdleTimeout(std::uint32_t Value);
  // The current Message's coding-progress event (none without a message).
  TIpCodingProgressEvent OnCodingProgress() const;
  void SetOnCodingProgress(TIpCodingProgressEvent Value);

  // The text of one of the component's debug-log entries, framed "[SMTP] " ... CR LF. The debug
  // log calls it without an instance.
  static std::string FormatSmtpLogEntry(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                                        std::int32_t Count);
  std::string FormatLogEntry(std::uint32_t Value, std::uint32_t Kind, const void* Data,
                             std::int32_t Count) const override;

  // ---- Events
  TIpSmtpConnectErrorEvent OnConnectError;
  TIpSmtpStateChangeEvent OnStateChange;
  TIpSmtpResponseEvent OnResponse;
  TIpSmtpMultiLineResponseEvent OnMultiLineResponse;
  TIpSmtpProgressEvent OnProgress;
  TIpSmtpNextMessageEvent OnNextMessage;
  TIpSmtpTaskCompleteEvent OnTaskComplete;
  TIpSmtpNoticeEvent OnNotice;

  // ---- Overrides of the socket layer
  void DoError(platform::SOCKET Socket, std::int32_t ErrCode, const std::string& ErrStr) override;
  void DoReadLine(platform::SOCKET Socket, const std::string& Line) override;
  void DoStatus(platform::SOCKET Socket, TIpStatusType Event,
                const TIpConnRec& Connection) override;
  void HandleNotification(TIpWindowMessage& Msg) override;
  void DoTlsStarted(platform::SOCKET Socket) override;
  void DoProxyConnected(platform::SOCKET Socket) override;
  void DoItemSent(platform::SOCKET Socket, std::int32_t ItemId, std::int32_t Remaining) override;
  void HandleReadEvent(platform::SOCKET Socket) override;

  // "<local@domain>" of one mailbox, a display form or a bare address, as ParseMailbox reads it,
  // its domain as A-labels.
  // Raises EIpAddressError for a text that is not one mailbox, so an envelope command never
  // goes out empty or with text of the address's own.
  static std::string BracketAddress(const std::string& A);

 protected:
  // The socket layer's OnStatus joins the client's other events in its queue.
  void RaiseStatus(platform::SOCKET Socket, TIpStatusType Event, const TIpConnRec& Connection,
                   const TIpSockStatRec& StatRec) override;

 private:
  // A complete reply: its code and every line without its line end.
  struct TReply {
    std::int32_t Code = 0;
    TStringList Lines;
  };

  // What the client waits for, named in the text of a wait that ran out: "No reply to EHLO
  // within 300 s", "No greeting from ...", "Could not connect to ... within 30 s".
  enum TAwaited : std::uint8_t {
    awNothing,
    awConnect,  // the connection to the server, or to the proxy when there is one
    awProxy,    // the proxy's answers
    awGreeting,
    awEhlo,
    awHelo,
    awStartTls,
    awTlsHandshake,
    awAuth,
    awMailFrom,
    awRcptTo,
    awData,
    awEndOfLetter,
    awRset,
    awQuit,
  };

  // What belongs to one connection; reset when a connection starts (StartConnection). A reply
  // may be under way while a letter starts, so the lines collected of it belong here.
  struct TConnectionState {
    std::string Target;  // what is connected to: the server as given, or "the proxy host:port"
    bool ConnectOnly = false;        // no task: the client only logs on
    TStringList ReplyLines;          // the continuation lines of the reply being read, as they came
    std::size_t ReplyBytes = 0;      // their bytes
    bool GreetingHinted = false;     // the notice of a late greeting was given
    bool WarnedUnencrypted = false;  // "Logging on without encryption" was said
    bool TokenSent = false;          // the XOAUTH2 token went out; its 334 gets one empty line
    bool Dropping = false;           // DropConnection is closing the socket
    bool ResetNeeded = false;        // the server holds a transaction that no letter finished
    std::string LastCommand;         // the last command sent, without its line end
  };

  // What belongs to one letter's transfer; reset when a letter's envelope starts (StartEnvelope)
  // and with the connection.
  struct TLetterTransfer {
    TStringList PendingRecipients;  // still to get their RCPT TO, front first
    bool HandedOver = false;        // the final dot is with the socket
    bool RepliedEarly = false;      // the server spoke before the final dot went out
    bool ContinuePosted = false;    // SmtpNotifyContinueLetter is on its way
    bool AtLineStart = true;        // the text queued so far ends a line (or is none)
    bool EndsInLineEnd = false;     // ... in CR LF
    char LastByte = 0;              // its last byte
    bool Accepted = false;          // the server took the letter (a 2xx to its end)
    // Commands that went out with MAIL FROM in one write (RFC 2920) and whose replies are still
    // to come after the one awaited: the RCPT TOs not yet answered and DATA.
    std::size_t SentAhead = 0;
    bool EnvelopeRefused = false;  // a reply in that group refused; the rest are only read
  };

  // The wait under way; What is awNothing when the client waits for nothing.
  struct TWait {
    TAwaited What = awNothing;
    std::uint32_t Start = 0;  // tick count when it began
    std::uint32_t Limit = 0;
    std::uint32_t SentAtLastTick = 0;  // the socket's bytes sent when the timer last looked
  };

  // ---- The events as they wait to be raised (Events.cpp): each holds what its handler is told.
  struct TStateChangeEvent {
    TIpSmtpStates State;
  };
  struct TResponseEvent {
    TIpSmtpStates ResponseTo;
    std::string Text;  // after the code and its blank, with the line end
    TReply Reply;
  };
  struct TMultiLineResponseEvent {
    TIpSmtpStates ResponseTo;
    TStringList Lines;  // the continuation lines as they came
    TReply Reply;
  };
  struct TConnectErrorEvent {
    std::int32_t ErrCode;
    std::string ErrStr;
    std::string PlainError;
  };
  struct TErrorEvent {
    platform::SOCKET Socket;
    std::int32_t ErrCode;
    std::string ErrStr;
    std::string PlainError;
    std::optional<TIpRefusedCertificate> Certificate;
  };
  struct TNoticeEvent {
    std::string Text;
  };
  struct TProgressEvent {
    std::uint32_t CharsTransferred;
    std::int64_t LetterSize;
  };
  struct TTaskCompleteEvent {
    TIpSmtpTasks Task;
    TIpTaskEnd End;
  };
  struct TStatusEvent {
    platform::SOCKET Socket;
    TIpStatusType Event;
    TIpConnRec Connection;
    TIpSockStatRec Statistics;
  };
  struct TItemSentEvent {
    platform::SOCKET Socket;
    std::int32_t ItemId;
    std::int32_t Remaining;
  };
  using TEvent = std::variant<TStateChangeEvent, TResponseEvent, TMultiLineResponseEvent,
                              TConnectErrorEvent, TErrorEvent, TNoticeEvent, TProgressEvent,
                              TTaskCompleteEvent, TStatusEvent, TItemSentEvent>;

  // Queues Event and posts the message that raises it.
  void PostEvent(TEvent Event);
  // Raises the oldest pending event; an exception of its handler goes to ShowException.
  void RaiseNextEvent();
  void Raise(const TStateChangeEvent& Event);
  void Raise(const TResponseEvent& Event);
  void Raise(const TMultiLineResponseEvent& Event);
  void Raise(const TConnectErrorEvent& Event);
  void Raise(const TErrorEvent& Event);
  void Raise(const TNoticeEvent& Event);
  void Raise(const TProgressEvent& Event);
  void Raise(const TTaskCompleteEvent& Event);
  void Raise(const TStatusEvent& Event);
  void Raise(const TItemSentEvent& Event);
  // Each queues its event.
  void SetState(TIpSmtpStates S);
  void DoResponse(const std::string& Line);
  void DoMultiLineResponse();
  void DoConnectError(std::int32_t ErrCode, const std::string& ErrStr,
                      const std::string& PlainError);
  // OnError for a failure on Socket; Certificate is the one the failure refused, if any.
  void DoClientError(platform::SOCKET Socket, std::int32_t ErrCode, const std::string& ErrStr,
                     const std::string& PlainError = {},
                     std::optional<TIpRefusedCertificate> Certificate = std::nullopt);
  void DoNotice(const std::string& Text);
  void DoProgress(std::uint32_t CharsTransferred);
  // Asks OnNextMessage at once: its answer decides the next step.
  bool AskNextMessage();

  // ---- Steps (Conversation.cpp)
  void ConnectToServer(const std::string& Server);
  // Forgets what belonged to the last connection and its letter.
  void StartConnection(const std::string& Target);
  void ActOnReply(std::int32_t Code);
  void SendEhlo();
  void SendHelo();
  void ContinueAfterEhlo();
  void StartLetter();
  // ---- Logon (Logon.cpp)
  void StartLogon();
  void SendAuthPlain();
  void SendAuthLogin();
  void SendAuthUser();
  void SendAuthPass();
  void SendAuthXOAuth2();
  void LogonAccepted();
  // Ends the task quoting the server's refusal of the logon.
  void LogonRefused();
  bool HasExtension(const std::string& Keyword) const;
  // The SIZE extension's limit in bytes (0: none stated); nothing when SIZE is not announced.
  std::optional<std::uint64_t> AnnouncedSizeLimit() const;
  TStringList AuthMechanisms() const;
  void ReadExtensions();
  // ---- Waits (Timeouts.cpp)
  // Starts the wait for What of at most Limit ms; 0: no limit.
  void Await(TAwaited What, std::uint32_t Limit);
  void StopWaiting();
  // What is awaited as the texts name it: "EHLO", "the end of the letter", the server.
  std::string AwaitedText() const;
  void TimerElapsed(std::uint32_t Elapsed) override;
  void TimedOut();
  // "3 s": a wait's length as the texts say it, rounded up.
  static std::string Seconds(std::uint32_t Milliseconds);
  void SendRset();
  // ---- The security that does not fit the port (SecurityHints.cpp)
  // "port 465 expects TLS from the first byte: use --tls implicit / choose SSL/TLS"; Seen says
  // whether TLS was seen, or only guessed from the silence.
  std::string ImplicitTlsHint(bool Seen) const;
  // Ends the task when Start, the first bytes where the greeting belongs, open a TLS record.
  bool EndIfTlsInsteadOfGreeting(platform::SOCKET Socket, const std::string& Start);
  // Whether nothing at all has come since the connection was made.
  bool NothingReceived();
  // Tells the user once, when the greeting is late, that the port may expect TLS.
  void HintAtLateGreeting(std::uint32_t Now);
  // The timeout's text for a greeting that never came.
  std::string NoGreetingText();
  // A failed handshake's text, with the hint when the server answered in plain text.
  std::string HandshakeFailureText(platform::SOCKET Socket, const std::string& ErrStr);
  // ---- Failures in plain words (PlainErrors.cpp)
  // The sentence for a failure reported on Socket; empty when ErrStr needs none.
  std::string PlainErrorText(platform::SOCKET Socket, std::int32_t ErrCode,
                             const std::string& ErrStr);
  // The sentence for a connect that failed at once (its socket is gone): to the proxy when
  // there is one, else to the server.
  std::string PlainConnectText(std::int32_t ErrCode);
  // "the proxy host:port" when a proxy is set, for the texts that name what did not answer.
  std::string ProxyShown();
  // ---- TLS (StartTls.cpp)
  void SendStartTls();
  void BeginTls();
  // TLS is established on the connection.
  bool Encrypted();
  TIpTlsSettings TlsSettings() const;
  // Ends the task through OnError with ErrCode and ErrStr, then QUIT when QuitWhenDone.
  void FailWithError(std::int32_t ErrCode, const std::string& ErrStr);
  void StartEnvelope();
  // Sends Command, the MAIL FROM line; when the server offers PIPELINING (RFC 2920) every RCPT
  // TO and DATA go with it in the same write, and their replies are read in order, one step each.
  void SendMailFrom(const std::string& Command);
  // After the reply to MAIL FROM or a RCPT TO: the next RCPT TO, or DATA after the last.
  void ContinueEnvelope();
  void SendNextRecipient();
  void SendDataCommand();
  // Sends an envelope command, or, when it already went out with the envelope, only starts the
  // wait for its reply.
  void SendEnvelopeCommand(TAwaited Reply, const std::string& Text);
  // A reply to a command of the envelope sent after the refused one: read, told, not acted on.
  // DATA's ends the task: with QUIT as any refusal, or, when the server took DATA with 354
  // and now reads everything as the letter, by dropping the connection.
  void ReadReplyAfterRefusal(platform::SOCKET Socket, std::int32_t Code);
  // ---- The letter's text (LetterText.cpp)
  void SendMessageText();
  void QueueLetterText();
  void PostContinueLetter();
  void ContinueLetter();
  void LetterAccepted();
  void ContinueTask();
  // Ends the task: the client idle, OnTaskComplete told the task (stError when it failed) and
  // its end (the cause noted by NoteFailure), then QUIT when QuitAfter. Every path that ends a
  // task comes here, a lost connection too. A failure once the letter was accepted (a QUIT that
  // met a close or a timeout) still ends the task as the success it was.
  void EndTask(TIpTaskOutcome Outcome, bool QuitAfter);
  // Notes why the task under way fails, unless a cause is already noted: the first failure is
  // the cause, what follows it only its echo. Nothing is noted while no task runs.
  void NoteFailure(TIpEndReason Reason, std::int32_t ErrCode, const std::string& ErrStr,
                   const std::string& PlainError = {});
  // Notes a refusal: the reply just read, the step and the command it answered.
  void NoteRefusal();
  // The reason a failure told through OnError with ErrCode stands for.
  TIpEndReason ReasonOf(std::int32_t ErrCode) const;
  // The connection closed under the task: the letter accepted before QUIT ends it as sent,
  // anything else as a lost connection.
  void EndAfterClose();
  // After a step raised: the task fails (the connection dropped in the middle of the letter).
  void EndTaskAfterException();
  // After the connection failed: the task, if any, fails without QUIT.
  void EndAfterSocketFailure();
  // Reports a server that broke the protocol (or a certificate it was refused for) through
  // OnError, ends the task and drops the connection.
  void FailOnProtocol(platform::SOCKET Socket, std::int32_t ErrCode, const std::string& ErrStr,
                      std::optional<TIpRefusedCertificate> Certificate = std::nullopt);
  // Closes the connection without QUIT; lines and errors of its last moments are not answered.
  void DropConnection(platform::SOCKET Socket);
  // A reply to the letter that the server sent before it could have read the final dot.
  bool ReplyIsEarly(platform::SOCKET Socket);
  void CollectContinuationLine(platform::SOCKET Socket, const std::string& Line);

  // ---- State and log (SmtpClient.cpp)
  void SetTask(TIpSmtpTasks T);
  void AddLogEntry(std::uint32_t Kind, std::uint32_t Data);
  // Sends a command and starts the wait for its reply.
  void SendCommand(TAwaited Reply, const std::string& Text);
  // An AUTH command or answer whose bytes stay out of the debug log.
  void SendSecretCommand(const std::string& Text);
  std::string EhloName() const;

  bool FAuthenticated = false;
  std::unique_ptr<TIpMailMessage> FMessage;
  TIpSmtpStates FState = ssNoOp;
  TIpSmtpTasks FTask = stNoTask;
  bool FQuitWhenDone = false;
  TConnectionState FConnection;
  TLetterTransfer FLetter;
  TWait FWait;
  TReply FReply;                       // the last complete reply, as the conversation acts on it
  TReply FLastReply;                   // the last one told
  std::optional<TIpTaskEnd> FFailure;  // the cause of the failure of the task under way
  std::deque<TEvent> FPendingEvents;   // arisen, not yet raised; oldest first
  std::uint32_t FConnectTimeout = DefaultConnectTimeout;
  std::uint32_t FReplyTimeout = DefaultReplyTimeout;
  std::uint32_t FDataTimeout = DefaultDataTimeout;
  TStringList FExtensions;
  std::string FServerHost;   // the host of the last SendMail's server text
  std::string FServerShown;  // "host:port" of that server, DefaultPort unless named
  std::string FServerPort;   // its port
  std::string FPlainError;
  TIpRefusedCertificate FRefusedCertificate;
  TIpTlsFacts FTlsFacts;
  std::size_t FLetterRecipients = 0;
  TIpSmtpSecurity FSecurity = secNone;
  TIpSmtpLogonKind FLogonKind = lkPassword;
  std::string FCAFile;
  std::string FXMailer;
  std::string FUserID;
  std::string FPassword;
  std::string FDomain;
  bool FIncludeBCC = false;
  std::uint32_t FIdleTimeout = 0;
  bool FEnableAuth = false;
};

// The component as the application uses it; every property above is published.
class TIpSmtpClient : public TIpCustomSmtpClient {};

}  // namespace ip
