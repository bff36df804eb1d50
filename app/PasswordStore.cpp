/*
 * Each operation builds its QtKeychain job and a callback that turns the job's error code into the
 * flag and text of TDone, then hands both to Start. Start gives every job the same settings, runs
 * it, and on its end passes the error and its text to that callback. The result thus arrives
 * through the event loop, after Read, Write or Remove has returned.
 */
#include "app/PasswordStore.h"

#include <qt6keychain/keychain.h>

namespace ip {

namespace {

class TKeyringPasswordStore : public TPasswordStore {
 public:
  void Read(TDone Done) override {
    auto* job = new QKeychain::ReadPasswordJob(KeyringService);
    // The password is in the job, not in what Start passes on, so the job itself is captured. It
    // is still alive here, as it is deleted only after its finished signal has been handled.
    Start(job, [job, done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      if (Error == QKeychain::NoError)
        done(true, job->textData());
      else if (Error == QKeychain::EntryNotFound)
        done(false, QStringLiteral("no password is kept"));
      else
        done(false, Why);
    });
  }

  void Write(const QString& Password, TDone Done) override {
    auto* job = new QKeychain::WritePasswordJob(KeyringService);
    job->setTextData(Password);
    Start(job, [done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      // Why is empty on success, because Start blanks it, so Text keeps to what TDone promises for
      // a write.
      done(Error == QKeychain::NoError, Why);
    });
  }

  void Remove(TDone Done) override {
    auto* job = new QKeychain::DeletePasswordJob(KeyringService);
    Start(job, [done = std::move(Done)](QKeychain::Error Error, const QString& Why) {
      // Nothing kept is what a removal wants.
      const bool ok = Error == QKeychain::NoError || Error == QKeychain::EntryNotFound;
      // EntryNotFound arrives with an error text, which must not go out with a success.
      done(ok, ok ? QString() : Why);
    });
  }

 private:
  using TFinished = std::function<void(QKeychain::Error Error, const QString& Why)>;

  // A job deletes itself once finished; connected to the store, its end reaches nobody once the
  // store is gone. Without a keyring nothing falls back to a plain file.
  void Start(QKeychain::Job* Job, TFinished Finished) {
    Job->setAutoDelete(true);
    Job->setInsecureFallback(false);
    Job->setKey(KeyringEntry);
    connect(Job, &QKeychain::Job::finished, this,
            [finished = std::move(Finished)](QKeychain::Job* J) {
              const QString why = J->errorString().isEmpty()
                                      ? QStringLiteral("the keyring is not available")
                                      : J->errorString();
              finished(J->error(), J->error() == QKeychain::NoError ? QString() : why);
            });
    Job->start();
  }
};

}  // namespace

std::unique_ptr<TPasswordStore> NewKeyringPasswordStore() {
  return std::make_unique<TKeyringPasswordStore>();
}

}  // namespace ip
