// Sending from the window: the Send command, the log lines, the progress bar and the boxes, with
// the client driven from Qt's loop as in the program, against aiosmtpd and a scripted server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/MainForm.h"
#include "app/QtText.h"
#include "app/QueuePump.h"
#include "tests/app/FormFixture.h"
#include "tests/common/RunCommand.h"
#include "tests/common/TestCertificates.h"
#include "tests/smtp/AiosmtpdServer.h"
#include "tests/smtp/SmtpTestSupport.h"

using namespace ip;

namespace {

// A list of lines as one text that a failure shows readably.
std::string Joined(const QStringList& Lines) { return Lines.join(u'|').toStdString(); }

struct Box {
  QMessageBox::Icon Icon;
  QString Text;
  bool InsideResponse;  // opened while the client's OnResponse had not returned
};

QStringList Entries(int Count, const QString& Domain) {
  QStringList list;
  for (int i = 1; i <= Count; ++i) list << QStringLiteral("r%1@%2").arg(i).arg(Domain);
  return list;
}

// A bound socket that does not listen: connecting to its port is refused, and the port stays
// taken for as long as it lives.
class RefusingPort {
 public:
  RefusingPort() : FSocket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback port to refuse on");
    Address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~RefusingPort() { close(FSocket); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string Address;

 private:
  int FSocket;
};

// The window as the program runs it: the socket library started, the platform queue pumped from
// Qt's loop; its boxes are recorded, together with whether the client's OnResponse was running.
class SendTest : public ::testing::Test {
 protected:
  SendTest() {
    Form->SetMessageBox([this](QMessageBox::Icon Icon, const QString& Text) {
      Boxes.push_back({Icon, Text, InsideResponse});
    });
    auto handler = Form->SmtpClient.OnResponse;
    Form->SmtpClient.OnResponse = [this, handler](TIpCustomSmtpClient* Client,
                                                  TIpSmtpStates ResponseTo, std::int32_t Code,
                                                  const std::string& Response) {
      InsideResponse = true;
      handler(Client, ResponseTo, Code, Response);
      InsideResponse = false;
    };
    Form->EditDomain->setText(QStringLiteral("client.test"));
  }

  // The sender, the server and the log-on of a letter to bob@x.test; the rest as the window starts.
  void Fill(const std::string& Server, bool Authorization) {
    Form->EditName->setText(QStringLiteral("Ann Example"));
    Form->EditFromAddress->setText(QStringLiteral("ann@x.test"));
    Form->EditReply->clear();
    Form->EditSMTPAddress->setText(FromBytes(Server));
    // The servers here speak plain text.
    Form->CBSecurity->setCurrentText(QStringLiteral("None"));
    Form->cbAutoriz->setChecked(Authorization);
    Form->EditLogin->setText(QString::fromLatin1(smtptest::AiosmtpdServer::Login));
    Form->EditPassword->setText(QString::fromLatin1(smtptest::AiosmtpdServer::Password));
    Form->ListTo->addItem(QStringLiteral("bob@x.test"));
  }

  // Runs Qt's loop, and with it the client, until Done holds; false when the watchdog ran out.
  static bool RunUntil(const std::function<bool()>& Done, int WatchdogSeconds = 20) {
    if (Done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (Done()) loop.exit(0);
    });
    check.start(2);
    QTimer::singleShot(WatchdogSeconds * 1000, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
  }

  QStringList Log() const {
    QStringList lines;
    for (int i = 0; i < Form->ListBox1->count(); ++i) lines << Form->ListBox1->item(i)->text();
    return lines;
  }
  // The log with each response's server text left out.
  QStringList LogShapes() const {
    QStringList shapes;
    for (const QString& line : Log()) shapes << line.section(QStringLiteral("; Text="), 0, 0);
    return shapes;
  }
  bool Idle() const {
    return Form->SmtpClient.State() == ssNoOp && Form->SmtpClient.Task() == stNoTask &&
           Form->ButtonSend->text() == QStringLiteral("&Send");
  }
  QString Status() const { return Form->StatusBar->currentMessage(); }
  // The send has ended with a letter sent, told on the status bar and as the log's last line.
  bool Sent() const {
    return Idle() && Status().startsWith(QStringLiteral("Letter sent to ")) &&
           Log().constLast() == Status();
  }

