/*
 * Reads a plan from JSON, refusing it at the first thing wrong, and writes one back as text.
 * ReadRunPlan loads a bounded number of bytes and passes them to ParseRunPlan, which parses them
 * and has ParseObject check keys, types and ranges. A problem travels back as a phrase without a
 * full stop, which ReadRunPlan sets into one sentence naming the file. The digest is taken from
 * the raw bytes, so a change of spacing alone changes it.
 */
#include "RunPlan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Sha256.h"

namespace station {

namespace {

using TJson = nlohmann::json;

constexpr size_t kMaxPlanBytes = 64 * 1024;  // a plan is a few lines; anything larger is not one
constexpr size_t kMaxNameLength = 64;

const char* const kName = "name";
const char* const kCheckDioConfig = "check_dio_config";
const char* const kCheckSlowDio = "check_slow_dio";
const char* const kCheckFifoSize = "check_fifo_size";
const char* const kVerboseLog = "verbose_log";
const char* const kClockMhz = "clock_mhz";
const char* const kTests = "tests";
const char* const kKeys[] = {kName, kCheckDioConfig, kCheckSlowDio, kCheckFifoSize, kVerboseLog, kClockMhz, kTests};

// A whole number held by a JSON value, if it holds one.
std::optional<int> WholeNumber(const TJson& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // A number written 4.0 passes as 4, while 4.5 is refused. The range is checked before the cast
  // because converting a double that int cannot hold is undefined.
  if (number != std::floor(number) || number < -1e6 || number > 1e6) return std::nullopt;
  return static_cast<int>(number);
}

// A number as a reader of the file wrote it: 41, 1.5.
std::string NumberText(const TJson& value) {
  if (value.is_number_float()) {
    std::string text = std::to_string(value.get<double>());
    // to_string writes six decimals: "1.500000" is cut to "1.5", and "41.000000" to "41.", which
    // then loses its point.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
  return value.dump();
}

// Fills `plan` from `object`; the problem, or empty.
std::string ParseObject(const TJson& object, TRunPlan& plan) {
  // Unknown keys are looked for before missing ones, so a misspelt key is reported as it was typed
  // and not as the absence of the right one.
  for (const auto& [key, value] : object.items())
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      return "it has an unknown key \"" + key + "\"";
  for (const char* key : kKeys)
    if (!object.contains(key)) return std::string("it has no \"") + key + "\"";

  const TJson& name = object.at(kName);
  if (!name.is_string()) return "\"name\" must be text";
  plan.Name = name.get<std::string>();
  if (!IsValidPlanName(plan.Name))
    return "\"name\" must be 1 to " + std::to_string(kMaxNameLength) + " printable characters, and not \"none\"";

  // Each key is paired with the field it fills. Fields are set as they pass, so after a problem
  // the plan is half filled; ParseRunPlan then drops it.
  for (const auto& [key, field] :
       {std::pair{kCheckDioConfig, &plan.CheckDioConfig}, std::pair{kCheckSlowDio, &plan.CheckSlowDio},
        std::pair{kCheckFifoSize, &plan.CheckFifoSize}, std::pair{kVerboseLog, &plan.VerboseLog}}) {
    const TJson& value = object.at(key);
    if (!value.is_boolean()) return std::string("\"") + key + "\" must be true or false";
    *field = value.get<bool>();
  }

  const TJson& clock = object.at(kClockMhz);
  const std::optional<int> mhz = WholeNumber(clock);
  if (!mhz || *mhz < 1 || *mhz > 40)
    return std::string("\"clock_mhz\" must be a whole number of MHz from 1 to 40") +
           (clock.is_number() ? ", not " + NumberText(clock) : std::string());
  plan.ClockMhz = *mhz;

  const TJson& tests = object.at(kTests);
  if (!tests.is_array()) return "\"tests\" must be a list of test numbers, such as [0, 1, 2, 3]";
  plan.Tests.clear();
  // An empty list is accepted. The order is kept as written, since it is the order the tests run
  // in.
  for (const TJson& item : tests) {
    const std::optional<int> n = WholeNumber(item);
    if (!n || *n < 0 || *n > 3) return "\"tests\" must list test numbers from 0 to 3";
    if (std::find(plan.Tests.begin(), plan.Tests.end(), *n) != plan.Tests.end())
      return "\"tests\" lists test " + std::to_string(*n) + " twice";
    plan.Tests.push_back(*n);
  }
  return {};
}

// The code point that starts at `at` in valid UTF-8, and moves past it.
char32_t NextCodePoint(const std::string& text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The mask strips the length bits from the lead byte, leaving 5, 4 or 3 bits for lengths 2, 3
  // and 4. For the bytes C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
  char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  // The bound stops a sequence cut short from reading beyond the text. The position may still end
  // up past the end, so callers loop with "less than", not "not equal".
  for (int i = 1; i < length && at + i < text.size(); ++i) code = (code << 6) | (byte(at + i) & 0x3F);
  at += length;
  return code;
}

// Control characters, the line and paragraph separators, and the
// invisible format characters a name could hide behind.
bool IsPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0x00AD) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064)) return false;
  return true;
}

