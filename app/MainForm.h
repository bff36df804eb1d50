#pragma once
// TFormMain: the one window in which a letter is written and sent. Every control keeps its
// design name as its object name. The window owns the SMTP client IpSmtpClient1: the Send command
// hands it the letter, and its events come back as status lines, the progress bar and refusal
// boxes.

#include <QMessageBox>
#include <QString>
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
#include "smtp/SendLetter.h"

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
class QScrollArea;
class QShortcut;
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

  // Creates every control in the window's layouts, gives IpSmtpClient1 its design settings and
  // handlers, runs FormCreate and loads the remembered settings. The window is where the
  // application shows exceptions that leave socket notifications, for as long as it exists.
  // Passwords kept by the user go to Passwords (the desktop's keyring when none is given).
  explicit TFormMain(QWidget* Parent = nullptr,
                     std::unique_ptr<TPasswordStore> Passwords = nullptr);
  ~TFormMain() override;

  // The about window that BitBtnAboutClick shows; not owned.
  void SetFormAbout(TFormAbout* FormAbout) { FFormAbout = FormAbout; }

  // Shows Text in the status bar and appends it to ListBox1; when a line other than the first is
  // selected, the selection follows to the new line. The list shows the newest line unless the
  // user has scrolled away from the end; then it stays where the user is.
  void ShowStatus(const QString& Text);
  // EditMailFrom := '"' + name + "\" <" + address + ">".
  void UpdateMailFrom();
  // The three count labels: "There are N addresses in list".
  void UpdateAddressCounts();
  // The letter as the window holds it now: the From preview as From and Sender, the list entries
  // of the four combo boxes, the To box's edit text, and the memo lines.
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
  void BitBtn2Click();
  void BitBtnAboutClick();
  void ButtonPlusToClick() { AddAddress(rlTo); }
  void ButtonPlusCCClick() { AddAddress(rlCC); }
  void ButtonPlusBCCClick() { AddAddress(rlBCC); }
  void ButtonMinusToClick() { DeleteAddress(rlTo); }
  void ButtonMinusCCClick() { DeleteAddress(rlCC); }
  void ButtonMinusBCCClick() { DeleteAddress(rlBCC); }
  void CBMailToExit() { UpdateAddressCounts(); }
  void CBMailCCExit() { UpdateAddressCounts(); }
  void CBMailBCCExit() { UpdateAddressCounts(); }
  // Loads To addresses from a text file chosen with OD; a file that cannot be read is reported
  // in an error box, the addresses read before the error stay.
  void BitBtnCBClick();
  // Shows each keyword line in its own message box.
  void MemoKeywordsDblClick();
  // Enter (13) appends the edit text to the attachments unless listed (any case) and clears it.
  void CBAttachmentsKeyPress(int Key);
  // Appends the file chosen with FA to the attachments.
  void ButtonAt1Click();
  // Removes the attachment shown in the attachment box.
  void ButtonAtMinusClick();
  // Appends FileName to the attachments, shows it in the box and says so in the status line.
  void AddAttachment(const QString& FileName);
  // Ctrl+Return: the Send command, only while no letter is under way.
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
  // The Send command: while a letter is under way the button reads "Cancel" and cancels it;
  // otherwise cuts the recipient lists, fills the client from the window and starts SendMail.
  // What it raises is shown in the error box.
  void BitBtnSendClick();
  void UpdateSendButton();

  // The client's events.
  void IpSmtpClient1ConnectError(TIpCustomSmtpClient* Client, std::int32_t ErrCode,
                                 const std::string& ErrStr);
  void IpSmtpClient1Error(TIpSockControl* Sender, platform::SOCKET Socket, std::int32_t ErrCode,
                          const std::string& ErrStr);
  void IpSmtpClient1Progress(TIpCustomSmtpClient* Client, std::uint32_t CharsTransferred,
                             std::int64_t LetterSize);
  // Writes the response line, then opens the refusal box for a refusal (not for a refused EHLO,
  // which only leads to HELO).
  void IpSmtpClient1Response(TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo,
                             std::int32_t Code, const std::string& Response);
  // A refusal over several lines: every line in the log and all of them in the refusal box.
  // Other multi-line replies (the EHLO list) write nothing.
  void IpSmtpClient1MultiLineResponse(TIpCustomSmtpClient* Client, TIpSmtpStates ResponseTo);
  void IpSmtpClient1StateChange(TIpCustomSmtpClient* Client, TIpSmtpStates State);
  void IpSmtpClient1TaskComplete(TIpCustomSmtpClient* Client, TIpSmtpTasks Task);

  // How the window shows a message box and runs a file dialog. Tests replace them; a dialog
  // function returns the chosen file's full name, or an empty text when cancelled.
  using TMessageBoxFunc = std::function<void(QMessageBox::Icon Icon, const QString& Text)>;
  using TRunDialogFunc = std::function<QString(QFileDialog& Dialog)>;
  void SetMessageBox(TMessageBoxFunc Func) { FMessageBox = std::move(Func); }
  // Asks whether to trust a refused certificate (Text says why and shows its fingerprint).
  using TTrustQuestionFunc = std::function<bool(const QString& Text)>;
  void SetTrustQuestion(TTrustQuestionFunc Func) { FAskTrust = std::move(Func); }
  void SetRunDialog(TRunDialogFunc Func) { FRunDialog = std::move(Func); }
  // An information box with one OK button.
  void ShowMessage(const QString& Text) { FMessageBox(QMessageBox::Information, Text); }
  // The application's error box: the exception's text with an error icon.
  void ShowException(const std::exception& E);
  // The refusal box: the server's text, an empty line, "while " and the state's text.
  void ShowRefusal(const QString& ServerText, TIpSmtpStates ResponseTo);
  // Asks whether to trust a refused certificate: trusting it keeps its fingerprint for that
  // server until the window closes, so the next Send goes through.
  void AskToTrust(const TIpRefusedCertificate& Certificate);
  void IpSmtpClient1Notice(TIpCustomSmtpClient* Client, const std::string& Text);

  // Controls, in the window's tab order within each group.
  QGroupBox* GroupBox1;
  QLabel* Label2;
  QLineEdit* EditName;
  QLabel* Label22;
  QLineEdit* EditFromAddress;
  QLineEdit* EditMailFrom;
  QLabel* Label3;
  QLineEdit* EditReply;
  QLabel* Label14;
  QLineEdit* EditSMTPAddress;
  QLabel* Label7;
  QLineEdit* EditLogin;
  QLabel* Label12;
  QLineEdit* EditPassword;
  QCheckBox* CBHidePWD;
  QComboBox* CBPasswordKind;  // "Password" or "OAuth 2.0 token"
  QComboBox* CBSecurity;      // "STARTTLS", "SSL/TLS" or "None"
  QCheckBox* cbKeepPassword;  // "Keep in keyring": the password in the desktop's keyring
  QLabel* LabelProxy;
  QLineEdit* EditProxy;  // socks4://, socks4a:// or socks5://[user@]host:port
  QLabel* Label21;
  QPlainTextEdit* MemoKeyWords;
  QLabel* Label13;
  QLineEdit* EditDomain;

  QGroupBox* GroupBox2;
  QLabel* Label1;
  QLabel* Label6;
  QLabel* Label4;
  QLabel* Label23;
  QLabel* Label16;
  QLabel* Label20;
  QLabel* Label10;
  QLabel* Label18;
  QComboBox* CBMailTo;
  QComboBox* CBMailCC;
  QComboBox* CBMailBCC;
  QPushButton* ButtonPlusTo;
  QPushButton* ButtonPlusCC;
  QPushButton* ButtonPlusBCC;
  QPushButton* ButtonMinusTo;
  QPushButton* ButtonMinusCC;
  QPushButton* ButtonMinusBCC;
  QToolButton* BitBtnCB;
  QLabel* LabelTo;
  QLabel* LabelCC;
  QLabel* LabelBCC;

  QGroupBox* GroupBox3;
  QLabel* Label15;
  QLineEdit* EditSubject;
  QLabel* Label5;
  QPlainTextEdit* MemoMessage;
  QLabel* Label11;
  QComboBox* CBAttachments;
  QPushButton* ButtonAt1;
  QPushButton* ButtonAtMinus;

  QCheckBox* cbAutoriz;
  QProgressBar* PBSend;
  QListWidget* ListBox1;
  QPushButton* BitBtnSend;
  QCheckBox* cbCloseOnComplete;
  QCheckBox* cbRemember;  // "Remember these settings"
  QPushButton* BitBtnAbout;
  QPushButton* BitBtn2;
  QStatusBar* StatusBar1;
  // Holds the groups, the log and the buttons; scrolls them when the screen is too small.
  QScrollArea* FormArea;
  QShortcut* SendShortcut;
  QFileDialog* OD;
  QFileDialog* FA;
  // Destroyed with the window, before its controls, also in the middle of a transfer.
  TIpSmtpClient IpSmtpClient1;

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
  void FollowLog();

  // Runs Dialog; the next run of it starts in the folder of the file chosen.
  QString RunFileDialog(QFileDialog& Dialog);
  // Handles a drag or drop event that carries local files; false for any other.
  bool TakeDroppedFiles(QDropEvent* Event, bool Drop);

  void LoadSettings();
  void ForgetSettings();
  // Keeps the password in the keyring when the user asked and it changed since it was kept.
  void KeepPassword();
  void ForgetPassword();

  QComboBox* RecipientBox(TRecipientList List) const;
  void AddAddress(TRecipientList List);
  void DeleteAddress(TRecipientList List);

  TFormAbout* FFormAbout = nullptr;
  std::unique_ptr<TPasswordStore> FPasswords;
  // The password the keyring holds from this run or the last, so it is written once.
  QString FKeptPassword;
  // The log shows its newest line until the user scrolls away from the end.
  bool FFollowLog = true;
  TMessageBoxFunc FMessageBox;
  TRunDialogFunc FRunDialog;
  TTrustQuestionFunc FAskTrust;
  // Certificates the user chose to trust in this run, by server host.
  std::map<std::string, TStringList> FTrustedCertificates;
};

}  // namespace ip