  TIpWinSockSession Session;
  std::unique_ptr<TFormMain> Form = std::make_unique<TFormMain>();
  TQueuePump Pump;
  std::vector<Box> Boxes;
  bool InsideResponse = false;
};

// What Python's email package reads from a received letter.
std::string ReadLetter(const std::string& Letter) {
  static const char* const script =
      "import email,sys\n"
      "m=email.message_from_bytes(sys.stdin.buffer.read())\n"
      "for n in ['From','Sender','Reply-To','To','CC','BCC','Keywords','X-Mailer']:\n"
      "  print(n+': '+' '.join(str(m.get(n)).split()))\n"
      "print(m.get_content_type(), repr(m.preamble))\n"
      "for p in m.get_payload():\n"
      "  print(p.get_content_type(), p.get_filename(), repr(p.get_payload(decode=True)))\n";
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("read.py"), script);
  return testutil::RunCommand("python3 '" + dir.File("read.py") + "'", Letter).Output;
}

TEST_F(SendTest, AuthenticatedSendReachesAiosmtpdAsTheFieldsSay) {
  smtptest::AiosmtpdServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("notes.txt"), "attached words\r\n");
  Fill(server.Address(), true);
  Form->EditReply->setText(QStringLiteral("reply@x.test"));
  Form->ListTo->addItem(QStringLiteral("carl@x.test"));
  Form->ListCC->addItem(QStringLiteral("cy@x.test"));
  Form->ListBCC->addItem(QStringLiteral("dee@x.test"));
  Form->MemoKeyWords->setPlainText(QStringLiteral("alpha;\n   \nbeta"));
  Form->EditSubject->setText(QStringLiteral("Grüße"));
  Form->MemoMessage->setPlainText(QStringLiteral("Line one\nLine two"));
  Form->AddAttachment(FromBytes(dir.File("notes.txt")));
  Form->ListBox1->clear();

  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());

  QStringList expected;
  for (const std::string& line : smtptest::LoggedOnSendLog(4))
    expected << QString::fromStdString(line);
  EXPECT_EQ(Joined(LogShapes()), Joined(expected));
  // The server's words reach the log with their line end.
  EXPECT_TRUE(
      Log().contains(QStringLiteral("Response: Code=235; Text=2.7.0 Authentication successful")))
      << Joined(Log());
  EXPECT_EQ(Status(), "Letter sent to 4 recipients");
  EXPECT_EQ(Form->PBSend->value(), 100);
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));
  EXPECT_TRUE(Boxes.empty());

  EXPECT_EQ(server.File("mail-1.json"),
            "{\"connection\": 1, \"mail_from\": \"ann@x.test\", \"rcpt_tos\": [\"bob@x.test\", "
            "\"carl@x.test\", \"cy@x.test\", \"dee@x.test\"]}");
  // The subject goes out as an encoded word of the UTF-8 text of the box ("Grüße").
  EXPECT_NE(server.File("mail-1.eml").find("\r\nSubject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadLetter(server.File("mail-1.eml")),
            "From: Ann Example <ann@x.test>\n"
            "Sender: None\n"
            "Reply-To: reply@x.test\n"
            "To: bob@x.test, carl@x.test\n"
            "CC: cy@x.test\n"
            "BCC: None\n"
            "Keywords: alpha, beta\n"
            "X-Mailer: Only send mail " ONLYSEND_VERSION
            "\n"
            "multipart/mixed 'This message is in MIME format. Since your mail reader does not\\r\\n"
            "understand this format, some or all of this message may not be legible.'\n"
            "text/plain None b'Line one\\r\\nLine two\\r\\n'\n"
            "text/plain notes.txt b'attached words\\r\\n'\n");
  // A Date that both of Python's policies read, and a Message-ID at the From address's domain.
  const std::string stamps =
      testutil::RunCommand("/usr/bin/python3 '" + std::string(ONLYSEND_SOURCE_DIR) +
                               "/tests/cli/read_date_and_id.py'",
                           server.File("mail-1.eml"))
          .Output;
  const QStringList read = QString::fromStdString(stamps).split(QLatin1Char('\n'));
  ASSERT_EQ(read.size(), 7) << stamps;
  EXPECT_EQ(read[3], read[0]);
  EXPECT_TRUE(read[2].startsWith(QLatin1Char('<')) && read[2].endsWith(QStringLiteral("@x.test>")))
      << stamps;
  EXPECT_EQ(read[4], read[2]);
  EXPECT_EQ(read[5], QStringLiteral("defects: none"));
}

// Lists filled to their limits go out whole, in list order; the BCC addresses get their RCPT TO
// and stay out of the letter.
TEST_F(SendTest, FullListsGoOutWholeAndBccStaysOutOfTheLetter) {
  smtptest::ScriptedServer server;
  Fill(server.Address(), false);
  Form->ListTo->clear();
  Form->ListTo->addItems(Entries(20, QStringLiteral("to.test")));
  Form->ListCC->addItems(Entries(5, QStringLiteral("cc.test")));
  Form->ListBCC->addItems(Entries(5, QStringLiteral("bcc.test")));

  Form->ButtonSend->click();
  EXPECT_EQ(Joined(Log()), Joined({"Preparing message", "Sending message"}));
  ASSERT_TRUE(RunUntil([&] { return Sent(); }));
  EXPECT_EQ(Status(), "Letter sent to 30 recipients");

  std::vector<std::string> rcpts;
  for (const std::string& line : server.Commands()) {
    if (line.rfind("RCPT TO:", 0) == 0) rcpts.push_back(line);
  }
  ASSERT_EQ(rcpts.size(), 30u);
  EXPECT_EQ(rcpts[19], "RCPT TO:<r20@to.test>");
  EXPECT_EQ(rcpts[24], "RCPT TO:<r5@cc.test>");
  EXPECT_EQ(rcpts[29], "RCPT TO:<r5@bcc.test>");
  ASSERT_EQ(server.Letters().size(), 1u);
  EXPECT_EQ(server.Letters()[0].find("bcc.test"), std::string::npos) << server.Letters()[0];
  // Without authorization no AUTH LOGIN is tried, whatever the login boxes hold.
  for (const std::string& line : server.Commands()) EXPECT_NE(line, "AUTH LOGIN");
}

