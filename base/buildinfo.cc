/*
 * Stamps build facts into the program as fixed-width constants and serves them through accessors.
 * The preprocessor's compile date and time are parsed at compile time into seconds since the
 * epoch. NumberText then turns that number into both a bare number text and a sentence, while the
 * other items hold fixed placeholders. KeepStampedItems runs once during static initialization and
 * refers to every item, so none is discarded. The accessors pass the changelist and optional text
 * items through the internal rules, which map -1, 0 and empty texts to null or "<unknown>"; the
 * remaining items are returned as they are.
 */
#include "base/buildinfo.h"

#include <cstdint>
#include <initializer_list>

namespace quarn::base {
namespace {

// The stamped items. Texts are fixed-width arrays, as a stamping tool that
// patches the built file in place needs them.
constexpr char kDate[] = __DATE__;  // "Mmm dd yyyy"
constexpr char kTime[] = __TIME__;  // "hh:mm:ss"

// A space reads as 0 because the preprocessor pads a day below 10 with a leading space, so
// kDate[4] is ' ' for a single-digit day.
constexpr int Digit(char c) { return c == ' ' ? 0 : c - '0'; }

// Compares the first three characters of kDate with each three-letter slot of kMonths, so "Mar"
// matches slot 2 and gives 3. An unrecognized name falls back to month 1.
constexpr int MonthOfDate() {
  constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m) {
    if (kDate[0] == kMonths[3 * m] && kDate[1] == kMonths[3 * m + 1] &&
        kDate[2] == kMonths[3 * m + 2]) {
      return m + 1;
    }
  }
  return 1;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Moves January and February into the previous year, so each counted year starts in March and
  // its leap day falls at the end.
  y -= m <= 2;
  // Floor division by 400: subtracting 399 first rounds a negative year down rather than toward
  // zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, with March renumbered 0 and January 10. For January this gives
  // (153 * 10 + 2) / 5 = 306, plus d - 1.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Each 400-year era holds 146097 days; subtracting 719468 moves the origin to the epoch.
  return era * 146097 + doe - 719468;
}

// The compile time of this file, read as UTC.
constexpr int64_t kCompileTimestamp =
    DaysFromCivil(Digit(kDate[7]) * 1000 + Digit(kDate[8]) * 100 +
                      Digit(kDate[9]) * 10 + Digit(kDate[10]),
                  MonthOfDate(), Digit(kDate[4]) * 10 + Digit(kDate[5])) *
        86400 +
    (Digit(kTime[0]) * 10 + Digit(kTime[1])) * 3600 +
    (Digit(kTime[3]) * 10 + Digit(kTime[4])) * 60 + Digit(kTime[6]) * 10 +
    Digit(kTime[7]);

// Wraps a char array so a constexpr function can return it by value; the zero initializer leaves
// every unwritten byte a terminator.
template <int N>
struct FixedText {
  char text[N] = {};
};

// "<prefix><number><suffix>" as a fixed-width text, at compile time.
template <int N>
constexpr FixedText<N> NumberText(const char* prefix, int64_t number,
                                  const char* suffix) {
  FixedText<N> out;
  int pos = 0;
  // Every write stops at N - 1, so the last byte stays zero and an overlong result is cut short
  // but still terminated.
  for (const char* p = prefix; *p != '\0' && pos < N - 1; ++p) {
    out.text[pos++] = *p;
  }
  char digits[24] = {};
  int count = 0;
  bool negative = number < 0;
  // Negating in unsigned arithmetic gives the magnitude even for the most negative int64_t, whose
  // positive value does not fit a signed type.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(number)
                                : static_cast<uint64_t>(number);
  // Collects digits least significant first; the do-while emits one "0" for zero. The 24 slots
  // hold the at most 20 digits of a 64-bit magnitude.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative && pos < N - 1) out.text[pos++] = '-';
  while (count > 0 && pos < N - 1) out.text[pos++] = digits[--count];
  for (const char* p = suffix; *p != '\0' && pos < N - 1; ++p) {
    out.text[pos++] = *p;
  }
  return out;
}

// Both texts derive from the same kCompileTimestamp, so the sentence's number always equals
// BuildTimestamp.
constexpr FixedText<32> kTimestampText =
    NumberText<32>("", kCompileTimestamp, "");
constexpr FixedText<512> kTimeSentence = NumberText<512>(
    "Built on " __DATE__ " " __TIME__ " (", kCompileTimestamp, ")");

const char kChangelistText[32] = "0";
const char kSecondChangelistText[32] = "";
const char kClientInfo[512] = "";
const char kClientStatusText[32] = "-1";
#ifdef NDEBUG
const char kBuildConfiguration[512] = "opt";
#else
const char kBuildConfiguration[512] = "dbg";
#endif
const char kBuildDateText[32] = __DATE__ " " __TIME__;
const char kDepotPath[512] = "";
const char kBuildId[512] = "00000000-0000-0000-0000-000000000000";
const char kBuilder[512] = "";
const char kBuildLabel[512] = "";
const char kBuildTargetLabel[512] = "//python:quarn";
const char* const kBuildTimestampText = kTimestampText.text;
const char kBuildTool[512] = "GCC " __VERSION__;
const char kOutputPath[512] = "python/quarn";
const char kFurtherNumberText[32] = "";
const char kBaselineChangelistText[32] = "";
const char kFdoType[32] = "";
const char kLtoType[32] = "";
const char kBuildUser[512] = "";
const char kBuildHost[512] = "";
const char kClientRoot[512] = "";
const int64_t kChangelist = 0;
const int32_t kSecondChangelist = -1;
const int32_t kClientStatus = -1;
const int64_t kBuildTimestamp = kCompileTimestamp;
const int32_t kVerifiable = 0;
const int32_t kFurtherSwitch = 0;
const int64_t kBaselineChangelist = 0;
const char* const kBuildTimeText = kTimeSentence.text;
const char kBuildDescription[512] = "";

// Refers to every stamped item, so that none is dropped from the built file,
// under a condition that is false at run time but that the compiler cannot
// know to be false.
int KeepStampedItems() {
  // volatile forces a run-time read of zero, so the compiler cannot prove the branch dead and drop
  // the references below.
  static volatile int zero = 0;
  if (zero != 0) {
    // Each store into the volatile sink is an observable write, which keeps the loop and every
    // address it names.
    const void* volatile sink;
    for (const void* item : std::initializer_list<const void*>{
             static_cast<const void*>(kChangelistText),
             kSecondChangelistText,
             kClientInfo,
             kClientStatusText,
             kBuildConfiguration,
             kBuildDateText,
             kDepotPath,
             kBuildId,
             kBuilder,
             kBuildLabel,
             kBuildTargetLabel,
             kBuildTimestampText,
             kBuildTool,
             kOutputPath,
             kFurtherNumberText,
             kBaselineChangelistText,
             kFdoType,
             kLtoType,
             kBuildUser,
             kBuildHost,
             kClientRoot,
             static_cast<const void*>(&kChangelist),
             static_cast<const void*>(&kSecondChangelist),
             static_cast<const void*>(&kClientStatus),
             static_cast<const void*>(&kBuildTimestamp),
             static_cast<const void*>(&kVerifiable),
             static_cast<const void*>(&kFurtherSwitch),
             static_cast<const void*>(&kBaselineChangelist),
             kBuildTimeText,
             kBuildDescription}) {
      sink = item;
    }
    (void)sink;
  }
  return 0;
}

// Initializing a namespace-scope constant from the call runs KeepStampedItems during static
// initialization; the result is always 0.
[[maybe_unused]] const int kStampedItemsKept = KeepStampedItems();

}  // namespace

