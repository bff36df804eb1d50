// The SMTP client sending a small letter to a server whose replies are arbitrary bytes in
// arbitrary reads: one reply (possibly none) after the connect and after each line the client
// sends, then the server's close or reset. Whatever the server says, the letter's text never
// goes out before the DATA command, success is told at most once, never after a failure and only
// for a letter whose final dot went out, nothing is left for the application to show, and the
// server's close leaves the client idle.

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
  ip::SetExceptionDisplay([](const std::exception& e) {
    std::fprintf(stderr, "shown: %s\n", e.what());
    Require(false, "no exception reaches the application");
  });
  ip::TIpSmtpClient client;
  client.SetDomain("client.test");
  if (input.ConsumeBool()) {
    client.SetEnableAuth(true);
    client.SetUserID("user");
    client.SetPassword("pass");
  }
  ip::TLetter letter;
  letter.From = "\"Ann\" <ann@x.test>";
  letter.MailTo = {"bob@x.test"};
  letter.CC = {"carl@x.test"};
  letter.Subject = "Test";
  letter.TextLines = {"Hello", ".", "Bye"};
  client.Message()->NewMessage();
  ip::FillMessage(letter, *client.Message());

  bool dataSent = false, dotSent = false, failed = false, succeeded = false;
  client.OnTaskComplete = [&](ip::TIpCustomSmtpClient*, ip::TIpSmtpTasks task) {
    Trace("task", std::to_string(task));
    if (task == ip::stError) failed = true;
    if (task != ip::stSendMail) return;
    Require(!succeeded && !failed, "success is told once, and never after a failure");
    Require(dotSent, "success only for a letter that was sent whole");
    succeeded = true;
  };
  if (Tracing) {
    client.OnStateChange = [](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates state) {
      Trace("state", std::to_string(state));
    };
    client.OnResponse = [](ip::TIpCustomSmtpClient*, ip::TIpSmtpStates state, std::int32_t code,
                           const std::string&) {
      Trace("response", std::to_string(state) + " " + std::to_string(code));
    };
    client.OnError = [](ip::TIpSockControl*, platform::SOCKET, std::int32_t code,
                        const std::string& text) { Trace("error " + std::to_string(code), text); };
  }
  std::string pending;
  session.Library.OnConnect = [&](scripted::ScriptedSocket& socket) { Reply(input, socket); };
  session.Library.OnSend = [&](scripted::ScriptedSocket& socket, const std::string& bytes) {
    pending += bytes;
    for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      Trace("client:", line);
      Require(dataSent || line.rfind("Subject:", 0) != 0, "the letter follows DATA");
      dotSent = dotSent || (dataSent && line == ".");
      dataSent = dataSent || line == "DATA";
      Reply(input, socket);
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
