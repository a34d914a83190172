// Who is at the station, in the window's left panel: a badge field that the
// badge scanner types into, a PIN field where the role needs one, the name
// of whoever is signed in and a sign-out button. Where people are defined
// (the line's list, copied here, or the station's own), nothing runs until
// someone signs in, and each control is open to the roles that may use it.
// Where none are, the station works as it always did, with --operator.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "access/SignIn.h"
#include "records/People.h"
#include "records/PostgresDatabase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace station {

class TStation;
class TRecorder;

class TSignInPanel : public QObject {
  Q_OBJECT

 public:
  // The list as it stands now: the line's own where the line is asked and
  // answers in time (at a sign-in), else this station's copy; it is read
  // again every few seconds, so that a person added, disabled or given
  // another role counts at once.
  struct TPeopleList {
    std::vector<TPerson> People;
    std::string Note;  // said with a sign-in: the line away
  };
  using TPeopleSource = std::function<TPeopleList(bool askTheLine)>;
  static constexpr std::chrono::minutes kDefaultIdle{30};

  // `recorder` (may be null) puts every sign-in and sign-out on record.
  // Wrong PINs on record count on from where they stood, on the line too
  // where there is one (`line`) and it answers.
  TSignInPanel(QWidget* panel, TStation& station, TRecorder* recorder, TPeopleSource people, TSignIn::TNow now,
               std::chrono::minutes idle = kDefaultIdle, const TLineAddress* line = nullptr);
  // The idle time (--sign-out-after), from the next activity on.
  // A word in the panel's status line, for what the person did elsewhere.
  void Say(const QString& text);
  void SetIdleTime(std::chrono::minutes idle);

  // People are defined: someone must sign in, and roles decide.
  bool InUse() const { return !People_.empty(); }
  // What the station lets be done now: anything where nobody signs in.
  bool Allows(TAction action) const { return !InUse() || SignIn_.Allows(action); }
  // Why not, for a tooltip or the scripted run: "Save or open a plan needs
  // an engineer (Ann Lee is a technician)."
  QString Refusal(TAction action) const;
  const std::optional<TPerson>& Current() const { return SignIn_.Current(); }

  // A scan: the badge's code, as if typed into the badge field and Enter.
  TSignIn::TAnswer ScanBadge(const QString& code);
  TSignIn::TAnswer EnterPin(const QString& pin);
  void SignOut();
  // Signs out whoever has been idle for the idle time; true when it did.
  bool CheckIdle();
  // Something was done at the station.
  void Activity() { SignIn_.Activity(); }
  // A code typed into another field (the serial number's) that is a badge on
  // the list signs its holder in; true when it was one.
  bool TakeBadge(const QString& code);
  // Puts on record what the person signed in (if anyone) did: a plan saved
  // or opened, an action refused.
  void RecordEvent(const std::string& kind, const std::string& detail);
  void RecordRefusal(TAction action);
  // Reads the list again, the line's where `askTheLine`; whoever is signed
  // in and no longer may be is signed out.
  void ReloadPeople(bool askTheLine = false);
  void SetRunning(bool running);
  // The --operator name: what runs record where nobody signs in.
  void SetOperatorName(const std::string& name);

 signals:
  // Who is signed in, or whether people sign in at all, changed.
  void Changed();
  // Someone signed in: the serial field may take the focus.
  void SignedIn();

 private:
  void Record(const std::string& kind, const std::string& detail, const TPerson* who);
  void Show(const TSignIn::TAnswer& answer);
  void ShowCurrent();
  void UpdateIdentity();

  TStation& Station_;
  TRecorder* const Recorder_;
  const TPeopleSource Source_;
  std::vector<TPerson> People_;
  TSignIn SignIn_;
  void TakeList(TPeopleList list);
  bool Running_ = false;
  std::string OperatorName_;

  QWidget* Frame_ = nullptr;
  QLineEdit* BadgeField_ = nullptr;
  QLineEdit* PinField_ = nullptr;
  QPushButton* SignOutButton_ = nullptr;
  QLabel* Status_ = nullptr;
  QTimer* Tick_ = nullptr;
};

// The list in the recorder's file (none without a recorder), and where the
// station is on a line (`line` not null), the line's list when asked.
TSignInPanel::TPeopleSource PeopleOnRecord(TRecorder* recorder, const TLineAddress* line = nullptr);

}  // namespace station
