/*
 * Tests the logger end to end: line prefix and message formatting, the exact arrays Emit
 * allocates, redaction of the message only, site macros whose thresholds are fixed at their first
 * run, glob matching checked against a recursive statement of the rules, per-file level lists, the
 * standard-error fallback, and Initialize, Cleanup and concurrent logging. A replaced global
 * operator new[] records every array size allocated on the current thread while array_sizes points
 * at a vector, which lets a test see Emit's buffers. Most tests hold a
 * ScopedRecordingInstrumentation and read the delivered lines from its provider.
 */
#include "client/base/logging.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/base/instrumentation.h"
#include "client/base/platform.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/recording_instrumentation.h"

namespace {
// While set, the sizes of the arrays that this thread allocates with new[]. The
// logger's line is such an array; the recording provider allocates none.
thread_local std::vector<size_t>* array_sizes = nullptr;
}  // namespace

// The size is recorded before allocating, so sizes appear in allocation order. A zero-size request
// still gets its own block, and a failed allocation throws as the standard form does.
void* operator new[](std::size_t size) {
  if (array_sizes != nullptr) array_sizes->push_back(size);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Both deletes free with std::free because these arrays come from std::malloc. The sized form is
// replaced too, so neither delete path reaches the default deallocator.
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace quarn {
namespace {

using ::quarn::testing::RecordingInstrumentationProvider;
using ::quarn::testing::ScopedRecordingInstrumentation;
using ::quarn::testing::StderrCapture;
using ::quarn::testing::StripLogPrefix;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kAfterCleanupWarning[] =
    "WARNING: Quarn logger is being used after Cleanup!\n";

// The "[id] " tag that begins every line from this thread, printed the way FormatPrefix prints the
// thread id.
std::string ThreadTag() {
  return "[" + std::to_string(platform::CurrentThreadId()) + "] ";
}

TEST(LoggerLine, BeginsWithThePrefixOfItsSite) {
  ScopedRecordingInstrumentation instrumentation;
  const Location with_line(
      "Start", "apps/zelto/quarn/invalidations/push_notification_manager.cc",
      "push_notification_manager.cc", 113);
  const Location negative_line("Run", "a/b.cc", "b.cc", -2);
  const Location without_line("operator()", "b.cc", "b.cc", 0);
  // Longer than the area the prefix is formatted into: written whole.
  static const std::string long_function(1500, 'f');
  // With 1500 characters the prefix exceeds the 1000-byte area, so Emit allocates prefix_length +
  // 1 bytes and formats the prefix a second time.
  const Location long_prefix(long_function.c_str(), "b.cc", "b.cc", 9);
  const struct {
    LogLevel severity;
    const Location* site;
    std::string prefix;  // after the thread tag
  } kCases[] = {
      {kError, &with_line, "push_notification_manager.cc:113:Start "},
      {kInfo, &negative_line, "b.cc:-2:Run "},
      {kFine, &without_line, "b.cc:operator() "},
      {kInfo, nullptr, ""},
      {kInfo, &long_prefix, "b.cc:9:" + long_function + " "},
  };
  for (const auto& c : kCases) {
    // Cleared before each case, so Lines() holds only this call's output.
    instrumentation.provider().Clear();
    // LogFormatted tests no threshold: the kFine line is written too.
    LogFormatted(c.severity, c.site, "n=%d %s %.1f", 7, "done", 0.5);
    const auto lines = instrumentation.provider().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.severity);
    // A null site leaves only the thread tag before the message.
    EXPECT_EQ(lines[0].text, ThreadTag() + c.prefix + "n=7 done 0.5");
  }
}

TEST(LoggerLine, IsOneArrayUpTo999CharactersAndIsNeverCut) {
  ScopedRecordingInstrumentation instrumentation;
  const Location site("F", "f.cc", "f.cc", 1);
  const std::string prefix = ThreadTag() + "f.cc:1:F ";
  // p is the prefix length, which Emit adds to the 1000 bytes of room it gives the message.
  const size_t p = prefix.size();
  const struct {
    size_t length;
    std::vector<size_t> arrays;  // allocated by the logger, in order
  } kCases[] = {
      {0, {p + 1000}},
      {999, {p + 1000}},
      {1000, {p + 1000, p + 1001}},
      {70000, {p + 1000, p + 70001}},
  };
  // A 999-character message plus its terminator fits the 1000 bytes of room, so Emit allocates one
  // array of p + 1000. At 1000 characters vsnprintf reports 1000, which is not below the room, so
  // a second array of p + 1000 + 1 follows. At 70000 characters the second array is p + 70001.
  for (const auto& c : kCases) {
    instrumentation.provider().Clear();
    const std::string message(c.length, 'm');
    std::vector<size_t> sizes;
    array_sizes = &sizes;
    LogFormatted(kInfo, &site, "%s", message.c_str());
    // Reset before sizes is destroyed at the end of the iteration; otherwise a later new[] on this
    // thread would write through a dangling pointer.
    array_sizes = nullptr;
    EXPECT_EQ(sizes, c.arrays) << c.length;
    const auto lines = instrumentation.provider().Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The whole text is compared, so the 70000-character message must arrive uncut after the
    // second format.
    EXPECT_TRUE(lines[0].text == prefix + message) << c.length;
  }
}

TEST(LoggerLine, IsThePrefixAloneWhenFormattingFails) {
  ScopedRecordingInstrumentation instrumentation;
  const Location site("F", "f.cc", "f.cc", 1);
  // In the "C" locale a non-ASCII wide character cannot be converted: the
  // formatter writes "partial " and then reports an error.
  LogFormatted(kError, &site, "partial %ls", L"\u00e9");
  const auto lines = instrumentation.provider().Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The formatter's partial output is dropped: Emit writes a terminator at the start of the
  // message, so only the prefix remains.
  EXPECT_EQ(lines[0].text, ThreadTag() + "f.cc:1:F ");
}

TEST(LoggerLine, RedactsSecretsInTheMessageOnly) {
  ScopedRecordingInstrumentation instrumentation;
  // The function and file texts hold key=value pairs of their own. Redaction runs before the
  // prefix is copied in, so these pairs reach the line unchanged.
  const Location site("client_id=abc", "access_token=x.cc", "access_token=x.cc",
                      5);
  const std::string prefix = ThreadTag() + "access_token=x.cc:5:client_id=abc ";
  const std::string padding(1500, 'p');
  const struct {
    std::string message;
    std::string written;
  } kCases[] = {
      {"GET /?access_token=0123456789abcdef&client_id=42",
       "GET /?access_token=<Redacted>      &client_id=<R"},
      {"no secrets here", "no secrets here"},
      // After the second formatting attempt.
      {padding + " refresh_token=abc", padding + " refresh_token=<Re"},
  };
  // Redaction keeps the message length, as the expected texts show. The 16-character token becomes
  // "<Redacted>" padded with six spaces, and the 2-character value 42 becomes "<R", the marker cut
  // to fit. The 1500-character padding pushes the third message past the first attempt, and its
  // 3-character value becomes "<Re".
  for (const auto& c : kCases) {
    instrumentation.provider().Clear();
    LogFormatted(kInfo, &site, "%s", c.message.c_str());
    const auto lines = instrumentation.provider().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, prefix + c.written);
  }
}

// Its sites are built on the first call and keep the thresholds of that moment.
void LogAtEverySeverity(const std::function<const char*()>& argument) {
  // Each macro is its own static site, so each builds its own Location on the first call and
  // compares its severity against that Location's level.
  QUARN_LOG_FINE("fine %s", argument());
  QUARN_LOG_INFO("info %s", argument());
  QUARN_LOG_ERROR("error %s", argument());
}

TEST(LogSite, WritesAndEvaluatesOnlyLinesItsThresholdAdmits) {
  ScopedRecordingInstrumentation instrumentation;
  RecordingInstrumentationProvider& provider = instrumentation.provider();
  int evaluated = 0;
  // Counts evaluations, which shows whether a disabled site skipped its arguments.
  const auto argument = [&evaluated] {
    ++evaluated;
    return "arg";
  };

  LogAtEverySeverity(argument);
  // At the default kInfo the fine site is skipped before its argument is evaluated, so only two of
  // the three calls run argument.
  EXPECT_EQ(evaluated, 2);
  EXPECT_THAT(provider.Messages(), ElementsAre("info arg", "error arg"));
  const auto lines = provider.Lines();
  EXPECT_EQ(lines[0].level, kInfo);
  EXPECT_EQ(lines[1].level, kError);
  EXPECT_THAT(lines[0].text,
              ::testing::StartsWith(ThreadTag() + "logging_test.cc:"));
  // __func__ supplies the function name in the prefix.
  EXPECT_THAT(lines[0].text, ::testing::HasSubstr(":LogAtEverySeverity "));

  // Sites built from now on get kNone and write nothing, not even errors...
  SetFileLogLevel("logging_test", kNone);
  provider.Clear();
  evaluated = 0;
  // This site is built here, after the setting, so it reads kNone for the stem "logging_test". The
  // test kNone (3) <= kError (2) fails, and nothing is evaluated or written.
  QUARN_LOG_ERROR("silenced %s", argument());
  EXPECT_EQ(evaluated, 0);
  EXPECT_THAT(provider.Lines(), IsEmpty());

  // ...while the sites built before keep the threshold they read then.
  LogAtEverySeverity(argument);
  // Each site keeps the kInfo it read on its first run, so the fine line stays silent while the
  // info and error lines write.
  EXPECT_EQ(evaluated, 2);
  EXPECT_THAT(provider.Messages(), ElementsAre("info arg", "error arg"));
}

TEST(MatchesGlob, MatchesStemsByTheGlobRules) {
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } kCases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "push_notification_manager", true},
      {"**", "", false},
      {"?", "", false},
      {"?", "a", true},
      {"push*", "push_notification_manager", true},
      {"push*", "push", true},
      {"push*", "pus", false},
      {"Push*", "push_notification_manager", false},
      {"?imer", "timer", true},
      {"?imer", "imer", false},
      {"t?mer", "tamer", true},
      {"timer", "timer", true},
      {"timer", "timers", false},
      {"timers", "timer", false},
      {"a*", "a", true},
      {"a**", "a", false},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "axxc", false},
      {"*a", "a", true},
      {"*manager", "push_notification_manager", true},
      {"p*n*r", "push_notification_manager", true},
      {"p*z*r", "push_notification_manager", false},
  };
  // '**' fails against the empty name because an empty name matches only a pattern that is exactly
  // one '*'. Once 'a' uses up the name, only a single trailing '*' may remain, so 'a*' matches 'a'
  // and 'a**' does not.
  for (const auto& c : kCases) {
    EXPECT_EQ(internal::MatchesGlob(c.pattern.data(), c.pattern.size(),
                                    c.name.data(), c.name.size()),
              c.matches)
        << "'" << c.pattern << "' against '" << c.name << "'";
  }
  // Counted texts: only the first `name_length` characters take part.
  EXPECT_TRUE(internal::MatchesGlob("timer", 5, "timer.cc", 5));
}

