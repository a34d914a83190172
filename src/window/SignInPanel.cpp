#include "SignInPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "records/Events.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"
#include "records/Schema.h"
#include "station/Station.h"

namespace station {

namespace {

// In Panel1, under the record marker (three lines at most) and above "Test
// Number To Run": the blurb's place, whose text it hides while in use.
const QRect kFrame{8, 334, 281, 48};
const QRect kBadgeField{0, 0, 120, 22};
const QRect kPinField{126, 0, 70, 22};
const QRect kSignOutButton{200, 0, 81, 22};
const QRect kStatus{0, 23, 281, 25};  // two lines

// Often enough that a person disabled on the line cannot run for long; the
// idle check rides on the same tick.
constexpr int kTickMs = 10'000;

QString FirstUpper(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

}  // namespace

namespace {

// How long a sign-in waits for the line's word before it takes the copy.
constexpr std::chrono::seconds kLineAnswers{2};

}  // namespace

TSignInPanel::TPeopleSource PeopleOnRecord(TRecorder* recorder, const TLineAddress* line) {
  if (!recorder) return [](bool) { return TSignInPanel::TPeopleList{}; };
  struct TState {
    // The list last read: a file busy or failing for a moment keeps it, so
    // that a station does not open up to anyone for a hiccup.
    std::vector<TPerson> Known;
    // What the line said last; it stands until the station has a copy of
    // its own, so that a new station follows the line from the start.
    std::optional<std::vector<TPerson>> LineSaid;
    bool First = true;
  };
  auto state = std::make_shared<TState>();
  std::optional<TLineAddress> lineAddress;
  if (line) lineAddress = *line;
  return [recorder, state, lineAddress](bool askTheLine) {
    // The recorder makes or migrates the file on its own thread first.
    if (state->First) recorder->WaitIdle(std::chrono::seconds(5));
    state->First = false;
    bool hasCopy = false;
    try {
      const auto db = OpenRecordsForReading(recorder->Path());
      state->Known = LoadPeople(*db);
      hasCopy = PeopleAreTheLines(*db);
    } catch (const TDbError&) {
    }
    TSignInPanel::TPeopleList list;
    if (askTheLine && lineAddress) {
      try {
        TPostgresDatabase server(*lineAddress, kLineAnswers);
        // A line whose tables do not hold people yet has nobody to sign in.
        std::string leftOut;
        state->LineSaid = SchemaVersion(server) < kFirstSchemaWithPeople ? std::vector<TPerson>{}
                                                                         : UsablePeople(LoadPeople(server), leftOut);
        list.People = *state->LineSaid;
        return list;
      } catch (const TDbError& error) {
        // The station keeps testing whatever the network does: the copy
        // here decides, and the panel says so.
        list.Note = "The line cannot be reached (" + std::string(error.what()) +
                    "): signing in from this station's copy of its list.";
      }
    }
    list.People = !hasCopy && state->LineSaid ? *state->LineSaid : state->Known;
    return list;
  };
}

// Wrong PINs on the records file, which every process of the station
// shares, and on the line where it answers in time, which every station of
// the line shares: read afresh at each step, and counted in one transaction
// with the wait they bring, in each. A badge waits where either says so. A
// file that cannot be read or written for a moment counts here instead, so
// that a hiccup never lets PINs be tried without end; a line that did not
// answer is not asked again for half a minute, so that a line away costs a
// sign-in no more than one wait.
TSignIn::TPinCount PinCountOnRecord(TRecorder* recorder, const TStation* station, const TLineAddress* line) {
  if (!recorder) return {};
  struct TShared {
    std::map<std::string, std::pair<int, int64_t>> Here;  // by badge: wrong in a row, end of a wait (UTC ms)
    std::optional<TLineAddress> Line;
    std::chrono::steady_clock::time_point LineAwayUntil{};
  };
  auto shared = std::make_shared<TShared>();
  if (line) shared->Line = *line;
  const auto waitMs = std::chrono::milliseconds(TSignIn::kPinWait).count();
  auto herePins = [shared](const std::string& badge) -> TSignIn::TPinHistory {
    const auto& [inARow, until] = shared->Here[badge];
    return {inARow, std::chrono::milliseconds(std::max<int64_t>(0, until - UtcNowMs()))};
  };
  // The line's server, where it is asked and answers within the limit.
  auto server = [shared]() -> std::unique_ptr<TPostgresDatabase> {
    if (!shared->Line || std::chrono::steady_clock::now() < shared->LineAwayUntil) return nullptr;
    try {
      return std::make_unique<TPostgresDatabase>(*shared->Line, kLineAnswers);
    } catch (const TDbError&) {
      shared->LineAwayUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      return nullptr;
    }
  };
  auto stricter = [](TSignIn::TPinHistory a, const TWrongPinsOnRecord& b) {
    a.WrongInARow = std::max(a.WrongInARow, b.InARow);
    a.WaitLeft = std::max(a.WaitLeft, std::chrono::milliseconds(b.WaitLeftMs));
    return a;
  };
  TSignIn::TPinCount count;
  count.Read = [recorder, herePins, server, stricter, waitMs](const std::string& badge) -> TSignIn::TPinHistory {
    TSignIn::TPinHistory history;
    try {
      const auto db = OpenRecordsForReading(recorder->Path());
      history = stricter(history, WrongPinsOnRecord(*db, badge, UtcNowMs(), waitMs));
    } catch (const TDbError&) {
      history = herePins(badge);
    }
    try {
      if (auto line = server()) history = stricter(history, WrongPinsOnRecord(*line, badge, UtcNowMs(), waitMs));
    } catch (const TDbError&) {
    }
    return history;
  };
  count.AddWrong = [recorder, shared, herePins, server, stricter, station,
                    waitMs](const TPerson& person) -> TSignIn::TPinHistory {
    auto event = [&](const char* kind, const std::string& detail) {
      TStationEvent e = NewEvent(station->Identity.StationId, kind, detail);
      e.Badge = person.Badge;
      e.Name = person.Name;
      e.Role = RoleText(person.Role);
      return e;
    };
    // The same events, by their ids, in both: the uploader's later copy of
    // them to the line is then no second one.
    const TStationEvent wrong = event(events::kWrongPin, "");
    const TStationEvent wait = event(
        events::kPinWait, std::to_string(TSignIn::kWrongPinsBeforeAWait) + " wrong PINs in a row: a minute's wait");
    TSignIn::TPinHistory history;
    try {
      const auto db = OpenRecordsForUpload(recorder->Path());
      history = stricter(history, CountWrongPin(*db, wrong, wait, TSignIn::kWrongPinsBeforeAWait, waitMs));
    } catch (const TDbError&) {
      recorder->EventHappened(wrong);
      auto& [inARow, until] = shared->Here[person.Badge];
      if (++inARow >= TSignIn::kWrongPinsBeforeAWait) {
        recorder->EventHappened(wait);
        inARow = 0;
        until = UtcNowMs() + waitMs;
      }
      history = herePins(person.Badge);
    }
    try {
      if (auto line = server())
        history = stricter(history, CountWrongPin(*line, wrong, wait, TSignIn::kWrongPinsBeforeAWait, waitMs));
    } catch (const TDbError&) {
    }
    return history;
  };
  return count;
}

TSignInPanel::TSignInPanel(QWidget* panel, TStation& station, TRecorder* recorder, TPeopleSource people,
                           TSignIn::TNow now, std::chrono::minutes idle, const TLineAddress* line)
    : QObject(panel),
      Station_(station),
      Recorder_(recorder),
      Source_(std::move(people)),
      SignIn_(
          std::move(now), idle,
          [this](const std::string& kind, const std::string& detail, const TPerson* who) { Record(kind, detail, who); },
          PinCountOnRecord(recorder, &station, line)) {
  Frame_ = new QWidget(panel);
  Frame_->setObjectName("SignInPanel");
  Frame_->setGeometry(kFrame);
  BadgeField_ = new QLineEdit(Frame_);
  BadgeField_->setObjectName("BadgeField");
  BadgeField_->setGeometry(kBadgeField);
  BadgeField_->setPlaceholderText("scan your badge");
  PinField_ = new QLineEdit(Frame_);
  PinField_->setObjectName("PinField");
  PinField_->setGeometry(kPinField);
  PinField_->setEchoMode(QLineEdit::Password);
  PinField_->setPlaceholderText("PIN");
  PinField_->hide();
  SignOutButton_ = new QPushButton("Sign out", Frame_);
  SignOutButton_->setObjectName("SignOutButton");
  SignOutButton_->setGeometry(kSignOutButton);
  SignOutButton_->hide();
  Status_ = new QLabel(Frame_);
  Status_->setObjectName("SignInStatus");
  Status_->setGeometry(kStatus);
  Status_->setWordWrap(true);
  Status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Status_->setForegroundRole(QPalette::HighlightedText);

  connect(BadgeField_, &QLineEdit::returnPressed, this, [this] {
    const QString code = BadgeField_->text().trimmed();
    BadgeField_->clear();
    if (!code.isEmpty()) ScanBadge(code);
  });
  connect(PinField_, &QLineEdit::returnPressed, this, [this] {
    const QString pin = PinField_->text();
    PinField_->clear();
    EnterPin(pin);
  });
  connect(SignOutButton_, &QPushButton::clicked, this, &TSignInPanel::SignOut);
  Tick_ = new QTimer(this);
  Tick_->setInterval(kTickMs);
  connect(Tick_, &QTimer::timeout, this, [this] {
    ReloadPeople();
    CheckIdle();
  });
  Tick_->start();

  // The line's word from the start: a new station on a line with people
  // runs nothing before someone signs in.
  TakeList(Source_(true));
  ShowCurrent();
  if (InUse()) BadgeField_->setFocus();
}

void TSignInPanel::TakeList(TPeopleList list) { People_ = std::move(list.People); }

QString TSignInPanel::Refusal(TAction action) const {
  return FirstUpper(QString::fromStdString(SignIn_.Refusal(action))) + ".";
}

TSignIn::TAnswer TSignInPanel::ScanBadge(const QString& code) {
  // The line's word first: a person disabled there, or given another role,
  // signs in as the line now says, whatever the copy here.
  TPeopleList list = Source_(true);
  const std::string note = list.Note;
  const bool wasInUse = InUse();
  TakeList(std::move(list));
  TSignIn::TAnswer answer = SignIn_.Badge(People_, code.toStdString());
  if (!note.empty()) answer.Message += " " + note;
  Show(answer);
  if (wasInUse != InUse()) emit Changed();
  return answer;
}

TSignIn::TAnswer TSignInPanel::EnterPin(const QString& pin) {
  const TSignIn::TAnswer answer = SignIn_.Pin(pin.toStdString());
  Show(answer);
  return answer;
}

void TSignInPanel::SignOut() {
  SignIn_.SignOut();
  ShowCurrent();
  Status_->setText("Signed out. Scan your badge to sign in.");
}

bool TSignInPanel::CheckIdle() {
  if (!Running_ && SignIn_.DropIdlePin()) {
    ShowCurrent();
    return false;
  }
  if (Running_ || !SignIn_.CheckIdle()) return false;
  ShowCurrent();
  Status_->setText("Signed out after " + QString::number(SignIn_.IdleTime().count()) +
                   " minutes idle. Scan your badge to sign in.");
  return true;
}

bool TSignInPanel::TakeBadge(const QString& code) {
  if (!InUse()) return false;
  TakeList(Source_(false));
  for (const TPerson& person : People_)
    if (person.Badge == code.trimmed().toStdString()) {
      ScanBadge(code.trimmed());
      return true;
    }
  return false;
}

void TSignInPanel::RecordEvent(const std::string& kind, const std::string& detail) {
  const auto& current = SignIn_.Current();
  Record(kind, detail, current ? &*current : nullptr);
}

void TSignInPanel::RecordRefusal(TAction action) { RecordEvent(events::kRefused, SignIn_.Refusal(action)); }

void TSignInPanel::ReloadPeople(bool askTheLine) {
  const bool wasInUse = InUse();
  TakeList(Source_(askTheLine));
  if (const auto& current = SignIn_.Current()) {
    const TPerson* now = nullptr;
    for (const TPerson& person : People_)
      if (person.Badge == current->Badge) now = &person;
    if (!now || now->Disabled || now->Role != current->Role) {
      // A role changed while signed in counts from the next sign-in: the
      // person signs in again.
      SignIn_.SignOut();
      ShowCurrent();
      Status_->setText("Signed out: the list of people changed. Scan your badge to sign in.");
    }
  }
  // A PIN being typed, and a message not yet read, stay as they are.
  if (wasInUse != InUse()) ShowCurrent();
}

void TSignInPanel::Say(const QString& text) { Status_->setText(text); }

void TSignInPanel::SetIdleTime(std::chrono::minutes idle) { SignIn_.SetIdleTime(idle); }

void TSignInPanel::SetRunning(bool running) {
  Running_ = running;
  Frame_->setEnabled(!running);
  if (!running) SignIn_.Activity();
}

void TSignInPanel::SetOperatorName(const std::string& name) {
  OperatorName_ = name;
  UpdateIdentity();
}

void TSignInPanel::Record(const std::string& kind, const std::string& detail, const TPerson* who) {
  if (!Recorder_) return;
  TStationEvent event = NewEvent(Station_.Identity.StationId, kind, detail);
  if (who) {
    event.Badge = who->Badge;
    event.Name = who->Name;
    event.Role = RoleText(who->Role);
  }
  Recorder_->EventHappened(std::move(event));
}

void TSignInPanel::Show(const TSignIn::TAnswer& answer) {
  ShowCurrent();
  // A badge that waits keeps the PIN field too: a PIN typed next goes
  // there, never to the badge field.
  const bool pin = answer.Step == TSignIn::TStep::sPinNeeded || answer.Step == TSignIn::TStep::sWaiting;
  PinField_->setVisible(pin);
  if (pin) PinField_->setFocus();
  Status_->setText(QString::fromStdString(answer.Message));
  if (answer.Step == TSignIn::TStep::sSignedIn) emit SignedIn();
}

void TSignInPanel::ShowCurrent() {
  Frame_->setVisible(InUse());
  PinField_->hide();
  const auto& current = SignIn_.Current();
  SignOutButton_->setVisible(current.has_value());
  if (current)
    Status_->setText(QString::fromStdString("Signed in: " + WithControlsEscaped(current->Name) + " (" +
                                            RoleText(current->Role) + ")"));
  else
    Status_->setText("Scan your badge to sign in.");
  UpdateIdentity();
  emit Changed();
}

void TSignInPanel::UpdateIdentity() {
  TRunIdentity& identity = Station_.Identity;
  const auto& current = SignIn_.Current();
  identity.SignedIn = current.has_value();
  identity.Badge = current ? current->Badge : "";
  identity.Role = current ? RoleText(current->Role) : "";
  identity.Operator = current ? WithControlsEscaped(current->Name) : OperatorName_;
}

}  // namespace station