// What is typed but not added goes in on Send, shown in its list, through the same check as "+";
// an address that cannot go in stops Send with its reason, and nothing connects.
TEST_F(SendTest, TypedAddressesAreAddedOnSendOrStopIt) {
  smtptest::ScriptedServer server;
  Fill(server.Address(), false);
  Form->EditTo->setText(QStringLiteral("carl@x.test"));
  Form->EditCC->setText(QStringLiteral("broken@"));
  Form->EditBCC->setText(QStringLiteral("dee@x.test"));
  Form->ButtonSend->click();
  EXPECT_TRUE(Idle());
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(apptest::RowsOf(Form->ListTo), QStringList({"bob@x.test", "carl@x.test"}));
  EXPECT_EQ(Form->ListCC->count(), 0);
  EXPECT_EQ(Form->EditCC->text(), QStringLiteral("broken@"));
  const QString status = Form->StatusBar->currentMessage();
  EXPECT_TRUE(
      status.startsWith(QStringLiteral("The letter was not sent: the CC address 'broken@' ")))
      << status.toStdString();
  // Told as every send that could not start: the same sentence in one box.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, status);

  // Mended, the next Send adds it and sends to exactly what the lists show.
  Form->EditCC->setText(QStringLiteral("cy@x.test"));
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return server.Letters().size() == 1 && Idle(); })) << Joined(Log());
  EXPECT_EQ(apptest::RowsOf(Form->ListCC), QStringList({"cy@x.test"}));
  EXPECT_EQ(Form->LabelCC->text(), QStringLiteral("1 address"));
  EXPECT_EQ(Form->EditCC->text(), QString());
  std::vector<std::string> rcpts;
  for (const std::string& line : server.Commands())
    if (line.rfind("RCPT TO:", 0) == 0) rcpts.push_back(line);
  EXPECT_THAT(rcpts, ::testing::ElementsAre("RCPT TO:<bob@x.test>", "RCPT TO:<carl@x.test>",
                                            "RCPT TO:<cy@x.test>", "RCPT TO:<dee@x.test>"));
}

// No name typed: the letter's From is the bare address.
TEST_F(SendTest, EmptyNameSendsABareFromAddress) {
  smtptest::AiosmtpdServer server;
  Fill(server.Address(), false);
  Form->EditName->clear();
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return server.Has("mail-1.json") && Idle(); })) << Joined(Log());
  EXPECT_NE(server.File("mail-1.eml").find("\r\nFrom: ann@x.test\r\n"), std::string::npos)
      << server.File("mail-1.eml");
  EXPECT_EQ(Form->EditMailFrom->text(), QStringLiteral("ann@x.test"));
}

TEST_F(SendTest, RefusedRecipientShowsTheServersText) {
  // A refusal alone, and a refusal after which the server closes at once.
  for (const bool closeAtOnce : {false, true}) {
    SCOPED_TRACE(closeAtOnce);
    smtptest::ScriptedServer server(
        [&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
          if (C.Line.rfind("RCPT TO:", 0) == 0)
            return smtptest::Action{"550 no such user\r\n", closeAtOnce};
          return std::nullopt;
        });
    Form = std::make_unique<TFormMain>();
    Boxes.clear();
    Form->SetMessageBox([this](QMessageBox::Icon Icon, const QString& Text) {
      Boxes.push_back({Icon, Text, InsideResponse});
    });
    Fill(server.Address(), false);
    Form->ButtonSend->click();
    ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle() && server.Idle(); }))
        << Joined(Log());

    ASSERT_TRUE(RunUntil([&] { return Form->SmtpClient.DefaultSocket() == -1; }));
    ASSERT_EQ(Boxes.size(), 1u);
    const QString sentence = QStringLiteral(
        "The letter was not sent: the server refused the recipient <bob@x.test>: 550 no such "
        "user");
    EXPECT_EQ(Boxes[0].Text, sentence);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(Status(), sentence);
    EXPECT_EQ(Log().constLast(), sentence);
    EXPECT_TRUE(Log().contains(QStringLiteral("Response: Code=550; Text=no such user")));
    EXPECT_TRUE(server.Letters().empty());
  }
}

// A recipient whose local part is UTF-8, to a server without SMTPUTF8: nothing is sent, and the
// box says what onlysend says.
TEST_F(SendTest, LocalPartInUtf8WithoutSmtpUtf8IsRefusedInOnlysendsWords) {
  smtptest::AiosmtpdServer server;
  Fill(server.Address(), false);
  Form->ListTo->clear();
  Form->ListTo->addItem(
      QString::fromUtf8("zo\xC3\xAB@b\xC3\xBC"
                        "cher.test"));
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); })) << Joined(Log());
  const QString sentence = QString::fromUtf8(
      "The letter was not sent: The server does not offer SMTPUTF8, which the address "
      "zo\xC3\xAB@b\xC3\xBC"
      "cher.test needs for its part before the @; nothing was sent");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, sentence);
  EXPECT_EQ(Status(), sentence);
  ASSERT_TRUE(
      RunUntil([&] { return server.Has("conn-1.bin") && Form->SmtpClient.DefaultSocket() == -1; }));
  EXPECT_EQ(server.File("conn-1.bin"), "EHLO client.test\r\nQUIT\r\n");
}

TEST_F(SendTest, MultiLineRefusalIsShownWholeWithItsControlCharactersEscaped) {
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("RCPT TO:", 0) == 0)
          return smtptest::Action{
              "550-no such \x1b[31muser\r\n550 mailbox \x07gone \xc2\x9b"
              "1m\r\n"};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); })) << Joined(Log());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "The letter was not sent: the server refused the recipient <bob@x.test>: 550 no such "
            "\\x1b[31muser mailbox \\x07gone \\xc2\\x9b1m");
  EXPECT_TRUE(Log().contains(QStringLiteral("Response: Code=550; Text=no such \\x1b[31muser")));
  EXPECT_TRUE(
      Log().contains(QStringLiteral("Response: Code=550; Text=mailbox \\x07gone \\xc2\\x9b1m")));
  EXPECT_EQ(Joined(Log()).find('\x1b'), std::string::npos);
  EXPECT_EQ(Joined(Log()).find("\xc2\x9b"), std::string::npos);
  EXPECT_TRUE(server.Letters().empty());
}

