#pragma once
// TFormMain: the one window in which a letter is written and sent. Every control keeps its
// design name as its object name. The window owns the SMTP client SmtpClient: the Send command
// hands it the letter, and its events come back as log lines, the progress bar and, at the end,
// one sentence (with one warning box for a failure, or the question whether to trust a refused
// certificate). "Check server" tries the same settings with a client of its own (ServerCheck).

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/AddressRules.h"
#include "app/PasswordStore.h"
#include "mail/Letter.h"
#include "smtp/IpSmtp.h"
#include "smtp/Outcome.h"
#include "smtp/SendLetter.h"
#include "smtp/ServerCheck.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSplitter;
class QStatusBar;
class QToolButton;

namespace ip {

class TFormAbout;

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  // The window's first place and outer size, and the client area inside that frame: the
  // window opens there at least that large, as far as the screen allows.
  static constexpr int DesignLeft = 206;
  static constexpr int DesignTop = 94;
  static constexpr int DesignWidth = 639;
  static constexpr int DesignHeight = 614;
  static constexpr int DesignClientWidth = 631;
  static constexpr int DesignClientHeight = 587;

  // Creates every control in the window's layouts, gives SmtpClient its design settings and
  // handlers, runs FormCreate and loads the remembered settings. The window is where the
  // application shows exceptions that leave socket notifications, for as long as it exists.
  // Passwords kept by the user go to Passwords (the desktop's keyring when none is given).
  explicit TFormMain(QWidget* Parent = nullptr,
                     std::unique_ptr<TPasswordStore> Passwords = nullptr);
  ~TFormMain() override;

  // The about window that ButtonAboutClick shows; not owned.
  void SetFormAbout(TFormAbout* FormAbout) { FFormAbout = FormAbout; }

  // Shows Text in the status bar and appends it to ListBox1; when a line other than the first is
  // selected, the selection follows to the new line. The list shows the newest line unless the
  // user has scrolled away from the end; then it stays where the user is.
  void ShowStatus(const QString& Text);
  // EditMailFrom := MailFromText(name, address): a bare address when no name is typed.
  void UpdateMailFrom();
  // The three count labels: "1 address", "N addresses".
  void UpdateAddressCounts();
  // The letter as the window holds it now: the From preview as From and Sender, the entries of
  // the three address lists and of the attachment list, and the memo lines.
  TLetter CurrentLetter() const;
  // How the client logs on as the window says now: authorization, login, password and its kind,
  // domain, security, proxy, and the certificates trusted for the server in this run.
  TLogOnSettings CurrentLogOn() const;

  // Handlers.
  void FormCreate();
  void EditNameExit();
  void EditFromAddressExit();
  void cbAutorizClick();
  void CBHidePWDClick();
  void ButtonCloseClick();
  void ButtonAboutClick();
  // "+" (and Enter in the address box): the typed text is read as an address list; each valid
  // address not yet listed (any case) is appended while the list is below its limit, each refused
  // one is named in the status line, and the limit's cut is reported. What was not added stays
  // typed.
  void ButtonPlusToClick() { AddAddress(rlTo); }
  void ButtonPlusCCClick() { AddAddress(rlCC); }
  void ButtonPlusBCCClick() { AddAddress(rlBCC); }
  // "-" (and Delete in the list): removes the selected addresses, each reported.
  void ButtonMinusToClick() { DeleteAddress(rlTo); }
  void ButtonMinusCCClick() { DeleteAddress(rlCC); }
  void ButtonMinusBCCClick() { DeleteAddress(rlBCC); }
  // Adds what is typed in the three address boxes, as "+" does, so that what is sent is what the
  // lists show. Returns why something typed was not added, empty when all of it was.
  QStringList AddTypedAddresses();
  // Loads To addresses from a text file chosen with ImportDialog (LoadAddressFile), its reports
  // in the status line; a file that cannot be read is reported in an error box, the addresses
  // read before the error stay.
  void ButtonImportToClick();
  // Shows each keyword line in its own message box.
  void MemoKeywordsDblClick();
  // Enter in the attachment box: attaches the file named there and clears the box.
  void EditAttachmentReturnPressed();
  // Appends the file chosen with AttachDialog to the attachments.
  void ButtonAddAttachmentClick();
  // "-" (and Delete in the list): removes the selected attachments, each reported.
  void ButtonRemoveAttachmentClick();
  // Lists FileName with its size and says so in the status line; a file listed already is
  // refused with a status line that names it. False when refused.
  bool AddAttachment(const QString& FileName);
  // Opens or closes the sender, server and log-on settings; the choice is remembered.
  void SetSettingsOpen(bool Open);
  bool SettingsOpen() const;
  // Ctrl+Return: the Send command, as the button: it sends when idle and cancels while a letter
  // is under way.
  void SendShortcutActivated();