// The glob rules written as the recursive search that states them. Exponential
// in the number of stars: only for short patterns.
bool MatchesGlobByRecursion(const char* pattern, size_t pattern_length,
                            const char* name, size_t name_length) {
  // The same base cases as MatchesGlob.
  if (pattern_length == 0) return name_length == 0;
  if (name_length == 0) return pattern_length == 1 && pattern[0] == '*';
  // i indexes the pattern and the name together, because before the first '*' each pattern
  // character takes exactly one name character.
  for (size_t i = 0;; ++i) {
    const char p = pattern[i];
    if (p == '?' || p == name[i]) {
      // Pattern used up: a match only if the name ends at the same step.
      if (i + 1 == pattern_length) return i + 1 == name_length;
      // Name used up first: only a single trailing '*' may remain.
      if (i + 1 == name_length) {
        return pattern_length - (i + 1) == 1 && pattern[i + 1] == '*';
      }
      continue;
    }
    if (p != '*') return false;
    if (i + 1 == pattern_length) return true;
    // The star takes name[i, start). Because start stays below name_length, at least one name
    // character is left for the rest of the pattern, which is non-empty here.
    for (size_t start = i; start < name_length; ++start) {
      if (MatchesGlobByRecursion(pattern + i + 1, pattern_length - i - 1,
                                 name + start, name_length - start)) {
        return true;
      }
    }
    return false;
  }
}

