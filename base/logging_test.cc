/*
 * Tests the base logger through its public calls: prefix text from hand-built entries, the entry
 * that LogMessage hands to sinks, lines captured from standard error, routing by the
 * standard-error flags and minloglevel, sink registration, counters, and the FATAL endings. The
 * LoggingTest fixture restores every flag it saved, so each test may set flags freely.
 * RecordingSink keeps its own copies of entry fields, so assertions run after the message is gone.
 * Death tests use plain TEST because they end a child process.
 */
#include "base/logging.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "base/log_sink.h"
#include "base/logging_flags.h"
#include "gmock/gmock.h"
#include "google/protobuf/stubs/logging.h"
#include "gtest/gtest.h"

namespace quarn {
namespace base {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Keeps the logger's flags as they were around each test.
class LoggingTest : public ::testing::Test {
 protected:
  // Saves the flags that the tests change. minloglevel is an Abseil flag, so it is read through
  // GetFlag; the others are plain variables.
  void SetUp() override {
    saved_logtostderr_ = FLAGS_logtostderr;
    saved_alsologtostderr_ = FLAGS_alsologtostderr;
    saved_stderrthreshold_ = FLAGS_stderrthreshold;
    saved_log_prefix_ = FLAGS_log_prefix;
    saved_minloglevel_ = absl::GetFlag(FLAGS_minloglevel);
  }
  // Without this restore, a changed flag would carry over into later tests in the same process.
  void TearDown() override {
    FLAGS_logtostderr = saved_logtostderr_;
    FLAGS_alsologtostderr = saved_alsologtostderr_;
    FLAGS_stderrthreshold = saved_stderrthreshold_;
    FLAGS_log_prefix = saved_log_prefix_;
    absl::SetFlag(&FLAGS_minloglevel, saved_minloglevel_);
  }