  // Remembering: the settings of the sender, the server and the log-on in the user's
  // configuration, the password only in the keyring and only when asked.
  // Ticked: saves now. Unticked: forgets what was saved, the kept password too.
  void cbRememberClick();
  // Ticked: keeps the password in the keyring now. Unticked: takes it out of the keyring.
  void cbKeepPasswordClick();
  // Writes the remembered settings when "Remember these settings" is ticked; false when the
  // configuration file could not be written (the status line says so).
  bool SaveSettings();
  // Brings the keyring in step with the password field, as KeepPassword does, and waits for the
  // keyring's answer (at most KeyringCloseWatchdogMs), so that the window may go right after.
  void KeepPasswordBeforeClosing();
  static constexpr int KeyringCloseWatchdogMs = 30000;
  // The security choice follows the port typed in the server field (DefaultSecurityFor: SSL/TLS
  // for 465, STARTTLS otherwise) until the user chooses a mode by hand; a remembered hand choice
  // counts as one.
  void EditSMTPAddressEdited();
  // A mode chosen by hand in the security box: from then on it stays whatever port is typed.
  void CBSecurityActivated();
  // The Send command: while a letter is under way the button reads "Cancel" and cancels it;
  // otherwise cuts the recipient lists, fills the client from the window and starts SendMail.
  // What it raises ends the send as a failure told like any other (SendEnded).
  void ButtonSendClick();
  // "Check server": tries the server, security, logon and proxy settings as a send would, step
  // by step in the log, without sending anything; while the check runs the button stops it.
  // Nothing happens while a letter is under way.
  void ButtonCheckServerClick();
  // "Check server" when idle, "Stop check" while the check runs; Send waits meanwhile.
  void UpdateCheckButton();
  // A finished step of the check: its title and result, then each of its facts, in the log.
  void ServerCheckStep(const TIpCheckStep& Step);
  // The check's end: the status bar's last word; a failure opens one warning box with its
  // sentence.
  void ServerCheckDone(bool Passed);
  // A connection kept open after the last letter belongs to the server, security, logon, proxy
  // and domain it was made with: when one of them changes, the client says QUIT, so the next
  // letter connects as the window says then.
  void LeaveKeptConnection();
  // Whether a task or its conversation is still under way: the client is not idle.
  bool SendUnderWay() const;
  // "Send" with Send's icon when idle, "Cancel" with a cancel icon while a letter is under way.
  void UpdateSendButton();

  // The client's events. The log's lines and the outcome's sentence come from the reporter
  // (smtp/Outcome.h), as in onlysend; the window adds the bar, the button and the boxes.
  void SmtpClientProgress(TIpCustomSmtpClient* Client, std::uint32_t CharsTransferred,
                          std::int64_t LetterSize);
  void SmtpClientStateChange(TIpCustomSmtpClient* Client, TIpSmtpStates State);
  // The end of a send, told once: the sentence ends the status bar and the log, the window is
  // idle again, the bar full only for a letter the server took (emptied otherwise, untouched
  // when a kept connection closed while idle), and a failure opens one warning box holding the
  // sentence, or, for a refused certificate, the question whether to trust it.
  void SendEnded(const TIpOutcome& Outcome);

