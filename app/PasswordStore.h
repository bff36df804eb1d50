#pragma once
// Where the window keeps the password when the user asks it to: the desktop's keyring (the
// Secret Service or KWallet, through QtKeychain). The password never goes to the configuration
// file. Every operation finishes later, with a callback, because the keyring answers over D-Bus
// and may ask the user to unlock it first.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace ip {

class TPasswordStore : public QObject {
  Q_OBJECT

 public:
  // Ok false: Text says why the keyring failed. Ok true: Text is the password read (empty for
  // a write or a removal).
  using TDone = std::function<void(bool Ok, const QString& Text)>;

  // Done is never called after the store is destroyed.
  virtual void Read(TDone Done) = 0;
  virtual void Write(const QString& Password, TDone Done) = 0;
  // Removing a password that is not kept succeeds.
  virtual void Remove(TDone Done) = 0;
};

// Where the desktop's keyring holds the password: the entry KeyringEntry of the service
// KeyringService.
inline const QString KeyringService = QStringLiteral("onlysendmail");
inline const QString KeyringEntry = QStringLiteral("SMTP password");

// The desktop's keyring, under KeyringService and KeyringEntry.
std::unique_ptr<TPasswordStore> NewKeyringPasswordStore();

}  // namespace ip