 private:
  bool saved_logtostderr_;
  bool saved_alsologtostderr_;
  int32_t saved_stderrthreshold_;
  bool saved_log_prefix_;
  int32_t saved_minloglevel_;
};

// Records whole entries (with their text copied).
class RecordingSink : public LogSink {
 public:
  // Owned copies of the fields the tests check; the text becomes a std::string here.
  struct Record {
    int severity;
    int verbosity;
    std::string text;
    std::string base_filename;
  };
  void Send(const LogEntry& e) override {
    records.push_back(
        {e.severity, e.verbosity, std::string(e.text), e.base_filename});
  }
  // Counts Flush calls; RegisteredSinks expects one per entry received.
  void Flush() override { ++flushes; }
  std::vector<Record> records;
  int flushes = 0;
};

// Fixes the time fields so that prefixes are deterministic: tm_mon 11 is month 12, which with day
// 13 gives "1213", and the timestamp's 123 microseconds give ".000123". The base name is the text
// after the last '/', so "a/b/c.cc" gives "c.cc".
LogEntry EntryAt(int severity, const char* file, int line) {
  LogEntry e;
  e.full_filename = file;
  const char* slash = strrchr(file, '/');
  e.base_filename = slash ? slash + 1 : file;
  e.line = line;
  e.severity = severity;
  e.timestamp = absl::FromUnixMicros(1765607400000123);  // any second + 123us
  e.tm.tm_mon = 11;
  e.tm.tm_mday = 13;
  e.tm.tm_hour = 6;
  e.tm.tm_min = 30;
  e.tm.tm_sec = 0;
  return e;
}

// Thread ids are right-aligned in 7 characters ("   4242"), and a longer one (12345678) is printed
// whole. Out-of-range severity 9 gets the letter 'U', and line -1 gives an empty prefix.
TEST_F(LoggingTest, PrefixTable) {
  struct Case {
    int severity;
    const char* file;
    int line;
    uint32_t tid;
    const char* want;
  } cases[] = {
      {INFO, "base/logging", 120, 4242,
       "I1213 06:30:00.000123    4242 logging:120] "},
      {WARNING, "x.cc", 1, 5, "W1213 06:30:00.000123       5 x.cc:1] "},
      {ERROR, "a/b/c.cc", 7, 12345678,
       "E1213 06:30:00.000123 12345678 c.cc:7] "},
      {FATAL, "f", 0, 0, "F1213 06:30:00.000123       0 f:0] "},
      {9, "f", 3, 1, "U1213 06:30:00.000123       1 f:3] "},
      {INFO, "f", -1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatLogPrefix(EntryAt(c.severity, c.file, c.line), c.tid),
              c.want);
  }
  // Either the entry's own prefix switch or the log_prefix flag alone empties the prefix.
  LogEntry no_prefix = EntryAt(INFO, "f", 3);
  no_prefix.prefix = false;
  EXPECT_EQ(FormatLogPrefix(no_prefix, 1), "");
  FLAGS_log_prefix = false;
  EXPECT_EQ(FormatLogPrefix(EntryAt(INFO, "f", 3), 1), "");
}

// Severity is clamped: 7 becomes ERROR and -3 becomes INFO. A '/' wins when present, so "a/b\c"
// keeps "b\c"; only without a slash does a backslash split, and "dir\file" gives "file".
TEST_F(LoggingTest, MessageFillsEntry) {
  struct Case {
    int severity;
    const char* file;
    int want_severity;
    const char* want_base;
  } cases[] = {
      {7, "dir/file.cc", ERROR, "file.cc"},
      {-3, "file.cc", INFO, "file.cc"},
      {WARNING, "a/b\\c", WARNING, "b\\c"},
      {ERROR, "dir\\file", ERROR, "file"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    LogMessage(c.file, 1, c.severity).ToSinkOnly(&sink) << "x";
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].severity, c.want_severity);
    EXPECT_EQ(sink.records[0].base_filename, c.want_base);
  }
  // A default entry is as documented.
  LogEntry def;
  // Pins the defaults that every test relies on when it builds a LogEntry by hand.
  EXPECT_EQ(def.line, 0);
  EXPECT_TRUE(def.prefix);
  EXPECT_EQ(def.verbosity, -1);
  EXPECT_EQ(def.tm.tm_mday, 1);
  EXPECT_EQ(def.tm.tm_year, 0);
  EXPECT_TRUE(def.text.empty());
}

// boolalpha gives "true", and showbase gives "0xff" for hex 255 and "010" for octal 8. Verbosity
// -1 stays -1, -5 becomes 0, and 4 passes through. The std::string overload keeps the embedded
// NUL, so the text is 3 bytes.
TEST_F(LoggingTest, VerbosityAndStreamFlags) {
  RecordingSink sink;
  LogMessage("f", 1, INFO).ToSinkOnly(&sink).WithVerbosity(-1)
      << true << ' ' << std::hex << 255 << ' ' << std::oct << 8;
  LogMessage("f", 1, INFO).ToSinkOnly(&sink).WithVerbosity(-5)
      << std::string("a\0b", 3);
  LogMessage("f", 1, INFO).ToSinkOnly(&sink).WithVerbosity(4) << "";
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0].verbosity, -1);
  EXPECT_EQ(sink.records[0].text, "true 0xff 010");
  EXPECT_EQ(sink.records[1].verbosity, 0);
  EXPECT_EQ(sink.records[1].text, std::string("a\0b", 3));
  EXPECT_EQ(sink.records[2].verbosity, 4);
}

TEST_F(LoggingTest, LineOnStandardError) {
  FLAGS_logtostderr = true;
  testing::internal::CaptureStderr();
  LOG(ERROR) << "disk " << 3 << " is full";
  // Line -1 and NoPrefix both produce the bare text plus a newline, as the regex's last two lines
  // require.
  LogMessage("f", -1, INFO) << "bare";
  LOG(INFO).NoPrefix() << "also bare";
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out,
              MatchesRegex("E[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} "
                           " *[0-9]+ logging_test\\.cc:[0-9]+\\] disk 3 is "
                           "full\nbare\nalso bare\n"));
}

// Each message must leave errno as it was before the statement. The suffix shows the saved errno's
// text and then its number in brackets; for 123456 the C library supplies an "Unknown error" text.
TEST_F(LoggingTest, PerrorTextAndErrnoKept) {
  RecordingSink sink;
  errno = ENOENT;
  LOG(INFO).WithPerror().ToSinkOnly(&sink) << "open";
  EXPECT_EQ(errno, ENOENT);
  errno = 123456;
  LOG(INFO).WithPerror().ToSinkOnly(&sink) << "odd";
  EXPECT_EQ(errno, 123456);
  errno = 0;
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].text,
            std::string("open: ") + strerror(ENOENT) + " [2]");
  EXPECT_EQ(sink.records[1].text, "odd: Unknown error 123456 [123456]");
}