// Short random patterns and names over few characters, so that stars meet
// stars and '?' in both, and names run out in every position of the pattern.
TEST(MatchesGlob, AgreesWithTheRecursiveRules) {
  // A fixed seed makes every run test the same pairs.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> pattern_length(0, 9);
  std::uniform_int_distribution<size_t> name_length(0, 10);
  const char kPatternChars[] = "ab*?";
  // Names can hold '*' too. This exercises the rule that a pattern '*' equal to the name's
  // character takes just that one character.
  const char kNameChars[] = "ab*";
  std::uniform_int_distribution<size_t> pattern_char(0, 3);
  std::uniform_int_distribution<size_t> name_char(0, 2);
  // ASSERT stops at the first disagreement and prints the pair.
  for (int i = 0; i < 100000; ++i) {
    std::string pattern(pattern_length(random), ' ');
    for (char& c : pattern) c = kPatternChars[pattern_char(random)];
    std::string name(name_length(random), ' ');
    for (char& c : name) c = kNameChars[name_char(random)];
    ASSERT_EQ(internal::MatchesGlob(pattern.data(), pattern.size(), name.data(),
                                    name.size()),
              MatchesGlobByRecursion(pattern.data(), pattern.size(),
                                     name.data(), name.size()))
        << "'" << pattern << "' against '" << name << "'";
  }
}

