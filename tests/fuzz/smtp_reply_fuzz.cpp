// The SMTP client sending a small letter to a server whose replies are arbitrary bytes in
// arbitrary reads: one reply (possibly none) after the connect and after each line the client
// sends, then the server's close or reset; with or without a logon, and with or without
// STARTTLS (after its go-ahead the server's bytes meet the TLS handshake). Whatever the server
// says, the client sends only its own commands, the letter's text never goes out before the
// DATA command, success is told once at most, never after a failure and only for a letter whose
// final dot went out, nothing is left for the application to show, and the server's close
// leaves the client idle.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "mail/Letter.h"
#include "net/SockControl.h"
#include "smtp/IpSmtp.h"
#include "tests/fuzz/ScriptedSession.h"

using fuzzing::Require;

namespace {

// With ONLYSEND_FUZZ_TRACE set, the conversation is printed, for reading a failing input.
const bool Tracing = std::getenv("ONLYSEND_FUZZ_TRACE") != nullptr;

void Trace(const std::string& What, const std::string& Text = "") {
  if (Tracing) std::fprintf(stderr, "%s %s\n", What.c_str(), fuzzing::Printable(Text).c_str());
}

// A command of the client's own: nothing a server says finds its way into one.
bool OwnCommand(const std::string& Line) {
  static const char* const exact[] = {"EHLO client.test",
                                      "HELO client.test",
                                      "DATA",
                                      "QUIT",
                                      "RSET",
                                      "AUTH LOGIN",
                                      "dXNlcg==",
                                      "cGFzcw==",
                                      "AUTH PLAIN AHVzZXIAcGFzcw==",
                                      "RCPT TO:<bob@x.test>",
                                      "RCPT TO:<carl@x.test>"};
  for (const char* command : exact)
    if (Line == command) return true;
  const std::string mail = "MAIL FROM:<ann@x.test>";
  if (Line.rfind(mail, 0) != 0) return false;
  // Parameters the client adds from what the server offers, with values of its own.
  for (std::size_t at = mail.size(); at < Line.size();) {
    const std::size_t end = std::min(Line.find(' ', at + 1), Line.size());
    const std::string parameter = Line.substr(at, end - at);
    const bool size = parameter.rfind(" SIZE=", 0) == 0 && parameter.size() > 6 &&
                      parameter.find_first_not_of("0123456789", 6) == std::string::npos;
    if (!size && parameter != " BODY=8BITMIME") return false;
    at = end;
  }
  return true;
}

// Up to three reads of the input, one reply's worth.
void Reply(FuzzedDataProvider& Input, scripted::ScriptedSocket& Socket) {
  for (int reads = Input.ConsumeIntegralInRange(0, 3); reads > 0; --reads) {
    const std::string chunk = fuzzing::NextChunk(Input);
    Trace("server:", chunk);
    Socket.Deliver(chunk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  fuzzing::ScriptedSession session;
  ip::SetExceptionDisplay([](const std::exception& E) {
    std::fprintf(stderr, "shown: %s\n", E.what());
    Require(false, "no exception reaches the application");
  });
  ip::TIpSmtpClient client;
  client.SetDomain("client.test");
  if (input.ConsumeBool()) {
    client.SetEnableAuth(true);
    client.SetUserID("user");
    client.SetPassword("pass");
  }
  const bool startTls = input.ConsumeBool();
  if (startTls) client.SetSecurity(ip::secStartTls);
  ip::TLetter letter;
  letter.From = "\"Ann\" <ann@x.test>";
  letter.MailTo = {"bob@x.test"};
  letter.CC = {"carl@x.test"};
  letter.Subject = "Test";
  letter.Text = ip::TLetterText::FromLines({"Hello", ".", "Bye"});
  client.Message()->NewMessage();
  ip::FillMessage(letter, *client.Message());

  bool dataSent = false, inLetter = false, dotSent = false, failed = false, succeeded = false;
  std::string previous;
  client.OnTaskComplete = [&](ip::TIpCustomSmtpClient*, ip::TIpSmtpTasks Task,
                              const ip::TIpTaskEnd&) {
    Trace("task", std::to_string(Task));
    if (Task == ip::stError) failed = true;
    if (Task != ip::stSendMail) return;
    Require(!succeeded && !failed, "success is told once, and never after a failure");
    Require(dotSent, "success only for a letter that was sent whole");
    succeeded = true;
  };
  if (Tracing) {
    client.OnStateChange = [](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates State) {
      Trace("state", std::to_string(State));
    };
    client.OnResponse = [](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates State, std::int32_t Code,
                           const std::string&) {
      Trace("response", std::to_string(State) + " " + std::to_string(Code));
    };
    client.OnError = [](ip::TIpSockControl*, platform::SOCKET, std::int32_t Code,
                        const std::string& Text) { Trace("error " + std::to_string(Code), Text); };
  }
  std::string pending;
  session.Library.OnConnect = [&](scripted::ScriptedSocket& Socket) { Reply(input, Socket); };
  session.Library.OnSend = [&](scripted::ScriptedSocket& Socket, const std::string& Bytes) {
    // After STARTTLS the client may speak TLS: each write is a turn, its bytes are not read.
    if (previous == "STARTTLS") {
      Trace("client: (after STARTTLS)", Bytes);
      Reply(input, Socket);
      return;
    }
    pending += Bytes;
    for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      Trace("client:", line);
      Require(dataSent || line.rfind("Subject:", 0) != 0, "the letter follows DATA");
      // The letter begins with its Message-ID and ends with the lone dot.
      inLetter = inLetter || (previous == "DATA" && line.rfind("Message-ID: ", 0) == 0);
      Require(inLetter || OwnCommand(line) || (startTls && line == "STARTTLS"),
              "commands are the client's own");
      if (inLetter && line == ".") {
        dotSent = true;
        inLetter = false;
      }
      dataSent = dataSent || line == "DATA";
      previous = line;
      Reply(input, Socket);
      if (previous == "STARTTLS") pending.clear();
    }
  };
  const bool reset = input.ConsumeBool();

  client.SendMail("127.0.0.1:25", input.ConsumeBool());
  fuzzing::Settle();
  Trace("server closes");
  for (const auto& socket : session.Library.Sockets())
    socket->ClosePeer(reset ? platform::WSAECONNRESET : 0);
  fuzzing::Settle();

  Require(client.DefaultSocket() == platform::INVALID_SOCKET, "the close frees the socket");
  Require(client.State() == ip::ssNoOp && client.Task() == ip::stNoTask,
          "the client is idle after the close");
  ip::SetExceptionDisplay(nullptr);
  return 0;
}