  // How the window shows a message box and runs a file dialog. Tests replace them; a dialog
  // function returns the chosen file's full name, or an empty text when cancelled.
  using TMessageBoxFunc = std::function<void(QMessageBox::Icon Icon, const QString& Text)>;
  using TRunDialogFunc = std::function<QString(QFileDialog& Dialog)>;
  void SetMessageBox(TMessageBoxFunc Func) { FMessageBox = std::move(Func); }
  // A yes-or-no question (Text says what is asked); true for yes.
  using TQuestionFunc = std::function<bool(const QString& Text)>;
  // Asks whether to trust a refused certificate (Text says why and shows its fingerprint).
  using TTrustQuestionFunc = TQuestionFunc;
  void SetTrustQuestion(TTrustQuestionFunc Func) { FAskTrust = std::move(Func); }
  // Asks, when the window closes while a letter is under way, whether to stop it and quit.
  void SetQuitQuestion(TQuestionFunc Func) { FAskQuit = std::move(Func); }
  void SetRunDialog(TRunDialogFunc Func) { FRunDialog = std::move(Func); }
  // An information box with one OK button; the boxes show their text as plain text.
  void ShowMessage(const QString& Text) { FMessageBox(QMessageBox::Information, Text); }
  // The application's error box: the exception's text with an error icon.
  void ShowException(const std::exception& E);
  // Asks whether to trust a refused certificate, Sentence first: trusting it keeps its
  // fingerprint for that server until the window closes, so the next Send goes through.
  void AskToTrust(const TIpRefusedCertificate& Certificate, const std::string& Sentence);

  // Controls, in the window's tab order within each group.
  // Opens and closes GroupBoxSender; beside it, while closed, a line that sums the group up.
  QToolButton* ButtonSettings;
  QLabel* LabelSettingsSummary;
  QGroupBox* GroupBoxSender;
  QLabel* LabelName;
  QLineEdit* EditName;
  QLabel* LabelFromAddress;
  QLineEdit* EditFromAddress;
  QLineEdit* EditMailFrom;
  QLabel* LabelReply;
  QLineEdit* EditReply;
  QLabel* LabelServer;
  QLineEdit* EditSMTPAddress;
  QLabel* LabelLogin;
  QLineEdit* EditLogin;
  QLabel* LabelPassword;
  QLineEdit* EditPassword;
  QCheckBox* CBHidePWD;
  QComboBox* CBPasswordKind;  // "Password" or "OAuth 2.0 token"
  QComboBox* CBSecurity;      // "STARTTLS", "SSL/TLS" or "None"
  QCheckBox* cbKeepPassword;  // "Keep in keyring": the password in the desktop's keyring
  QLabel* LabelProxy;
  QLineEdit* EditProxy;  // socks4://, socks4a:// or socks5://[user@]host:port
  QLabel* LabelKeywords;
  QPlainTextEdit* MemoKeyWords;
  QLabel* LabelDomain;
  QLineEdit* EditDomain;

  QGroupBox* GroupBoxRecipients;
  QLabel* LabelToList;
  QLabel* LabelCCList;
  QLabel* LabelBCCList;
  QLabel* LabelVisible;
  QLabel* LabelInvisible;
  QLabel* LabelToLimit;
  QLabel* LabelCCLimit;
  QLabel* LabelBCCLimit;
  // The address typed for each list; Enter or "+" adds it.
  QLineEdit* EditTo;
  QLineEdit* EditCC;
  QLineEdit* EditBCC;
  // Every address of each list, as it is sent.
  QListWidget* ListTo;
  QListWidget* ListCC;
  QListWidget* ListBCC;
  QPushButton* ButtonPlusTo;
  QPushButton* ButtonPlusCC;
  QPushButton* ButtonPlusBCC;
  QPushButton* ButtonMinusTo;
  QPushButton* ButtonMinusCC;
  QPushButton* ButtonMinusBCC;
  QToolButton* ButtonImportTo;
  QLabel* LabelTo;
  QLabel* LabelCC;
  QLabel* LabelBCC;