// Patterns that a backtracking search takes seconds to hours to refuse.
TEST(MatchesGlob, ManyStarsFinishAtOnce) {
  const std::string kAs26(26, 'a');
  const std::string kAs41(41, 'a');
  // The name holds no 'b', so no way of splitting it among the stars can succeed.
  EXPECT_FALSE(internal::MatchesGlob("**************b", 15, kAs26.data(), 26));
  EXPECT_FALSE(internal::MatchesGlob("*a*a*a*a*a*a*a*b", 16, kAs41.data(), 41));
  // Eight 'a's, one after each star, fit easily into 41, so this pattern matches.
  EXPECT_TRUE(internal::MatchesGlob("*a*a*a*a*a*a*a*a", 16, kAs41.data(), 41));
  const std::string kLongName(100000, 'a');
  const std::string kStars(1000, '*');
  // A thousand stars against a hundred thousand characters must still be refused without a search
  // over splits.
  EXPECT_FALSE(internal::MatchesGlob((kStars + "b").data(), 1001,
                                     kLongName.data(), kLongName.size()));
}

TEST(LevelForFile, TakesTheLastMatchingEntryForTheStem) {
  ScopedRecordingInstrumentation instrumentation;
  enum Operation { kSetDefault, kSetFile, kRemoveFile };
  const struct {
    Operation operation;
    std::string glob;
    LogLevel level;
    // Then the levels for push_notification_manager.cc, timer.cc, ".cc", null.
    LogLevel manager, timer, empty_stem, no_name;
  } kSteps[] = {
      {kSetFile, "push*", kFine, kFine, kInfo, kInfo, kInfo},
      {kSetFile, "*", kError, kError, kError, kError, kInfo},
      {kSetDefault, "", kNone, kError, kError, kError, kNone},
      {kSetFile, "?imer", kFine, kError, kFine, kError, kNone},
      // The same glob again: both entries stay, and this one comes last.
      {kSetFile, "*", kError, kError, kError, kError, kNone},
      // Removes both "*" entries; the others keep their order.
      {kRemoveFile, "*", kInfo, kFine, kFine, kNone, kNone},
      {kSetFile, "", kError, kFine, kFine, kError, kNone},
      // Only exact glob texts are removed.
      {kRemoveFile, "push", kInfo, kFine, kFine, kError, kNone},
  };
  // The pointer stays valid for the whole test because no step calls Cleanup.
  Logger* logger = Logger::Get();
  // A trace of the steps: after step 2, '*' at kError covers every stem, including the empty stem
  // of ".cc", while a null name skips the list and gets the default. In step 4, '?imer' comes
  // after '*', so timer gets kFine. Once both '*' entries are removed, ".cc" falls back to the
  // default kNone. The empty glob then matches only the empty stem.
  for (const auto& step : kSteps) {
    switch (step.operation) {
      case kSetDefault:
        SetLogLevel(step.level);
        break;
      case kSetFile:
        SetFileLogLevel(step.glob, step.level);
        break;
      case kRemoveFile:
        RemoveFileLogLevel(step.glob);
        break;
    }
    SCOPED_TRACE("after glob '" + step.glob + "'");
    EXPECT_EQ(logger->LevelForFile("push_notification_manager.cc"),
              step.manager);
    EXPECT_EQ(logger->LevelForFile("timer.cc"), step.timer);
    EXPECT_EQ(logger->LevelForFile(".cc"), step.empty_stem);
    EXPECT_EQ(logger->LevelForFile(nullptr), step.no_name);
  }
  // The default set in step 3 is still in force at the end.
  EXPECT_EQ(GetLogLevel(), kNone);
}