// A text that fills the buffer exactly has no NUL after it; the line must
// still hold exactly the buffer's bytes.
TEST_F(LoggingTest, TruncatesAtBufferEnd) {
  FLAGS_logtostderr = true;
  // 14999 bytes are kept whole, 15000 fill the buffer exactly, and 20000 are cut to 15000. The
  // sink sees the same length as standard error.
  for (size_t size : {size_t{14999}, size_t{15000}, size_t{20000}}) {
    SCOPED_TRACE(size);
    RecordingSink sink;
    testing::internal::CaptureStderr();
    LogMessage("f", -1, INFO).ToSinkAlso(&sink) << std::string(size, 'x');
    std::string out = testing::internal::GetCapturedStderr();
    const size_t kept = size < 15000 ? size : 15000;
    EXPECT_EQ(out, std::string(kept, 'x') + "\n");
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text.size(), kept);
  }
  // The prefixed form goes through the same write.
  testing::internal::CaptureStderr();
  LOG(INFO) << std::string(15000, 'y');
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_GT(out.size(), 15001u);
  // 15003 = "] " (2) + 15000 text bytes + "\n" (1), so the prefix does not use up the text's
  // 15000-byte budget.
  EXPECT_EQ(out.substr(out.size() - 15003),
            "] " + std::string(15000, 'y') + "\n");
}

// With both flags off and threshold 2, only ERROR reaches standard error. Either flag, or
// threshold 0, lets INFO through. The extra sink receives every case regardless.
TEST_F(LoggingTest, StandardErrorFlagsDecideWhatIsWritten) {
  struct Case {
    bool logtostderr;
    bool alsologtostderr;
    int threshold;
    int severity;
    bool written;
  } cases[] = {
      {false, false, 2, INFO, false}, {false, false, 2, WARNING, false},
      {false, false, 2, ERROR, true}, {true, false, 2, INFO, true},
      {false, true, 2, INFO, true},   {false, false, 0, INFO, true},
  };
  for (const Case& c : cases) {
    FLAGS_logtostderr = c.logtostderr;
    FLAGS_alsologtostderr = c.alsologtostderr;
    FLAGS_stderrthreshold = c.threshold;
    RecordingSink sink;
    testing::internal::CaptureStderr();
    LogMessage("f", 1, c.severity).ToSinkAlso(&sink) << "text";
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!out.empty(), c.written) << c.severity << " " << c.threshold;
    EXPECT_EQ(sink.records.size(), 1u);
  }
}

// Below minloglevel, the message reaches no registered sink, writes nothing and leaves the count
// unchanged.
TEST_F(LoggingTest, BelowMinLogLevelNothingHappens) {
  absl::SetFlag(&FLAGS_minloglevel, ERROR);
  RecordingSink sink;
  AddLogSink(&sink);
  const int before = GetLogMessageCount(WARNING);
  testing::internal::CaptureStderr();
  LOG(WARNING) << "quiet";
  std::string out = testing::internal::GetCapturedStderr();
  RemoveLogSink(&sink);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(GetLogMessageCount(WARNING), before);
}

// The byte count grows by the whole line: prefix, text and newline. Severity 17 is normalised to
// ERROR, so it reads ERROR's counter.
TEST_F(LoggingTest, CountsMessagesAndBytes) {
  FLAGS_logtostderr = true;
  const int messages = GetLogMessageCount(WARNING);
  const int bytes = GetLogByteCount(WARNING);
  testing::internal::CaptureStderr();
  LOG(WARNING) << "12345";
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetLogMessageCount(WARNING), messages + 1);
  EXPECT_EQ(GetLogByteCount(WARNING), bytes + static_cast<int>(out.size()));
  EXPECT_EQ(GetLogMessageCount(17), GetLogMessageCount(ERROR));
}