  QGroupBox* GroupBoxLetter;
  QLabel* LabelSubject;
  QLineEdit* EditSubject;
  QLabel* LabelText;
  QPlainTextEdit* MemoMessage;
  QLabel* LabelAttachments;
  QLineEdit* EditAttachment;  // a file name typed; Enter attaches it
  // One row per file: its name and size; the full name is the row's tooltip and Qt::UserRole.
  QListWidget* ListAttachments;
  QPushButton* ButtonAddAttachment;
  QPushButton* ButtonRemoveAttachment;

  QCheckBox* cbAutoriz;
  QPushButton* ButtonCheckServer;  // "Check server"
  QProgressBar* PBSend;
  QListWidget* ListBox1;
  QPushButton* ButtonSend;
  QCheckBox* cbCloseOnComplete;
  QCheckBox* cbRemember;  // "Remember these settings"
  QPushButton* ButtonAbout;
  QPushButton* ButtonClose;
  QStatusBar* StatusBar;
  // The letter (recipients and letter groups) above, the bar and the log below.
  QSplitter* SplitterLog;
  QShortcut* SendShortcut;
  QShortcut* AboutShortcut;  // F1
  QShortcut* CheckShortcut;  // Ctrl+K: "Check server"; its caption's letters are all taken
  QFileDialog* ImportDialog;
  QFileDialog* AttachDialog;
  // Destroyed with the window, before its controls, also in the middle of a transfer.
  TIpSmtpClient SmtpClient;
  // "Check server" connects with a client of its own; destroyed before the controls too.
  TIpServerCheck ServerCheck;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // Local files dragged onto the window become attachments.
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void CreateSenderGroup();
  void CreateRecipientGroup();
  void CreateLetterGroup();
  void CreateBottomControls();
  void CreateDialogs();
  void LayOut();
  void FitFirstSizeToScreen();
  void SetTabOrder();
  void ConnectHandlers();
  void SetUpClient();
  void SetUpServerCheck();
  // Stops a check under way as the user asked: its end opens no box.
  void StopServerCheck();
  void FollowLog();

  // Runs Dialog; the next run of it starts in the folder of the file chosen.
  QString RunFileDialog(QFileDialog& Dialog);
  // Handles a drag or drop event that carries local files; false for any other.
  bool TakeDroppedFiles(QDropEvent* Event, bool Drop);

  void LoadSettings();
  void ForgetSettings();
  // When the user asked to keep the password and the field differs from what the keyring holds,
  // writes the field to the keyring, or takes the kept password out when the field was emptied;
  // Answered runs once the keyring answered. False when there was nothing to do.
  bool KeepPassword(std::function<void()> Answered = nullptr);
  void ForgetPassword(std::function<void()> Answered = nullptr);

  QLineEdit* RecipientEdit(TRecipientList List) const;
  QListWidget* RecipientList(TRecipientList List) const;
  // "+" for List; returns why something typed was not added, empty when all of it was.
  QStringList AddAddress(TRecipientList List);
  void DeleteAddress(TRecipientList List);
  // The summary beside ButtonSettings: the From text, the server and its security.
  void UpdateSettingsSummary();
  // Saves whether the settings are open and where the log's edge is.
  void KeepWindowLayout() const;

  TFormAbout* FFormAbout = nullptr;
  std::unique_ptr<TPasswordStore> FPasswords;
  // The password the keyring holds from this run or the last, so it is written once.
  QString FKeptPassword;
  // The user chose the security mode by hand, in this window or in the settings remembered.
  bool FSecurityChosenByHand = false;
  // The log shows its newest line until the user scrolls away from the end.
  bool FFollowLog = true;
  TMessageBoxFunc FMessageBox;
  TRunDialogFunc FRunDialog;
  TTrustQuestionFunc FAskTrust;
  TQuestionFunc FAskQuit;
  // The user stopped the check under way (or closed the window): its end opens no box.
  bool FCheckStopped = false;
  // Turns the client's events into the log's lines and each send's outcome.
  std::unique_ptr<TIpOutcomeReporter> FReporter;
  // The icon the layout gave Send, back on the button whenever it reads "Send".
  QIcon FSendIcon;
  // Certificates the user chose to trust in this run, by server host.
  std::map<std::string, TStringList> FTrustedCertificates;
};

}  // namespace ip
