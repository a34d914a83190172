/*
 * Reads a plan from strict JSON and writes one in a fixed layout. ReadRunPlan bounds the size,
 * parses the bytes and lets ParseObject check the keys and values; the first problem found becomes
 * the one-line error. The digest is taken from the file's bytes, not from the parsed choices, so a
 * change of spacing alone gives another digest. RunPlanText is the counterpart that SaveRunPlan
 * writes out.
 */
#include "RunPlan.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace station {

namespace {

constexpr qint64 kMaxPlanBytes = 64 * 1024;  // a plan is a few lines; anything larger is not one
constexpr int kMaxNameLength = 64;

const char* const kName = "name";
const char* const kCheckDioConfig = "check_dio_config";
const char* const kCheckSlowDio = "check_slow_dio";
const char* const kCheckFifoSize = "check_fifo_size";
const char* const kVerboseLog = "verbose_log";
const char* const kClockMhz = "clock_mhz";
const char* const kTests = "tests";
// Both the allowed and the required keys: ParseObject refuses a key outside this list and a plan
// that lacks one in it. A new setting needs its entry here as well as its parsing and its line in
// RunPlanText.
const char* const kKeys[] = {kName, kCheckDioConfig, kCheckSlowDio, kCheckFifoSize, kVerboseLog, kClockMhz, kTests};

// A whole number held by a JSON value, if it holds one.
std::optional<int> WholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // JSON numbers arrive as doubles: 3.0 passes as 3, while 2.5 differs from its floor and is
  // refused. The bounds keep the cast to int within range.
  if (number != std::floor(number) || number < -1e6 || number > 1e6) return std::nullopt;
  return static_cast<int>(number);
}

// Fills `plan` from `object`; the problem, or empty.
QString ParseObject(const QJsonObject& object, TRunPlan& plan) {
  // Unknown keys are looked for before missing ones, so a misspelt "clock_mzh" is reported by its
  // own spelling rather than as an absent "clock_mhz".
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* key) { return it.key() == key; }) ==
        std::end(kKeys))
      return QString("it has an unknown key \"%1\"").arg(it.key());
  for (const char* key : kKeys)
    if (!object.contains(key)) return QString("it has no \"%1\"").arg(key);

  const QJsonValue name = object.value(kName);
  if (!name.isString()) return "\"name\" must be text";
  plan.Name = name.toString();
  if (!IsValidPlanName(plan.Name))
    return QString("\"name\" must be 1 to %1 printable characters, and not \"none\"").arg(kMaxNameLength);

  // Pairs each key with the address of its field, so one loop checks and fills all four flags.
  // Only true and false pass; 1 or "true" is refused.
  for (const auto& [key, field] :
       {std::pair{kCheckDioConfig, &plan.CheckDioConfig}, std::pair{kCheckSlowDio, &plan.CheckSlowDio},
        std::pair{kCheckFifoSize, &plan.CheckFifoSize}, std::pair{kVerboseLog, &plan.VerboseLog}}) {
    const QJsonValue value = object.value(key);
    if (!value.isBool()) return QString("\"%1\" must be true or false").arg(key);
    *field = value.toBool();
  }

  const QJsonValue clock = object.value(kClockMhz);
  const std::optional<int> mhz = WholeNumber(clock);
  // The message quotes the value only when it was a number: 40.5 ends in "not 40.5", while the
  // text "12" gets the plain message.
  if (!mhz || *mhz < 1 || *mhz > 40)
    return QString("\"clock_mhz\" must be a whole number of MHz from 1 to 40") +
           (clock.isDouble() ? ", not " + QString::number(clock.toDouble()) : QString());
  plan.ClockMhz = *mhz;

  const QJsonValue tests = object.value(kTests);
  if (!tests.isArray()) return "\"tests\" must be a list of test numbers, such as [0, 1, 2, 3]";
  plan.Tests.clear();
  for (const QJsonValue& item : tests.toArray()) {
    const std::optional<int> n = WholeNumber(item);
    if (!n || *n < 0 || *n > 3) return "\"tests\" must list test numbers from 0 to 3";
    // Keeps each test at most once, so the list never exceeds four entries. The order is the
    // file's: [2, 0] stays 2, then 0. An empty list is accepted.
    if (plan.Tests.contains(*n)) return QString("\"tests\" lists test %1 twice").arg(*n);
    plan.Tests << *n;
  }
  return {};
}

}  // namespace

bool IsValidPlanName(const QString& name) {
  // Spaces at either end are refused because trimming would change the name; spaces inside it are
  // fine. The length counts UTF-16 units.
  if (name.isEmpty() || name.size() > kMaxNameLength || name == "none" || name.trimmed() != name) return false;
  for (const QChar c : name)
    if (!c.isPrint()) return false;
  return true;
}

QString RunPlanDigest(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<TRunPlan> ReadRunPlan(const QString& path, QString& error) {
  // Sets `error` and returns nullopt in one step, so each check below can leave with a single
  // return. On success `error` is not touched.
  auto fail = [&](const QString& problem) {
    error = QString("The plan %1 cannot be used: %2.").arg(path, problem);
    return std::nullopt;
  };
  QFile file(path);
  if (!file.exists()) return fail("there is no such file");
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // Asks for one byte more than the limit: getting 65537 bytes proves the file too large without
  // reading the rest, and a file of exactly 65536 still passes.
  const QByteArray bytes = file.read(kMaxPlanBytes + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (bytes.size() > kMaxPlanBytes) return fail("it is larger than a plan can be");
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return fail(QString("it is not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
  if (!document.isObject()) return fail("it holds no JSON object");
  TRunPlan plan;
  // A problem may leave `plan` partly filled; it is local and dropped by the return below.
  const QString problem = ParseObject(document.object(), plan);
  if (!problem.isEmpty()) return fail(problem);
  plan.Digest = RunPlanDigest(bytes);
  return plan;
}

QByteArray RunPlanText(const TRunPlan& plan) {
  // Written by hand, not by QJsonDocument, so that the keys keep the order
  // a reader expects and the file diffs line by line.
  QByteArray tests;
  for (int n : plan.Tests) tests += (tests.isEmpty() ? "" : ", ") + QByteArray::number(n);
  // Wrapping the name in an array lets Qt do the quoting and escaping: ["full"] loses its first
  // and last characters and leaves "full" with its quotes.
  const QByteArray name = QJsonDocument(QJsonArray{plan.Name}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  auto flag = [](bool on) { return QByteArray(on ? "true" : "false"); };
  return "{\n"
         "  \"name\": " +
         name +
         ",\n"
         "  \"check_dio_config\": " +
         flag(plan.CheckDioConfig) +
         ",\n"
         "  \"check_slow_dio\": " +
         flag(plan.CheckSlowDio) +
         ",\n"
         "  \"check_fifo_size\": " +
         flag(plan.CheckFifoSize) +
         ",\n"
         "  \"verbose_log\": " +
         flag(plan.VerboseLog) +
         ",\n"
         "  \"clock_mhz\": " +
         QByteArray::number(plan.ClockMhz) +
         ",\n"
         "  \"tests\": [" +
         tests +
         "]\n"
         "}\n";
}

bool SaveRunPlan(const QString& path, const TRunPlan& plan, QString& error) {
  QSaveFile file(path);
  // The checks run in order and stop at the first failure. Without a commit, QSaveFile discards
  // what was written and the existing file stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(RunPlanText(plan)) < 0 || !file.commit()) {
    error = QString("The plan could not be saved to %1: %2.").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace station