// Unicode's space characters, not just the ASCII one. Tab and line break are missing here because
// IsPrintable refuses them as control characters.
bool IsSpace(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool IsValidPlanName(const std::string& name) {
  // An empty name must be refused first: front() and back() below need at least one character.
  if (name.empty() || name == "none") return false;
  std::vector<char32_t> characters;
  for (size_t at = 0; at < name.size();) characters.push_back(NextCodePoint(name, at));
  // The length counts code points, not bytes: 64 letters of two bytes each take 128 bytes and
  // still fit.
  if (characters.size() > kMaxNameLength || IsSpace(characters.front()) || IsSpace(characters.back())) return false;
  return std::all_of(characters.begin(), characters.end(), IsPrintable);
}

std::string RunPlanDigest(const std::string& bytes) { return Sha256Hex(bytes); }

std::optional<TRunPlan> ParseRunPlan(const std::string& bytes, std::string& problem) {
  TJson document;
  try {
    // The parser also refuses malformed UTF-8 within strings, so a name that reaches
    // IsValidPlanName from here is the valid UTF-8 that NextCodePoint expects.
    document = TJson::parse(bytes);
  } catch (const TJson::parse_error& error) {
    // "syntax error while parsing object - unexpected end of input; ..."
    std::string what = error.what();
    // The library's message opens with its own error id and position; what follows the first ": "
    // is the part worth showing.
    if (const size_t colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    problem = "it is not JSON (" + what + " at byte " + std::to_string(error.byte) + ")";
    return std::nullopt;
  }
  if (!document.is_object()) {
    problem = "it holds no JSON object";
    return std::nullopt;
  }
  TRunPlan plan;
  problem = ParseObject(document, plan);
  if (!problem.empty()) return std::nullopt;
  plan.Digest = RunPlanDigest(bytes);
  return plan;
}

std::optional<TRunPlan> ReadRunPlan(const std::string& path, std::string& error) {
  auto fail = [&](const std::string& problem) {
    error = "The plan " + path + " cannot be used: " + problem + ".";
    return std::nullopt;
  };
  // Going through u8string makes the path be read as UTF-8; a plain string would be taken in the
  // system's narrow encoding, which on Windows is often another one.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code status;
  // With an error code exists() does not throw; a path whose status cannot be read gives false and
  // is reported as missing too.
  if (!std::filesystem::exists(file, status)) return fail("there is no such file");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("it cannot be opened");
  // One byte more than the limit, so that an oversized file shows itself without being read whole:
  // 65,536 bytes pass, while anything longer yields 65,537 and is refused.
  std::string bytes(kMaxPlanBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the stream's fail and end bits, which is the normal case
  // here, so bad() alone tells of a read error.
  if (in.bad()) return fail("it cannot be read");
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxPlanBytes) return fail("it is larger than a plan can be");
  std::string problem;
  auto plan = ParseRunPlan(bytes, problem);
  if (!plan) return fail(problem);
  return plan;
}

// Digest and LineVersion are not written: a digest cannot be part of the bytes it is taken from.
std::string RunPlanText(const TRunPlan& plan) {
  // Written key by key, so that the keys keep the order a reader expects
  // and the file diffs line by line.
  std::string tests;
  for (int n : plan.Tests) tests += (tests.empty() ? "" : ", ") + std::to_string(n);
  auto flag = [](bool on) { return on ? "true" : "false"; };
  std::string text = "{\n";
  // dump() adds the quotes and escapes what JSON requires, such as a quote or backslash within the
  // name.
  text += "  \"name\": " + TJson(plan.Name).dump() + ",\n";
  text += std::string("  \"check_dio_config\": ") + flag(plan.CheckDioConfig) + ",\n";
  text += std::string("  \"check_slow_dio\": ") + flag(plan.CheckSlowDio) + ",\n";
  text += std::string("  \"check_fifo_size\": ") + flag(plan.CheckFifoSize) + ",\n";
  text += std::string("  \"verbose_log\": ") + flag(plan.VerboseLog) + ",\n";
  text += "  \"clock_mhz\": " + std::to_string(plan.ClockMhz) + ",\n";
  text += "  \"tests\": [" + tests + "]\n";
  return text + "}\n";
}

}  // namespace station