TEST_F(LoggingTest, RegisteredSinks) {
  RecordingSink a, b;
  AddLogSink(&a);
  AddLogSink(&b);
  AddLogSink(&a);
  LOG(INFO) << "one";
  // Only the first of a's two registrations goes, leaving b then a, so "two" reaches both sinks.
  RemoveLogSink(&a);
  LOG(INFO) << "two";
  // The second removal takes a's remaining registration; the third finds nothing.
  RemoveLogSink(&a);
  RemoveLogSink(&a);  // absent: ignored
  LOG(INFO) << "three";
  RemoveLogSink(&b);
  LOG(INFO) << "four";
  // a got "one" twice and "two" once (its second registration came after b).
  ASSERT_EQ(a.records.size(), 3u);
  EXPECT_EQ(a.records[0].text, "one");
  EXPECT_EQ(a.records[2].text, "two");
  ASSERT_EQ(b.records.size(), 3u);
  EXPECT_EQ(b.records[2].text, "three");
  EXPECT_EQ(a.flushes, 3);
}

// extra receives "also", "only" and "output also" (3). The registered sink misses "only", which
// ToSinkOnly keeps from it, and "nowhere", which has no sink at all.
TEST_F(LoggingTest, ExtraSinks) {
  RecordingSink registered, extra;
  AddLogSink(&registered);
  FLAGS_logtostderr = true;
  testing::internal::CaptureStderr();
  LOG(INFO).ToSinkAlso(&extra) << "also";
  LOG(INFO).ToSinkOnly(&extra) << "only";
  LOG(INFO).OutputToSink(&extra, true) << "output also";
  LOG(INFO).OutputToSink(nullptr, false) << "nowhere";
  std::string out = testing::internal::GetCapturedStderr();
  RemoveLogSink(&registered);
  EXPECT_THAT(out, HasSubstr("] also\n"));
  EXPECT_THAT(out, Not(HasSubstr("only")));
  EXPECT_THAT(out, Not(HasSubstr("nowhere")));
  ASSERT_EQ(extra.records.size(), 3u);
  EXPECT_EQ(registered.records.size(), 2u);
}

// Texts are appended in arrival order whatever the severity; a sink built over a null vector drops
// the text.
TEST_F(LoggingTest, AppendToVectorSink) {
  std::vector<std::string> texts;
  AppendToVectorSink sink(&texts);
  LOG(ERROR).ToSinkOnly(&sink) << "first";
  LOG(INFO).ToSinkOnly(&sink) << "second";
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
  AppendToVectorSink discard(nullptr);
  LOG(INFO).ToSinkOnly(&discard) << "gone";  // must not crash
}

// A sink that logs from inside Send.
class LoggingSink : public LogSink {
 public:
  // Runs while the outer message is being sent, so this WARNING is logged from inside a flush on
  // the same thread.
  void Send(const LogEntry&) override { LOG(WARNING) << "nested-text"; }
};

// The nested message used to be written with its prefix and then once more
// raw; it must appear once, and reach no sink.
TEST_F(LoggingTest, MessageFromInsideSinkIsWrittenOnce) {
  // The recorder must hold only "outer": the nested message is written raw and goes to no sink.
  FLAGS_logtostderr = true;
  LoggingSink logging_sink;
  RecordingSink recorder;
  AddLogSink(&recorder);
  testing::internal::CaptureStderr();
  LOG(INFO).ToSinkAlso(&logging_sink) << "outer";
  std::string out = testing::internal::GetCapturedStderr();
  RemoveLogSink(&recorder);
  size_t first = out.find("nested-text");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("nested-text", first + 1), std::string::npos) << out;
  ASSERT_EQ(recorder.records.size(), 1u);
  EXPECT_EQ(recorder.records[0].text, "outer");
}

// LogEnumCastError's line carries logging.cc's own location. GOOGLE_LOG goes through the protobuf
// handler with the caller's file and line.
TEST_F(LoggingTest, EnumCastErrorAndInternalRoads) {
  FLAGS_logtostderr = true;
  testing::internal::CaptureStderr();
  LogEnumCastError(-7);
  GOOGLE_LOG(WARNING) << "from the message runtime";
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out,
              MatchesRegex("E[^\n]* logging\\.cc:[0-9]+\\] enum_cast error "
                           "for value -7\nW[^\n]* logging_test\\.cc:[0-9]+"
                           "\\] from the message runtime\n"));
}