TEST_F(SendTest, RefusedCertificateCanBeTrustedAndTheNextSendGoesThrough) {
  const testutil::TestCertificates certs;
  smtptest::AiosmtpdServer server(certs.ServerOptions("starttls", "self"));
  Fill("localhost:" + std::to_string(server.Port), true);
  Form->CBSecurity->setCurrentText(QStringLiteral("STARTTLS"));
  std::vector<QString> questions;
  Form->SetTrustQuestion([&](const QString& Text) {
    questions.push_back(Text);
    return true;
  });
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !questions.empty() && Idle(); })) << Joined(Log());
  const std::string fingerprint = certs.Fingerprint("self");
  EXPECT_NE(questions[0].toStdString().find("self-signed certificate"), std::string::npos);
  EXPECT_NE(questions[0].toStdString().find(fingerprint), std::string::npos);
  EXPECT_TRUE(Log().contains(QStringLiteral("OnError: 8011")));
  EXPECT_FALSE(server.Has("mail-1.json"));

  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(RunUntil([&] { return server.Has("mail-1.json"); }));
  const QStringList lines = Log();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& Line) {
    return Line.startsWith(QStringLiteral("TLS started: TLSv1."));
  }));
}

// The refusal's one box opens at the end of the send: the client raises its events from the
// message loop, never from inside the socket layer, so a box that runs the loop while it is open,
// as a modal box does, sees the server's close handled and nothing freed under it.
TEST_F(SendTest, RefusalBoxOpensAtTheEndAndMayRunTheLoop) {
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("MAIL FROM:", 0) == 0) return smtptest::Action{"451 try later\r\n", true};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  bool closedWhileOpen = false;
  Form->SetMessageBox([&](QMessageBox::Icon Icon, const QString& Text) {
    Boxes.push_back({Icon, Text, InsideResponse});
    closedWhileOpen =
        RunUntil([&] { return Idle() && server.Idle() && Form->SmtpClient.DefaultSocket() == -1; });
  });
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); }));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_FALSE(Boxes[0].InsideResponse);
  EXPECT_TRUE(closedWhileOpen) << Joined(Log());
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "The letter was not sent: the server refused the sender <ann@x.test>: 451 try later. "
            "Try again later");
  EXPECT_EQ(Form->PBSend->value(), 0);
}

TEST_F(SendTest, EhloRefusalWritesItsLineWithoutABox) {
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("EHLO", 0) == 0) return smtptest::Action{"500 what\r\n"};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); }));
  EXPECT_TRUE(Log().contains(QStringLiteral("Response: Code=500; Text=what")));
  EXPECT_TRUE(Log().contains(QStringLiteral("State change: Logging on with HELO")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(server.Letters().size(), 1u);
}

TEST_F(SendTest, RefusedConnectionWritesTheErrorAndEndsOnItsSentence) {
  const RefusingPort refusing;
  const QString server = FromBytes(refusing.Address);
  Fill(ToBytes(server), false);
  Form->PBSend->setValue(37);

  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); })) << Joined(Log());
  const QString reason = "Could not connect to " + server + ": connection refused";
  EXPECT_EQ(Joined(Log()),
            Joined({"Preparing message", "Sending message", "State change: Connecting",
                    "OnConnectError: 10061",
                    QString(16, u' ') + "WinSock Error (10061): Connection "
                                        "refused, on API 'Fd_Connect'",
                    reason, "State change: No operation", "The letter was not sent: " + reason}));
  // The bar showed the last letter; this one never started.
  EXPECT_EQ(Form->PBSend->value(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "The letter was not sent: " + reason);
}

TEST_F(SendTest, FailureOfTheOpenConnectionWritesTheErrorLines) {
  // A reply whose continuation lines never end is cut off by the client.
  const std::string line = "250-" + std::string(1000, 'x') + "\r\n";
  std::string endless;
  while (endless.size() <= MaxMultiLineBytes) endless += line;
  smtptest::ScriptedServer server(
      [&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("EHLO", 0) == 0) return smtptest::Action{endless};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); })) << Joined(Log());
  const QStringList lines = Log();
  const int at =
      static_cast<int>(lines.indexOf("OnError: " + QString::number(SmtpReplyTooLongError)));
  ASSERT_GE(at, 0) << lines.join('|').toStdString();
  ASSERT_LT(at + 1, lines.size());
  EXPECT_EQ(lines[at + 1].toStdString(), std::string(9, ' ') + SReplyTooLong);
  EXPECT_EQ(Status().toStdString(), std::string(SNotSent) + SReplyTooLong);
}

TEST_F(SendTest, SendButtonCancelsALetterUnderWayAndTheNextSendWorks) {
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        // The server takes the letter and never answers it.
        if (C.Line == ".") return smtptest::Action{};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  const QIcon sendIcon = Form->ButtonSend->icon();
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return server.Letters().size() == 1; })) << Joined(Log());
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("Cancel"));
  EXPECT_NE(Form->ButtonSend->icon().cacheKey(), sendIcon.cacheKey());
  Form->ButtonSend->click();
  // The cancel is told from the loop, after the button has gone back to Send.
  ASSERT_TRUE(RunUntil([&] { return Idle() && Status() == "The letter was not sent: cancelled"; }))
      << Joined(Log());
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));
  EXPECT_EQ(Form->ButtonSend->icon().cacheKey(), sendIcon.cacheKey());
  EXPECT_EQ(Log().constLast(), Status());
  EXPECT_FALSE(Log().contains(QStringLiteral("OnError: ") + QString::number(SmtpCancelledError)));
  EXPECT_EQ(Form->SmtpClient.DefaultSocket(), -1);
  EXPECT_TRUE(Boxes.empty());

  smtptest::ScriptedServer next;
  Form->EditSMTPAddress->setText(FromBytes(next.Address()));
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); }));
  EXPECT_EQ(next.Letters().size(), 1u);
}

TEST_F(SendTest, ConnectionThatCannotStartEndsAsAFailure) {
  Fill("", false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && Idle(); })) << Joined(Log());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(Boxes[0].Text.toStdString(), "The letter was not sent: Destination address required");
  EXPECT_EQ(Status(), Boxes[0].Text);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));
}