namespace internal {

// -1 maps to null and 0 to "<unknown>", and any other value returns the text unchanged. With this
// build's stamps, kChangelist 0 gives "<unknown>" and kSecondChangelist -1 gives null.
const char* ChangelistText(int64_t changelist, const char* text) {
  if (changelist == -1) return nullptr;
  if (changelist == 0) return "<unknown>";
  return text;
}

int32_t ChangelistNumber(int64_t changelist) {
  return changelist > 0 ? static_cast<int32_t>(changelist) : -1;
}

const char* TextOrNull(const char* text) {
  // Reads the first byte, so text must not be null; an empty text gives null.
  return text[0] != '\0' ? text : nullptr;
}

}  // namespace internal

const char* BuildChangelistText() {
  return internal::ChangelistText(kChangelist, kChangelistText);
}
int32_t BuildChangelist() { return internal::ChangelistNumber(kChangelist); }
const char* BuildSecondChangelistText() {
  return internal::ChangelistText(kSecondChangelist, kSecondChangelistText);
}
int32_t BuildSecondChangelist() {
  return internal::ChangelistNumber(kSecondChangelist);
}
int32_t BuildBaselineChangelist() {
  return internal::ChangelistNumber(kBaselineChangelist);
}
int32_t BuildClientStatus() {
  // Reverses the stamped flag's sense: 1 gives 0 and 0 gives 1. Anything else, including this
  // build's -1, gives 2.
  return kClientStatus == 1 ? 0 : kClientStatus == 0 ? 1 : 2;
}
const char* BuildClientStatusText() {
  return kClientStatus == 1   ? "mint"
         : kClientStatus == 0 ? "modified"
                              : "unknown";
}
const char* BuildClientInfo() { return internal::TextOrNull(kClientInfo); }
const char* BuildLabel() { return internal::TextOrNull(kBuildLabel); }
const char* BuildDescription() {
  return internal::TextOrNull(kBuildDescription);
}
int64_t BuildTimestamp() { return kBuildTimestamp; }
const char* BuildTimeText() { return kBuildTimeText; }
const char* BuildBuilder() { return kBuilder; }
const char* BuildTool() { return kBuildTool; }
const char* BuildId() { return kBuildId; }
const char* BuildClientRoot() { return kClientRoot; }
const char* BuildHost() { return kBuildHost; }
const char* BuildOutputPath() { return kOutputPath; }
const char* BuildTargetLabel() { return kBuildTargetLabel; }
const char* BuildConfiguration() { return kBuildConfiguration; }
const char* BuildDepotPath() { return kDepotPath; }
const char* BuildFdoType() { return kFdoType; }
const char* BuildLtoType() { return kLtoType; }
bool BuildVerifiable() { return kVerifiable != 0; }
bool BuildFurtherSwitch() { return kFurtherSwitch != 0; }
const char* BuildUnsetField() { return nullptr; }

}  // namespace quarn::base
