#pragma once
// What the window's tests share: the log as a list, the boxes and file dialogs recorded instead
// of shown, a password store in memory, and a run of Qt's loop until something holds.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QListWidget>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/MainForm.h"
#include "app/PasswordStore.h"

namespace apptest {

inline QStringList LogOf(const ip::TFormMain& Form) {
  QStringList lines;
  for (int i = 0; i < Form.ListBox1->count(); ++i) lines << Form.ListBox1->item(i)->text();
  return lines;
}

// The texts of a list's rows, in order.
inline QStringList RowsOf(const QListWidget* List) {
  QStringList rows;
  for (int i = 0; i < List->count(); ++i) rows << List->item(i)->text();
  return rows;
}

// Runs Qt's loop until Done holds; false when the watchdog ran out first.
inline bool RunUntil(const std::function<bool()>& Done, int WatchdogSeconds = 20) {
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

// A keyring in memory that answers from Qt's loop, as a real one answers over D-Bus; Fail makes
// every operation fail with Why.
class TMemoryPasswordStore : public ip::TPasswordStore {
 public:
  struct TState {
    bool Kept = false;
    QString Password;
    bool Fail = false;
    QString Why = QStringLiteral("no secret service");
    int Reads = 0;  // answered reads
  };
  explicit TMemoryPasswordStore(TState& State) : FState(State) {}

  void Read(TDone Done) override {
    Later([this, Done] {
      ++FState.Reads;
      if (FState.Fail || !FState.Kept)
        Done(false, FState.Fail ? FState.Why : QStringLiteral("none"));
      else
        Done(true, FState.Password);
    });
  }
  void Write(const QString& Password, TDone Done) override {
    Later([this, Password, Done] {
      if (!FState.Fail) {
        FState.Kept = true;
        FState.Password = Password;
      }
      Done(!FState.Fail, FState.Fail ? FState.Why : QString());
    });
  }
  void Remove(TDone Done) override {
    Later([this, Done] {
      if (!FState.Fail) {
        FState.Kept = false;
        FState.Password.clear();
      }
      Done(!FState.Fail, FState.Fail ? FState.Why : QString());
    });
  }

 private:
  void Later(std::function<void()> Work) { QTimer::singleShot(0, this, std::move(Work)); }
  TState& FState;
};

// Records the form's message boxes and answers its file dialogs with ChosenFile.
struct TRecorder {
  void Attach(ip::TFormMain& Form) {
    Form.SetMessageBox([this](QMessageBox::Icon Icon, const QString& Text) {
      Boxes << Text;
      BoxIcons.push_back(Icon);
    });
    Form.SetRunDialog([this](QFileDialog& Dialog) {
      Dialogs.push_back(&Dialog);
      return ChosenFile;
    });
  }
  QStringList Boxes;
  std::vector<QMessageBox::Icon> BoxIcons;
  std::vector<QFileDialog*> Dialogs;
  QString ChosenFile;
};

}  // namespace apptest