TEST_F(SendTest, EmptySenderOrAMalformedAddressIsRefusedBeforeAnythingConnects) {
  smtptest::ScriptedServer server;
  Fill(server.Address(), false);
  Form->EditFromAddress->clear();
  Form->ButtonSend->click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "The letter was not sent: The letter has no sender: the From address is empty");

  Form->EditFromAddress->setText(QStringLiteral("ann@x.test"));
  Form->ListCC->addItem(QStringLiteral("cy@x.test> SIZE=1"));
  Form->ButtonSend->click();
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Text.toStdString(),
            "The letter was not sent: The CC address 'cy@x.test> SIZE=1' has text after the "
            "address");
  EXPECT_TRUE(Idle());
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(SendTest, UnusableAttachmentIsNamedInTheStatusLineAndNothingIsSent) {
  smtptest::ScriptedServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("notes.txt"), "words");
  Fill(server.Address(), true);
  const struct {
    QString File, Status;
  } rows[] = {
      {QStringLiteral("/nonexistent/notes.txt"),
       QStringLiteral("Attachment not found: /nonexistent/notes.txt")},
      {QStringLiteral("/dev/null"),
       QStringLiteral("Attachment is not a regular file: /dev/null (a character device)")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.File.toStdString());
    Form->ListAttachments->clear();
    Form->AddAttachment(FromBytes(dir.File("notes.txt")));
    Form->AddAttachment(row.File);
    Form->ListBox1->clear();
    Boxes.clear();
    Form->ButtonSend->click();
    const QString sentence = "The letter was not sent: " + row.Status;
    EXPECT_EQ(Status(), sentence);
    EXPECT_EQ(Joined(Log()), sentence.toStdString());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, sentence);
    EXPECT_TRUE(Idle());
  }
  // A letter sent afterwards is the first thing the server sees.
  Form->ListAttachments->clear();
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(SendTest, MissingAttachmentIsNamedAndOnceRemovedTheNextSendWorks) {
  smtptest::AiosmtpdServer server;
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("notes.txt"), "attached words\r\n");
  Fill(server.Address(), true);
  const QString missing = FromBytes(dir.File("gone.pdf"));
  Form->AddAttachment(FromBytes(dir.File("notes.txt")));
  Form->AddAttachment(missing);
  Form->ButtonSend->click();
  EXPECT_EQ(Status(), "The letter was not sent: Attachment not found: " + missing);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Boxes.size(), 1u);
  // The list still has the file last added selected: "-" takes it out, and the next Send goes.
  ASSERT_EQ(Form->ListAttachments->currentItem()->toolTip(), missing);
  Form->ButtonRemoveAttachment->click();
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());
  ASSERT_TRUE(server.Has("mail-1.json"));
  const std::string read = ReadLetter(server.File("mail-1.eml"));
  EXPECT_NE(read.find("text/plain notes.txt b'attached words\\r\\n'"), std::string::npos) << read;
  EXPECT_EQ(read.find("gone.pdf"), std::string::npos) << read;
  EXPECT_FALSE(server.Has("mail-2.json"));
}

TEST_F(SendTest, CtrlReturnSendsWhenIdleAndCancelsWhileUnderWay) {
  // The server takes the letter and keeps it unanswered, so the send stays under way.
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line == ".") return smtptest::Action{};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->show();
  QApplication::setActiveWindow(Form.get());
  Form->MemoMessage->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Form->MemoMessage);
  const QString text = Form->MemoMessage->toPlainText();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(RunUntil([&] { return server.Letters().size() == 1; })) << Joined(Log());
  EXPECT_EQ(Form->MemoMessage->toPlainText(), text) << "the key went to the shortcut";
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(Form->ButtonSend->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S))
      << "the button's key stays while it cancels";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(RunUntil([&] { return Idle() && Status() == "The letter was not sent: cancelled"; }))
      << Joined(Log());
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(SendTest, ProgressIsTheTruncatedShareOfTheLetterAndFullOnlyOnceTheLetterIsTaken) {
  TIpMailMessage& message = *Form->SmtpClient.Message();
  message.NewMessage();
  message.WriteLine(std::string(4998, 'a'));
  ASSERT_EQ(message.MessageSize(), 5000);
  // Every byte out is not yet a letter taken: the bar stops short of full.
  const struct {
    std::uint32_t Chars;
    int Position;
  } rows[] = {{1234, 24}, {4999, 99}, {7000, 99}};
  for (const auto& row : rows) {
    Form->SmtpClientProgress(&Form->SmtpClient, row.Chars, message.MessageSize());
    EXPECT_EQ(Form->PBSend->value(), row.Position) << row.Chars;
  }
  const struct {
    TIpOutcomeKind Kind;
    int Position;
  } ends[] = {{okSent, 100}, {okFailed, 0}, {okCancelled, 0}};
  for (const auto& end : ends) {
    Form->PBSend->setValue(42);
    TIpOutcome outcome;
    outcome.Kind = end.Kind;
    outcome.End.Reason = end.Kind == okSent ? erDone : erConnectionLost;
    outcome.Sentence = "sentence " + std::to_string(end.Kind);
    Form->SendEnded(outcome);
    EXPECT_EQ(Form->PBSend->value(), end.Position) << end.Kind;
    EXPECT_EQ(Status().toStdString(), outcome.Sentence);
  }
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(SendTest, ClosingTheWindowDuringATransferAsksAndYesCancelsBeforeItCloses) {
  // A server that never answers DATA keeps the transfer running.
  smtptest::ScriptedServer server(
      [](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line == "DATA") return smtptest::Action{""};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->show();
  Form->ButtonSend->click();
  ASSERT_TRUE(
      RunUntil([&] { return Log().contains(QStringLiteral("State change: Sending Data")); }));
  QStringList questions;
  Form->SetQuitQuestion([&](const QString& Text) {
    questions << Text;
    return true;
  });
  Form->ButtonClose->click();
  EXPECT_EQ(questions, QStringList{"A letter is being sent. Stop sending and quit?"});
  EXPECT_FALSE(Form->isVisible());
  // The client cancelled: the task has ended and the connection is gone; the window tells it
  // when the end's event comes.
  EXPECT_TRUE(Form->SmtpClient.State() == ssNoOp && Form->SmtpClient.Task() == stNoTask);
  EXPECT_EQ(Form->SmtpClient.DefaultSocket(), -1);
  ASSERT_TRUE(RunUntil([&] { return Idle() && Status() == "The letter was not sent: cancelled"; }));
  Form.reset();
  ASSERT_TRUE(RunUntil([&] { return server.Idle(); }));
  EXPECT_TRUE(server.Letters().empty());
  const std::vector<std::string> commands = server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "."), 0);
}