TEST_F(LoggingTest, LoggingDirectoriesExist) {
  // The "stale" entry must be replaced, and /var/tmp/ comes last. Each listed directory must
  // exist.
  std::vector<std::string> dirs = {"stale"};
  GetLoggingDirectories(&dirs);
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs.back(), "/var/tmp/");
  for (const std::string& d : dirs) EXPECT_EQ(access(d.c_str(), F_OK), 0) << d;
}

TEST(LoggingDeathTest, FatalWritesLineBannerAndStackThenAborts) {
  // After the FATAL line come the stack-trace banner and frames that begin with "    @ ".
  EXPECT_DEATH(LOG(FATAL) << "boom " << 42,
               "F[0-9]{4} [^\n]* logging_test\\.cc:[0-9]+\\] boom 42\n"
               "\\*\\*\\* Check failure stack trace: \\*\\*\\*\n    @ ");
}

// Reports the stored crash reason from inside the dying process, after a
// later FATAL message (constructed while the first one is ending) tried to
// store its own.
class CrashReasonSink : public LogSink {
 public:
  // Runs inside the first FATAL message's flush; `later` tries to store its own reason, which must
  // not replace the first.
  void Send(const LogEntry&) override {
    LogMessage later("f", 1, FATAL);
    later << "later";
    later.SaveCrashReason();
    const std::string reason(internal::CrashReasonForTest());
    fprintf(stderr,
            "reason has %zu bytes, %zu of them 'a', ends in newline: %d\n",
            reason.size(), std::count(reason.begin(), reason.end(), 'a'),
            !reason.empty() && reason.back() == '\n');
    DumpCrashReason();
    // _exit skips the destructor of `later`, which as a FATAL message would otherwise end the
    // process itself.
    _exit(3);  // before `later` would end the process its own way
  }
};

// 600 'a' are stored as 510 of them plus a newline (511 bytes). An empty text is stored as a lone
// newline. DumpCrashReason then writes that stored reason after the report line.
TEST(LoggingDeathTest, CrashReasonKeepsFirstFatalCut) {
  EXPECT_EXIT(
      {
        CrashReasonSink sink;
        LOG(FATAL).ToSinkOnly(&sink) << std::string(600, 'a');
      },
      testing::ExitedWithCode(3),
      "reason has 511 bytes, 510 of them 'a', ends in newline: 1\n" +
          std::string(510, 'a') + "\n");
  EXPECT_EXIT(
      {
        CrashReasonSink sink;
        LOG(FATAL).ToSinkOnly(&sink) << "";
      },
      testing::ExitedWithCode(3),
      "reason has 1 bytes, 0 of them 'a', ends in newline: 1\n\n");
}

// SetDieOnFatal(false) does not stop FatalLogMessage, which aborts anyway.
TEST(LoggingDeathTest, FatalLogMessageAbortsEvenWithoutDieOnFatal) {
  EXPECT_DEATH(
      {
        SetDieOnFatal(false);
        LOG(FATAL) << "still ends";
      },
      "still ends");
}

// QFATAL, and SetFailQuietly on a plain FATAL LogMessage, both exit with code 1 and print no stack
// trace.
TEST(LoggingDeathTest, QuietFatalExitsWithOneAndNoBanner) {
  EXPECT_EXIT(LOG(QFATAL) << "quiet end", testing::ExitedWithCode(1),
              testing::AllOf(HasSubstr("] quiet end\n"),
                             Not(HasSubstr("stack trace"))));
  EXPECT_EXIT(LogMessage("f", 1, FATAL).SetFailQuietly() << "also quiet",
              testing::ExitedWithCode(1), Not(HasSubstr("stack trace")));
}

// Protobuf's FATAL reaches the logger through its handler and ends with the logger's banner.
TEST(LoggingDeathTest, ProtobufFatalEndsThroughTheLogger) {
  EXPECT_DEATH(GOOGLE_LOG(FATAL) << "runtime fatal",
               "F[^\n]*\\] runtime fatal\n\\*\\*\\* Check failure stack");
}

}  // namespace
}  // namespace base
}  // namespace quarn
