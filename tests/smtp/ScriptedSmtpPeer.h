#pragma once
// The server's side of SMTP connections made through the scripted socket library: a greeting on
// connect, the plain answer to each command unless the test answers it, the letter's data
// collected up to its final dot, and every reply cut into reads as the test says.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/ScriptedSocketLibrary.h"
#include "tests/smtp/SmtpTestSupport.h"

namespace smtptest {

class ScriptedSmtpPeer {
 public:
  // The reads a reply arrives in, given the command it answers ("" for the greeting, "." for the
  // end of a letter); every chunk on its own is what one recv returns.
  using Cut =
      std::function<std::vector<std::string>(const std::string& Command, const std::string& Reply)>;
  // The test's own reply to a command ("" for the greeting); nothing for the plain one.
  using Answer = std::function<std::optional<std::string>(const std::string& Command)>;

  explicit ScriptedSmtpPeer(scripted::ScriptedSocketLibrary& Sockets, Cut ReplyCut = nullptr,
                            Answer Answers = nullptr)
      : FLibrary(Sockets), FTheCut(std::move(ReplyCut)), FTheAnswer(std::move(Answers)) {
    FLibrary.OnConnect = [this](scripted::ScriptedSocket& Socket) {
      const std::optional<std::string> greeting = FTheAnswer ? FTheAnswer("") : std::nullopt;
      Reply(Socket, "", greeting.value_or("220 test.invalid ready\r\n"));
      if (CloseAfter && CloseAfter("")) Socket.ClosePeer();
    };
    FLibrary.OnSend = [this](scripted::ScriptedSocket& Socket, const std::string& Bytes) {
      Received(Socket, Bytes);
    };
  }
  ~ScriptedSmtpPeer() {
    FLibrary.OnConnect = nullptr;
    FLibrary.OnSend = nullptr;
  }
  ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
  ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;

  // Cuts for the tests: the reply whole, one byte per read, each line cut between CR and LF.
  static std::vector<std::string> Whole(const std::string&, const std::string& Reply) {
    return {Reply};
  }
  static std::vector<std::string> EveryByte(const std::string&, const std::string& Reply) {
    std::vector<std::string> bytes;
    for (const char c : Reply) bytes.emplace_back(1, c);
    return bytes;
  }
  static std::vector<std::string> BetweenCrAndLf(const std::string&, const std::string& Reply) {
    std::vector<std::string> chunks{""};
    for (std::size_t i = 0; i < Reply.size(); ++i) {
      if (Reply[i] == '\n' && i > 0 && Reply[i - 1] == '\r') chunks.emplace_back();
      chunks.back() += Reply[i];
    }
    return chunks;
  }

  // Whether the peer closes the connection after its reply to a command ("" for the greeting);
  // it always does after QUIT.
  std::function<bool(const std::string& Command)> CloseAfter;

  // When set, the replies to the commands of one write go out together, cut by this into the
  // reads they arrive in (a server that answers a pipelined group at once).
  std::function<std::vector<std::string>(const std::string& Replies)> JoinedCut;

  // Every command line of every connection, "." for each end of a letter.
  std::vector<std::string> Commands;
  // Every write of the client, as one send handed it over.
  std::vector<std::string> Writes;
  // Round trips: writes of the client that came after the peer had answered the last one.
  int RoundTrips = 0;
  // The letters' data as received (dot-stuffed, without the final dot line).
  std::vector<std::string> Letters;

 private:
  struct Conversation {
    std::string Pending;
    std::string Data;
    bool InData = false;
    bool AfterAuthLogin = false;  // the lines after AUTH LOGIN are its user name and password
    int AuthStep = 0;
  };

  void Reply(scripted::ScriptedSocket& Socket, const std::string& Command,
             const std::string& Text) {
    FAnswered = true;
    for (const std::string& chunk : FTheCut ? FTheCut(Command, Text) : Whole(Command, Text))
      Socket.Deliver(chunk);
  }

  void Received(scripted::ScriptedSocket& Socket, const std::string& Bytes) {
    Writes.push_back(Bytes);
    if (FAnswered) ++RoundTrips;
    FAnswered = false;
    FJoined.reset();
    if (JoinedCut) FJoined.emplace();
    Conversation& c = FConversations[Socket.Handle()];
    c.Pending += Bytes;
    for (std::size_t end; (end = c.Pending.find("\r\n")) != std::string::npos;) {
      const std::string line = c.Pending.substr(0, end);
      c.Pending.erase(0, end + 2);
      if (c.InData && line != ".") {
        c.Data += line + "\r\n";
        continue;
      }
      if (c.InData) {
        Letters.push_back(c.Data);
        c.Data.clear();
        c.InData = false;
      }
      Commands.push_back(line);
      std::optional<std::string> answer = FTheAnswer ? FTheAnswer(line) : std::nullopt;
      if (!answer) answer = ScriptedServer::PlainAnswer(line, c.AfterAuthLogin, c.AuthStep).Reply;
      const bool challenge = answer->rfind("334", 0) == 0;
      if (c.AfterAuthLogin) {
        // Anything but a further challenge ends the exchange.
        c.AfterAuthLogin = challenge && ++c.AuthStep < 2;
      } else if (line == "AUTH LOGIN" && challenge) {
        c.AfterAuthLogin = true;
        c.AuthStep = 0;
      }
      if (line == "DATA" && answer->rfind("354", 0) == 0) c.InData = true;
      const bool closes = line == "QUIT" || (CloseAfter && CloseAfter(line));
      if (FJoined && !closes) {
        *FJoined += *answer;
        continue;
      }
      Reply(Socket, line, *answer);
      if (closes) Socket.ClosePeer();
    }
    if (FJoined && !FJoined->empty()) {
      FAnswered = true;
      for (const std::string& chunk : JoinedCut(*FJoined)) Socket.Deliver(chunk);
    }
  }

  scripted::ScriptedSocketLibrary& FLibrary;
  Cut FTheCut;
  Answer FTheAnswer;
  std::map<platform::SOCKET, Conversation> FConversations;
  bool FAnswered = false;              // something was delivered since the client's last write
  std::optional<std::string> FJoined;  // the replies to the write being read, with JoinedCut
};

}  // namespace smtptest