TEST_F(SendTest, ClosingTheWindowDuringATransferAndAnsweringNoKeepsSending) {
  // The server holds DATA's go-ahead until the question has been answered.
  std::atomic<bool> answered = false;
  smtptest::ScriptedServer server(
      [&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line == "DATA") {
          const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!answered && std::chrono::steady_clock::now() < watchdog)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return smtptest::Action{"354 go\r\n"};
        }
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->show();
  int asked = 0;
  Form->SetQuitQuestion([&](const QString&) {
    ++asked;
    return false;
  });
  Form->ButtonSend->click();
  ASSERT_TRUE(
      RunUntil([&] { return Log().contains(QStringLiteral("State change: Sending Data")); }));
  EXPECT_FALSE(Form->close());
  answered = true;
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Form->isVisible());
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());
  EXPECT_EQ(server.Letters().size(), 1u);
  // Idle, the window closes without a question.
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(asked, 1);
}

// Each way a send can fail leaves the window idle, with the failure's sentence last in the status
// bar and the log, the bar not full, and one report: one box, the certificate's question in its
// place, or none for a cancel.
TEST_F(SendTest, EveryFailureEndsIdleWithItsSentenceAndOneReport) {
  const testutil::TestCertificates certs;
  const RefusingPort refusingPort;
  const std::string& refusing = refusingPort.Address;

  enum TReport { rBox, rQuestion, rNone };
  struct Row {
    const char* Name;
    std::function<std::string()> Start;  // fills the form, returns the sentence's start
    TReport Report;
    const char* Hint = "";  // what the sentence must also say to help
  };
  std::unique_ptr<smtptest::ScriptedServer> scripted;
  std::unique_ptr<smtptest::AiosmtpdServer> aiosmtpd;
  const auto script =
      [&](std::function<std::optional<smtptest::Action>(const smtptest::Command&)> Script) {
        scripted = std::make_unique<smtptest::ScriptedServer>(std::move(Script));
        Fill(scripted->Address(), false);
      };
  const Row rows[] = {
      {"host not found",
       [&] {
         Fill("nowhere.invalid:25", false);
         return std::string("The letter was not sent: Host not found: nowhere.invalid");
       },
       rBox},
      {"refused connection",
       [&] {
         Fill(refusing, false);
         return "The letter was not sent: Could not connect to " + refusing +
                ": connection refused";
       },
       rBox},
      {"refused logon",
       [&] {
         aiosmtpd = std::make_unique<smtptest::AiosmtpdServer>();
         Fill(aiosmtpd->Address(), true);
         Form->EditPassword->setText(QStringLiteral("wrong"));
         return std::string("The letter was not sent: the server refused the logon: 535 ");
       },
       rBox, "Check the login and password"},
      {"TLS from the first byte on a port that speaks plain text first",
       [&] {
         aiosmtpd = std::make_unique<smtptest::AiosmtpdServer>();
         Fill(aiosmtpd->Address(), false);
         Form->CBSecurity->setCurrentText(QStringLiteral("SSL/TLS"));
         return std::string("The letter was not sent: ");
       },
       rBox, "speaks plain text first: use --tls starttls / choose STARTTLS"},
      {"refused recipient",
       [&] {
         script([](const smtptest::Command& C) -> std::optional<smtptest::Action> {
           if (C.Line.rfind("RCPT", 0) == 0) return smtptest::Action{"550 no such user\r\n"};
           return std::nullopt;
         });
         return std::string(
             "The letter was not sent: the server refused the recipient <bob@x.test>: 550 no "
             "such user");
       },
       rBox},
      {"server closes in the middle",
       [&] {
         script([](const smtptest::Command& C) -> std::optional<smtptest::Action> {
           if (C.Line.rfind("MAIL", 0) == 0) return smtptest::Action{"", true};
           return std::nullopt;
         });
         return "The letter was not sent: " + scripted->Address() +
                " closed the connection after MAIL FROM:<ann@x.test>";
       },
       rBox},
      {"timeout",
       [&] {
         script([](const smtptest::Command& C) -> std::optional<smtptest::Action> {
           if (C.Line == "DATA") return smtptest::Action{""};
           return std::nullopt;
         });
         Form->SmtpClient.SetReplyTimeout(1000);
         return std::string("The letter was not sent: No reply to DATA within 1 s");
       },
       rBox},
      {"untrusted certificate",
       [&] {
         aiosmtpd =
             std::make_unique<smtptest::AiosmtpdServer>(certs.ServerOptions("starttls", "self"));
         Fill("localhost:" + std::to_string(aiosmtpd->Port), false);
         Form->CBSecurity->setCurrentText(QStringLiteral("STARTTLS"));
         return "The letter was not sent: the certificate of localhost was refused: "
                "self-signed certificate. Its SHA-256 fingerprint is " +
                certs.Fingerprint("self");
       },
       rQuestion},
      {"cancel",
       [&] {
         script([](const smtptest::Command& C) -> std::optional<smtptest::Action> {
           if (C.Line == "DATA") return smtptest::Action{""};
           return std::nullopt;
         });
         return std::string("The letter was not sent: cancelled");
       },
       rNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Form = std::make_unique<TFormMain>();
    Boxes.clear();
    Form->SetMessageBox([this](QMessageBox::Icon Icon, const QString& Text) {
      Boxes.push_back({Icon, Text, false});
    });
    QStringList questions;
    Form->SetTrustQuestion([&](const QString& Text) {
      questions << Text;
      return false;
    });
    Form->EditDomain->setText(QStringLiteral("client.test"));
    const std::string start = row.Start();
    Form->ButtonSend->click();
    if (row.Report == rNone) {
      ASSERT_TRUE(
          RunUntil([&] { return Log().contains(QStringLiteral("State change: Sending Data")); }));
      Form->ButtonSend->click();
    }
    ASSERT_TRUE(RunUntil([&] {
      return Idle() && Status().startsWith(FromBytes(start)) && !Form->SmtpClient.Connected();
    })) << Joined(Log());
    QCoreApplication::processEvents();
    EXPECT_EQ(Log().constLast(), Status()) << Joined(Log());
    EXPECT_TRUE(Status().contains(QLatin1String(row.Hint))) << Status().toStdString();
    EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));
    EXPECT_NE(Form->PBSend->value(), Form->PBSend->maximum());
    EXPECT_EQ(Boxes.size(), row.Report == rBox ? 1u : 0u);
    EXPECT_EQ(questions.size(), row.Report == rQuestion ? 1 : 0);
    if (!Boxes.empty()) {
      EXPECT_EQ(Boxes[0].Text, Status());
      EXPECT_EQ(Boxes[0].Icon, QMessageBox::Warning);
    }
    if (!questions.empty()) {
      EXPECT_TRUE(questions[0].startsWith(Status()));
    }
    Form.reset();
    scripted.reset();
    aiosmtpd.reset();
  }
}