TEST(LoggerSink, IsStandardErrorWithoutALiveProvider) {
  ScopedRecordingInstrumentation instrumentation;
  const Location site("F", "f.cc", "f.cc", 1);
  const struct {
    const char* name;
    std::function<void()> install;
  } kCases[] = {
      {"set empty", [] { Instrumentation::Initialize(nullptr); }},
      {"provider dropped",
       [] {
         auto provider = std::make_shared<RecordingInstrumentationProvider>();
         Instrumentation::Initialize(provider);
         const std::weak_ptr<RecordingInstrumentationProvider> alive = provider;
         provider.reset();
         // The logger does not keep the provider alive.
         EXPECT_TRUE(alive.expired());
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleanup and a fresh Initialize give each case the same starting logger before its install
    // replaces the sink.
    Instrumentation::Cleanup();
    Instrumentation::Initialize(instrumentation.shared_provider());
    c.install();
    StderrCapture capture;
    LogFormatted(kInfo, &site, "hello %d", 1);
    // With no live provider, Emit prints the line and a newline to standard error.
    EXPECT_EQ(capture.Finish(), ThreadTag() + "f.cc:1:F hello 1\n");
  }
  // The recording provider received nothing, because each case replaced it before logging.
  EXPECT_THAT(instrumentation.provider().Lines(), IsEmpty());
}

TEST(Instrumentation, SecondInitializeReplacesOnlyTheSink) {
  ScopedRecordingInstrumentation instrumentation;
  SetLogLevel(kError);
  SetFileLogLevel("push*", kFine);
  const auto second = std::make_shared<RecordingInstrumentationProvider>();
  const Location site("F", "f.cc", "f.cc", 1);

  StderrCapture capture;
  Instrumentation::Initialize(second);
  LogFormatted(kInfo, &site, "to the second");
  // Initialize on a live logger writes nothing to standard error, and the line goes to the new
  // sink.
  EXPECT_EQ(capture.Finish(), "");

  EXPECT_THAT(instrumentation.provider().Lines(), IsEmpty());
  EXPECT_THAT(second->Messages(), ElementsAre("to the second"));
  // Levels set before the second Initialize survive it, unlike levels set before Cleanup.
  EXPECT_EQ(GetLogLevel(), kError);
  EXPECT_EQ(Logger::Get()->LevelForFile("push_notification_manager.cc"), kFine);
}

// One macro site shared by every call. Its Location is built on the first call, before Cleanup.
void LogFromAKnownSite(int n) { QUARN_LOG_INFO("known %d", n); }

TEST(InstrumentationCleanup, EveryUseWarnsOnceUntilInitialize) {
  ScopedRecordingInstrumentation instrumentation;
  RecordingInstrumentationProvider& provider = instrumentation.provider();
  // This first run builds the site at the default kInfo, so later calls still write at kInfo
  // despite the level changes below.
  LogFromAKnownSite(1);
  SetLogLevel(kError);
  SetFileLogLevel("*", kNone);
  ASSERT_THAT(provider.Messages(), ElementsAre("known 1"));
  provider.Clear();

  {
    StderrCapture capture;
    Instrumentation::Cleanup();
    Instrumentation::Cleanup();  // no logger: does nothing
    // Cleanup itself writes nothing, even when there is already no logger.
    EXPECT_EQ(capture.Finish(), "");
  }

  const Location site("F", "f.cc", "f.cc", 1);
  const struct {
    const char* name;
    std::function<void()> use;
  } kUses[] = {
      {"known site", [] { LogFromAKnownSite(2); }},
      {"LogFormatted", [&site] { LogFormatted(kError, &site, "x"); }},
      {"LogFormatted without site", [] { LogFormatted(kError, nullptr, "x"); }},
      {"SetLogLevel", [] { SetLogLevel(kFine); }},
      {"SetFileLogLevel", [] { SetFileLogLevel("*", kFine); }},
      {"RemoveFileLogLevel", [] { RemoveFileLogLevel("*"); }},
      {"GetLogLevel", [] { EXPECT_EQ(GetLogLevel(), kUnassigned); }},
      {"Logger::Get", [] { EXPECT_EQ(Logger::Get(), nullptr); }},
      {"Location", [] { EXPECT_EQ(Location("G", "g.cc", 2).level, kFine); }},
  };
  // Each use reaches Logger::Get exactly once, so each writes exactly one warning. The known site
  // writes nothing more, because LogFormattedV returns when there is no logger.
  for (const auto& use : kUses) {
    StderrCapture capture;
    use.use();
    EXPECT_EQ(capture.Finish(), kAfterCleanupWarning) << use.name;
  }

  // A site first run now warns while building its location too, and keeps kFine
  // for good (the log-site pattern, written out).
  StderrCapture first_run;
  const Location new_site("Run", "n.cc", "n.cc", 7);
  const auto log_fine_from_new_site = [&new_site](int n) {
    if (new_site.level <= kFine) LogFormatted(kFine, &new_site, "fine %d", n);
  };
  log_fine_from_new_site(3);
  // Two warnings: one from building new_site, and one from the LogFormatted call inside the
  // lambda.
  EXPECT_EQ(first_run.Finish(),
            std::string(kAfterCleanupWarning) + kAfterCleanupWarning);

  {
    StderrCapture capture;
    // Initialize creates a new logger and sink. Both sites keep their captured levels, so
    // new_site's kFine now lets its fine line through.
    Instrumentation::Initialize(instrumentation.shared_provider());
    LogFromAKnownSite(4);
    log_fine_from_new_site(5);
    // Both lines now go to the provider, so standard error stays empty.
    EXPECT_EQ(capture.Finish(), "");
  }
  EXPECT_THAT(provider.Messages(), ElementsAre("known 4", "fine 5"));
  // A fresh logger: the levels set before Cleanup are gone.
  EXPECT_EQ(GetLogLevel(), kInfo);
  EXPECT_EQ(Logger::Get()->LevelForFile("timer.cc"), kInfo);
}

TEST(LoggerThreads, LinesFromManyThreadsArriveWholeWhileLevelsChange) {
  ScopedRecordingInstrumentation instrumentation;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::atomic<bool> stop{false};
  // Keeps adding, reading and removing thresholds while the workers log, so the workers contend
  // with it for the mutex that guards the thresholds.
  std::thread levels([&stop] {
    while (!stop.load()) {
      SetFileLogLevel("w*", kFine);
      Logger::Get()->LevelForFile("w.cc");
      SetLogLevel(kInfo);
      GetLogLevel();
      RemoveFileLogLevel("w*");
    }
  });
  std::vector<std::thread> workers;
  for (int t = 1; t <= kThreads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Each iteration builds a new Location, so each reads the current threshold. LogFormatted
        // tests no threshold, so the line is written either way.
        const Location site("Worker", "w.cc", "w.cc", t);
        // The token is a different value on each line, so each line's redaction has its own text
        // to replace.
        LogFormatted(kInfo, &site, "line %d access_token=secret%d", i, i);
        // One site shared by every thread: built once.
        QUARN_LOG_ERROR("shared site %d", t);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Stopped only after every worker has joined, so the level changes overlap the whole run.
  stop.store(true);
  levels.join();

  std::map<std::string, int> per_site;
  int shared = 0;
  for (const auto& line : instrumentation.provider().Lines()) {
    const std::string message = StripLogPrefix(line.text);
    if (message.rfind("shared site ", 0) == 0) {
      ++shared;
      continue;
    }
    // The values run from "secret0" to "secret199", 7 to 9 characters, and the length is kept, so
    // the marker arrives cut to 7 to 9 characters. The character class accepts any such cut.
    EXPECT_THAT(message, ::testing::MatchesRegex(
                             "line [0-9]+ access_token=<Redact[ed> ]*"));
    // The seven characters after the tag are "w.cc:N:", where N is a single digit from 1 to 8, so
    // each line is counted under its worker's site.
    ++per_site[line.text.substr(line.text.find("] ") + 2, 7)];
  }
  EXPECT_EQ(shared, kThreads * kLines);
  // Eight distinct sites, each with all 200 lines, show that no line was lost or split.
  ASSERT_EQ(per_site.size(), static_cast<size_t>(kThreads));
  for (const auto& site : per_site)
    EXPECT_EQ(site.second, kLines) << site.first;
}

}  // namespace
}  // namespace quarn
