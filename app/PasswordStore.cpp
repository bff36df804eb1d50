#include "app/PasswordStore.h"

#include <qt6keychain/keychain.h>

namespace ip {

namespace {

const QString Service = QStringLiteral("onlysendmail");
const QString Key = QStringLiteral("SMTP password");

class TKeyringPasswordStore : public TPasswordStore {
 public:
  void Read(TDone Done) override {
    auto* Job = new QKeychain::ReadPasswordJob(Service);
    Start(Job, [Job, Done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      if (Error == QKeychain::NoError) Done(true, Job->textData());
      else if (Error == QKeychain::EntryNotFound) Done(false, QStringLiteral("no password is kept"));
      else Done(false, Why);
    });
  }

  void Write(const QString& Password, TDone Done) override {
    auto* Job = new QKeychain::WritePasswordJob(Service);
    Job->setTextData(Password);
    Start(Job, [Done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      Done(Error == QKeychain::NoError, Why);
    });
  }

  void Remove(TDone Done) override {
    auto* Job = new QKeychain::DeletePasswordJob(Service);
    Start(Job, [Done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      // Nothing kept is what a removal wants.
      const bool Ok = Error == QKeychain::NoError || Error == QKeychain::EntryNotFound;
      Done(Ok, Ok ? QString() : Why);
    });
  }

 private:
  using TFinished = std::function<void(QKeychain::Error Error, const QString& Why)>;

  // A job deletes itself once finished; connected to the store, its end reaches nobody once the
  // store is gone. Without a keyring nothing falls back to a plain file.
  void Start(QKeychain::Job* Job, TFinished Finished) {
    Job->setAutoDelete(true);
    Job->setInsecureFallback(false);
    Job->setKey(Key);
    connect(Job, &QKeychain::Job::finished, this,
            [Finished = std::move(Finished)](QKeychain::Job* J) {
              const QString Why = J->errorString().isEmpty()
                                      ? QStringLiteral("the keyring is not available")
                                      : J->errorString();
              Finished(J->error(), J->error() == QKeychain::NoError ? QString() : Why);
            });
    Job->start();
  }
};

}  // namespace

std::unique_ptr<TPasswordStore> NewKeyringPasswordStore() {
  return std::make_unique<TKeyringPasswordStore>();
}

}  // namespace ip