// A kept connection the server ends while idle: told once, as what it is, without a box, and the
// next letter connects again. A 421 in reply to the next letter on a kept connection is a failure
// like any other.
TEST_F(SendTest, KeptConnectionTheServerEndsIsToldOnce) {
  int mails = 0;
  smtptest::ScriptedServer server(
      [&](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("MAIL", 0) == 0 && ++mails == 2)
          return smtptest::Action{"421 4.4.2 idle too long\r\n", true};
        return std::nullopt;
      });
  Fill(server.Address(), false);
  Form->cbCloseOnComplete->setChecked(false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent(); })) << Joined(Log());
  server.Push("421 4.4.2 closing idle connection\r\n");
  const QString closed = QStringLiteral(
      "The server closed the connection kept open after the last letter: 421 4.4.2 closing idle "
      "connection");
  ASSERT_TRUE(RunUntil([&] { return Status() == closed && !Form->SmtpClient.Connected(); }))
      << Joined(Log());
  EXPECT_FALSE(Log().contains(QStringLiteral("Message sent")));
  EXPECT_EQ(Log().count(closed), 1);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Form->ButtonSend->text(), QStringLiteral("&Send"));

  // The next letter on a new connection; the server then ends the connection it kept.
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Boxes.size() == 1 && Idle(); })) << Joined(Log());
  EXPECT_EQ(Status(),
            "The letter was not sent: the server is closing the connection: 421 4.4.2 idle too "
            "long");
  EXPECT_EQ(Form->PBSend->value(), 0);
}

// A kept connection belongs to the settings it was made with: once the server (or the logon)
// changes, the next letter goes to the server the window names now, never through the old one.
TEST_F(SendTest, KeptConnectionIsLeftWhenTheServerSettingsChange) {
  smtptest::ScriptedServer first;
  smtptest::ScriptedServer second;
  Fill(first.Address(), false);
  Form->cbCloseOnComplete->setChecked(false);
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return Sent() && first.Letters().size() == 1; })) << Joined(Log());
  ASSERT_TRUE(Form->SmtpClient.Connected());

  Form->EditSMTPAddress->setText(FromBytes(second.Address()));
  ASSERT_TRUE(RunUntil([&] { return !Form->SmtpClient.Connected() && Idle(); })) << Joined(Log());
  EXPECT_EQ(first.Commands().back(), "QUIT");
  EXPECT_TRUE(
      Log().contains(QStringLiteral("Leaving the connection kept open to %1: the settings changed")
                         .arg(FromBytes(first.Address()))))
      << Joined(Log());
  Form->ButtonSend->click();
  ASSERT_TRUE(RunUntil([&] { return second.Letters().size() == 1 && Sent(); })) << Joined(Log());
  EXPECT_EQ(first.Letters().size(), 1u);
  EXPECT_TRUE(Boxes.empty());

  // The same for the login: the connection logged on as someone else is left too.
  Form->EditLogin->setText(QStringLiteral("someone-else"));
  ASSERT_TRUE(RunUntil([&] { return !Form->SmtpClient.Connected() && Idle(); })) << Joined(Log());
}

// The window and onlysend word the outcome of the same conversation alike: the window's status
// bar ends on the very sentence that onlysend's last line holds.
TEST_F(SendTest, WindowAndOnlysendTellTheSameOutcome) {
  using TScript = std::function<std::optional<smtptest::Action>(const smtptest::Command&)>;
  const TScript plain = [](const smtptest::Command&) -> std::optional<smtptest::Action> {
    return std::nullopt;
  };
  const struct {
    TScript Script;
    std::string To = "bob@x.test";
  } rows[] = {
      {[](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line.rfind("RCPT", 0) == 0) return smtptest::Action{"550 5.1.1 no such user\r\n"};
        return std::nullopt;
      }},
      {[](const smtptest::Command& C) -> std::optional<smtptest::Action> {
        if (C.Line == "DATA") return smtptest::Action{"", true};
        return std::nullopt;
      }},
      {plain},
      // A local part in UTF-8 to a server without SMTPUTF8.
      {plain,
       "zo\xC3\xAB@b\xC3\xBC"
       "cher.test"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.To);
    const TScript& script = row.Script;
    // One server for both, so that texts naming it name the same.
    smtptest::ScriptedServer server(script);
    Form = std::make_unique<TFormMain>();
    Form->SetMessageBox([](QMessageBox::Icon, const QString&) {});
    Form->EditDomain->setText(QStringLiteral("client.test"));
    Fill(server.Address(), false);
    Form->ListTo->clear();
    Form->ListTo->addItem(QString::fromUtf8(row.To));
    Form->ButtonSend->click();
    ASSERT_TRUE(RunUntil([&] { return Idle() && Log().constLast() == Status(); }));
    const std::string shown = ToBytes(Status());

    ASSERT_TRUE(RunUntil([&] { return server.Idle(); }));
    testutil::TempDir dir;
    const auto run = testutil::RunCommand(
        "timeout 60 '" + std::string(ONLYSEND_CLI) + "' send --server " + server.Address() +
        " --tls none --domain client.test --from 'Ann Example <ann@x.test>' --to '" + row.To +
        "' 2>'" + dir.File("err") + "'");
    const std::string err = testutil::ReadFile(dir.File("err"));
    const std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    SCOPED_TRACE(err);
    EXPECT_EQ(last, "onlysend send: " + shown + "\n");
    EXPECT_EQ(run.ExitCode, shown.rfind("Letter sent", 0) == 0 ? 0 : 1);
  }
}

}  // namespace

// "Check server" tries the settings step by step in the log and leaves without a letter.
TEST_F(SendTest, CheckServerTellsEachStepAndSendsNothing) {
  smtptest::ScriptedServer server;
  Fill(server.Address(), true);
  Form->ButtonCheckServer->click();
  EXPECT_EQ(Form->ButtonCheckServer->text(), QStringLiteral("Stop check"));
  EXPECT_FALSE(Form->ButtonSend->isEnabled()) << "no letter while the check holds the settings";
  ASSERT_TRUE(RunUntil([&] { return Status().startsWith(QStringLiteral("The server check")); }))
      << Joined(Log());
  EXPECT_EQ(Status(), QStringLiteral("The server check passed; nothing was sent"));
  EXPECT_EQ(Log().constLast(), Status());
  for (const char* step :
       {"Connection: passed", "Greeting: passed", "EHLO: passed", "Logon: passed", "QUIT: passed"})
    EXPECT_TRUE(Log().contains(QLatin1String(step))) << step << ": " << Joined(Log());
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Form->ButtonCheckServer->text(), QStringLiteral("Check server"));
  EXPECT_TRUE(Form->ButtonSend->isEnabled());
  ASSERT_TRUE(RunUntil([&] { return server.Idle(); }));
  for (const std::string& line : server.Commands())
    EXPECT_EQ(line.rfind("MAIL", 0), std::string::npos) << line;
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

// A failed check ends with its sentence in the status bar and one warning box; a check the user
// stops opens none.
TEST_F(SendTest, CheckServerFailureIsToldOnceAndAStopQuietly) {
  {
    const testutil::TestCertificates certs;
    smtptest::AiosmtpdServer server(certs.ServerOptions("starttls", "self"));
    Fill("localhost:" + std::to_string(server.Port), true);
    Form->CBSecurity->setCurrentText(QStringLiteral("STARTTLS"));
    Form->ButtonCheckServer->click();
    ASSERT_TRUE(RunUntil([&] { return !Boxes.empty() && !Form->ServerCheck.Running(); }))
        << Joined(Log());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_TRUE(Boxes[0].Text.startsWith(QStringLiteral("The server check failed. ")))
        << Boxes[0].Text.toStdString();
    EXPECT_TRUE(Boxes[0].Text.contains(QString::fromStdString(certs.Fingerprint("self"))))
        << Boxes[0].Text.toStdString();
    EXPECT_EQ(Status(), Boxes[0].Text);
    EXPECT_TRUE(Log().contains(QStringLiteral("TLS: failed")));
    EXPECT_FALSE(server.Has("mail-1.json"));
  }
  Boxes.clear();
  // The server never greets: the check waits until the user stops it.
  smtptest::ScriptedServer silent(nullptr, smtptest::Action{"", false, false, true});
  Form->EditSMTPAddress->setText(FromBytes(silent.Address()));
  Form->CBSecurity->setCurrentText(QStringLiteral("None"));
  Form->ButtonCheckServer->click();
  ASSERT_TRUE(RunUntil([&] { return silent.Connections() == 1; }));
  Form->ButtonCheckServer->click();
  ASSERT_TRUE(RunUntil([&] { return !Form->ServerCheck.Running(); })) << Joined(Log());
  ASSERT_TRUE(RunUntil([&] { return Status().startsWith(QStringLiteral("The server check")); }));
  EXPECT_EQ(Status(), QStringLiteral("The server check was stopped; nothing was sent"));
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Form->ButtonCheckServer->text(), QStringLiteral("Check server"));
  EXPECT_TRUE(Form->ButtonSend->isEnabled());
}
