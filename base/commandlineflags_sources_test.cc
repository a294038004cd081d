/*
 * Tests the flag sources through their public functions: the flag-text grammar and program-name
 * sections case by case, rollback of failed runs, nested and cyclic flag files, fromenv and
 * tryfromenv with undefok, the setting modes, the typed Env readers, the argument record, and the
 * command-line entry points. FlagTextTest records a fixed argv once per process so that
 * program-name lines have a name to match, captures standard error for each run, and restores all
 * flags after each test through a FlagSaver. Cases that end the process or need Abseil's parser
 * run as death tests in child processes.
 */
#include "base/commandlineflags_sources.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "absl/flags/reflection.h"
#include "base/commandlineflags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// The defaults false, 1 and "s0" are the values the cases below expect when a line leaves its flag
// alone.
QUARN_DEFINE_bool(ff_bool, false, "bool for flag text");
QUARN_DEFINE_int32(ff_int, 1, "int32 for flag text");
QUARN_DEFINE_string(ff_str, "s0", "string for flag text");

namespace quarn::base {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The program name the flag texts below name, recorded once per process.
void RecordTestArguments() {
  // The static lambda runs once; RecordArguments would ignore later calls anyway. The short name
  // "flagprog" is what the program-name lines match.
  static const bool recorded = [] {
    const char* argv[] = {"/usr/bin/flagprog", "-x", "b c"};
    RecordArguments(3, argv);
    return true;
  }();
  (void)recorded;
}

class FlagTextTest : public ::testing::Test {
 protected:
  void SetUp() override { RecordTestArguments(); }

  // Runs ReadFlagsFromText (errors not fatal) and keeps what it wrote.
  bool Read(const std::string& text) {
    // Standard error is captured so each test can inspect the ERROR lines of this one run.
    testing::internal::CaptureStderr();
    bool ok = ReadFlagsFromText(text, nullptr, false);
    stderr_ = testing::internal::GetCapturedStderr();
    return ok;
  }

  std::string TempFile(const std::string& name, const std::string& contents) {
    std::string path = ::testing::TempDir() + "/" + name;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(path) << contents;
    return path;
  }

  // Restores every flag after each test; runs within one test still see earlier runs' values.
  absl::FlagSaver saver_;
  std::string stderr_;
};

struct GrammarCase {
  const char* text;
  bool bool_value;
  int32_t int_value;
  const char* str_value;
  const char* message;  // a text written to standard error, or "" for none
};

// Worked sections: "--ff_int=2\nother\n--ff_int=3\nflagprog x\n--ff_str=s" sets 2, turns flags off
// at "other" so 3 is skipped, then "flagprog x" matches and sets "s"; "a\nb\n/usr/bin/flagprog" is
// one section matched by the full name.
const GrammarCase kGrammarCases[] = {
    {"--ff_bool", true, 1, "s0", ""},
    {"--ff_bool\n--noff_bool", false, 1, "s0", ""},
    {"--noff_int=3", false, 1, "s0",
     "flag 'noff_int' specified in user-provided string does not exist"},
    {"--nosuchflag", false, 1, "s0",
     "flag 'nosuchflag' specified in user-provided string does not exist"},
    {"-ff_int=3", false, 3, "s0", ""},
    {"---ff_int=3", false, 1, "s0", "flag '-ff_int' specified in"},
    {"--ff_int", false, 1, "s0", ""},
    {"   # --ff_int=5\n\n\t--ff_int=4", false, 4, "s0", ""},
    {"--ff_str=a=b", false, 1, "a=b", ""},
    {"--ff_str=v\r\n", false, 1, "v\r", ""},
    {"--ff_str=", false, 1, "", ""},
    // A word followed by a flag is a program-name line of two words.
    {"otherprog --ff_int=5\n--ff_int=6", false, 1, "s0", ""},
    {"--ff_int=2\nflagprog\n--ff_int=3", false, 3, "s0", ""},
    {"--ff_int=2\nother\n--ff_int=3\nflagprog x\n--ff_str=s", false, 2, "s",
     ""},
    {"a\nb\n/usr/bin/flagprog\n--ff_str=full", false, 1, "full", ""},
    {"flagprog\n--ff_int=7\nother\n--ff_int=8", false, 7, "s0", ""},
};

TEST_F(FlagTextTest, Grammar) {
  for (const GrammarCase& c : kGrammarCases) {
    SCOPED_TRACE(c.text);
    // A per-case saver lets every case start from the flag defaults.
    absl::FlagSaver saver;
    EXPECT_TRUE(Read(c.text));
    EXPECT_EQ(FLAGS_ff_bool, c.bool_value);
    EXPECT_EQ(FLAGS_ff_int, c.int_value);
    EXPECT_EQ(FLAGS_ff_str, c.str_value);
    // An empty message means the run must write no ERROR at all.
    if (*c.message == '\0') {
      EXPECT_THAT(stderr_, Not(HasSubstr("ERROR")));
    } else {
      EXPECT_THAT(stderr_, HasSubstr(c.message));
    }
  }
}

TEST_F(FlagTextTest, BadValueFailsTheRunAndRestoresEveryFlag) {
  // ff_str is set before ff_int fails and ff_bool after it; processing continues past the error,
  // and the rollback restores all three.
  EXPECT_FALSE(Read("--ff_str=changed\n--ff_int=abc\n--ff_bool"));
  EXPECT_THAT(stderr_, HasSubstr("ERROR: Illegal value 'abc' specified for "
                                 "flag 'ff_int'"));
  EXPECT_EQ(FLAGS_ff_str, "s0");
  EXPECT_EQ(FLAGS_ff_int, 1);
  EXPECT_FALSE(FLAGS_ff_bool);
}

TEST_F(FlagTextTest, SuccessKeepsTheNewValues) {
  // "0x10" parses as 16; the change is programmatic, so the flag is not marked as given on the
  // command line.
  EXPECT_TRUE(Read("--ff_str=kept\n--ff_int=0x10"));
  EXPECT_EQ(FLAGS_ff_str, "kept");
  EXPECT_EQ(FLAGS_ff_int, 16);
  // Set programmatically, never as if from the command line.
  EXPECT_FALSE(FlagSpecifiedOnCommandLine("ff_str"));
}

TEST_F(FlagTextTest, NestedFlagFilesApplyWhereTheyAreNamed) {
  std::string inner = TempFile("inner.flags", "--ff_str=inner\n--ff_int=5\n");
  std::string outer = TempFile(
      "outer.flags", "--ff_int=4\n--flagfile=" + inner + "\n--ff_bool\n");
  // Lines take effect in reading order: ff_str "text", then outer's ff_int 4, inner's "inner" and
  // 5, outer's ff_bool, and finally ff_int 9 from the text itself.
  EXPECT_TRUE(Read("--ff_str=text\n--flagfile=" + outer + "\n--ff_int=9"));
  EXPECT_EQ(FLAGS_ff_str, "inner");
  EXPECT_TRUE(FLAGS_ff_bool);
  EXPECT_EQ(FLAGS_ff_int, 9);
}

TEST_F(FlagTextTest, FlagFileNamingItselfIsAnErrorNotARecursion) {
  std::string self = ::testing::TempDir() + "/self.flags";
  // The file sets ff_int to 3 before naming itself; the cycle error fails the run, so 3 is rolled
  // back to 1.
  TempFile("self.flags", "--ff_int=3\n--flagfile=" + self + "\n");
  EXPECT_FALSE(Read("--flagfile=" + self));
  EXPECT_THAT(stderr_, HasSubstr("flag file '" + self + "' names itself"));
  EXPECT_EQ(FLAGS_ff_int, 1);

  std::string a = ::testing::TempDir() + "/a.flags";
  std::string b = TempFile("b.flags", "--flagfile=" + a + "\n");
  TempFile("a.flags", "--flagfile=" + b + "\n");
  EXPECT_FALSE(Read("--flagfile=" + a));
  // The error shows the chain of open files leading back to the repeated one.
  EXPECT_THAT(stderr_, HasSubstr(a + " -> " + b + " -> " + a));
}

TEST_F(FlagTextTest, NestingIsBounded) {
  // 40 distinct files, each naming the next.
  std::string next;
  // Built from the end, so chain1 names chain2 and so on; chain1 through chain32 are read, chain33
  // is refused, and chain40's ff_int=40 is never reached.
  for (int i = 40; i >= 1; --i) {
    std::string text = next.empty() ? "--ff_int=40\n" : "--flagfile=" + next;
    next = TempFile("chain" + std::to_string(i) + ".flags", text);
  }
  EXPECT_FALSE(Read("--flagfile=" + next));
  EXPECT_THAT(stderr_, HasSubstr("flag files nest more than 32 deep"));
  EXPECT_EQ(FLAGS_ff_int, 1);
}

TEST_F(FlagTextTest, FromenvAndTryfromenv) {
  // FLAGS_ff_bool is unset so the fromenv case below finds it missing.
  setenv("FLAGS_ff_int", "9", 1);
  unsetenv("FLAGS_ff_bool");
  EXPECT_TRUE(Read("--fromenv=ff_int"));
  EXPECT_EQ(FLAGS_ff_int, 9);

  // A missing variable fails fromenv and rolls back the whole text ...
  EXPECT_FALSE(Read("--ff_str=set\n--fromenv=ff_bool"));
  EXPECT_THAT(stderr_,
              HasSubstr("ERROR: FLAGS_ff_bool not found in environment"));
  EXPECT_EQ(FLAGS_ff_str, "s0");
  // The rollback returns flags to their state before that call, and ff_int had already been kept
  // at 9 by the previous run.
  EXPECT_EQ(FLAGS_ff_int, 9);  // set by the earlier successful run
  // ... and is skipped by tryfromenv.
  EXPECT_TRUE(Read("--ff_str=set\n--tryfromenv=ff_bool,ff_int"));
  EXPECT_EQ(FLAGS_ff_str, "set");

  setenv("FLAGS_ff_str", "fromenv", 1);
  // A variable holding "fromenv" is refused, failing the run.
  EXPECT_FALSE(Read("--fromenv=ff_str"));
  EXPECT_THAT(stderr_,
              HasSubstr("infinite recursion on environment flag 'fromenv'"));
  unsetenv("FLAGS_ff_str");
  unsetenv("FLAGS_ff_int");
}

TEST_F(FlagTextTest, UndefokForgivesUnknownEnvironmentNames) {
  // The unknown environment name fails the run and rolls back ff_int; adding undefok for that name
  // forgives it.
  EXPECT_FALSE(Read("--ff_int=2\n--tryfromenv=ff_nosuch"));
  EXPECT_THAT(stderr_, HasSubstr("Unknown command line flag 'ff_nosuch' (via "
                                 "--fromenv or --tryfromenv)"));
  EXPECT_EQ(FLAGS_ff_int, 1);
  EXPECT_TRUE(Read("--ff_int=2\n--tryfromenv=ff_nosuch\n--undefok=ff_nosuch"));
  EXPECT_EQ(FLAGS_ff_int, 2);
}

TEST_F(FlagTextTest, FatalErrorsEndTheProcess) {
  // Each EXPECT_EXIT below runs its statement in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadFlagsFromText("--ff_int=x", nullptr, true),
              ::testing::ExitedWithCode(1), "Illegal value 'x'");
  EXPECT_EXIT(ReadFlagsFromFile("/nonexistent/flags", nullptr, false),
              ::testing::ExitedWithCode(1), "/nonexistent/flags: No such file");
  // Usage flags in flag text act as on the command line.
  EXPECT_EXIT(ReadFlagsFromText("--version", nullptr, false),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ReadFlagsFromText("--helpfull", nullptr, false),
              ::testing::ExitedWithCode(1), "");
}

TEST(SetFlagValueTest, ModesAndFailures) {
  absl::FlagSaver saver;
  EXPECT_EQ(SetFlagValue("ff_int", "5"), "ff_int set to 5\n");
  // Mode 1 leaves ff_int alone because the line above modified it, and still reports the current
  // value 5.
  EXPECT_EQ(SetFlagValueWithMode("ff_int", "6", 1), "ff_int set to 5\n");
  // Mode 2 sets the default, and since ff_str is unmodified, its current value too.
  EXPECT_EQ(SetFlagValueWithMode("ff_str", "d", 2), "ff_str set to d\n");
  // 3 is outside the accepted mode range, so the call returns empty.
  EXPECT_EQ(SetFlagValueWithMode("ff_int", "6", 3), "");
  EXPECT_EQ(SetFlagValue("no_such_flag_here", "6"), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetFlagValue("ff_bool", "perhaps"), "");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("ERROR: Illegal value 'perhaps'"));
}

TEST(EnvTest, TypedDefaults) {
  setenv("QUARN_TEST_ENV", "0x10", 1);
  // "0x10" reads as 16 for every integer type.
  EXPECT_EQ(EnvInt32("QUARN_TEST_ENV", 3), 16);
  EXPECT_EQ(EnvInt64("QUARN_TEST_ENV", 3), 16);
  EXPECT_EQ(EnvUint64("QUARN_TEST_ENV", 3), 16u);
  setenv("QUARN_TEST_ENV", " yes ", 1);
  EXPECT_TRUE(EnvBool("QUARN_TEST_ENV", false));
  setenv("QUARN_TEST_ENV", "2.5", 1);
  EXPECT_EQ(EnvDouble("QUARN_TEST_ENV", 0), 2.5);
  EXPECT_STREQ(EnvString("QUARN_TEST_ENV", "d"), "2.5");
  unsetenv("QUARN_TEST_ENV");
  EXPECT_EQ(EnvInt32("QUARN_TEST_ENV", 3), 3);
  EXPECT_FALSE(EnvBool("QUARN_TEST_ENV", false));
  EXPECT_STREQ(EnvString("QUARN_TEST_ENV", "d"), "d");
}

TEST(EnvTest, BadBooleanKeepsTheDefaultAndWarns) {
  setenv("QUARN_TEST_ENV", "garbage", 1);
  testing::internal::CaptureStderr();
  // An unparsable boolean yields whichever default is passed, with a warning rather than an exit.
  EXPECT_TRUE(EnvBool("QUARN_TEST_ENV", true));
  EXPECT_FALSE(EnvBool("QUARN_TEST_ENV", false));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("error parsing env variable 'QUARN_TEST_ENV' with "
                        "value 'garbage'"));
  unsetenv("QUARN_TEST_ENV");
}

TEST(EnvDeathTest, BadNumberEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QUARN_TEST_ENV", "letters", 1);
  EXPECT_EXIT(EnvInt32("QUARN_TEST_ENV", 0), ::testing::ExitedWithCode(1),
              "ERROR: error parsing env variable 'QUARN_TEST_ENV' with value "
              "'letters'");
  unsetenv("QUARN_TEST_ENV");
}

TEST(ReportFlagErrorTest, FormattedTextIsCut) {
  testing::internal::CaptureStderr();
  ReportFlagErrorF("%s", std::string(300, 'x').c_str());
  // The buffer holds 255 bytes including the terminator, so 300 characters are cut to 254.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(254, 'x'));
}

TEST(ArgumentsTest, RecordedOnce) {
  RecordTestArguments();
  const char* other[] = {"other"};
  // Ignored, since the arguments were already recorded.
  RecordArguments(1, other);
  EXPECT_EQ(GetArguments(),
            (std::vector<std::string>{"/usr/bin/flagprog", "-x", "b c"}));
  EXPECT_EQ(GetCommandLineText(), "/usr/bin/flagprog -x b c");
  EXPECT_EQ(GetInvocationName(), "/usr/bin/flagprog");
  EXPECT_EQ(GetInvocationShortName(), "flagprog");
  // Recomputes the byte sum the same way RecordArguments does.
  uint32_t sum = 0;
  for (char c : std::string("/usr/bin/flagprog -x b c")) {
    sum += static_cast<unsigned char>(c);
  }
  EXPECT_EQ(GetCommandLineChecksum(), sum);
}

// Abseil's parser finalizes its registry and the arguments are recorded once:
// each case runs in a child process of its own, which exits with 0 when the
// arguments came out as promised.
void ParseKeepingFlags() {
  char a0[] = "prog", a1[] = "pos1", a2[] = "--ff_int=4", a3[] = "pos2";
  char* args[] = {a0, a1, a2, a3, nullptr};
  int argc = 4;
  char** argv = args;
  int first = ParseNonHelpFlags(&argc, &argv, false);
  // Abseil's list is prog, pos1, pos2, so the array becomes prog, --ff_int=4, pos1, pos2 in place
  // and 2 is returned.
  bool ok = first == 2 && argc == 4 && argv == args &&
            std::string(argv[1]) == "--ff_int=4" &&
            std::string(argv[2]) == "pos1" && std::string(argv[3]) == "pos2" &&
            FLAGS_ff_int == 4 && FlagSpecifiedOnCommandLine("ff_int");
  // Exit code 2 separates a failed check from the exit code 1 of a parse failure.
  std::exit(ok ? 0 : 2);
}

void ParseRemovingFlags() {
  char a0[] = "prog", a1[] = "pos1", a2[] = "--ff_bool", a3[] = "pos2";
  char* args[] = {a0, a1, a2, a3, nullptr};
  int argc = 4;
  char** argv = args;
  int first = ParseFlags(&argc, &argv, true);
  // The array becomes prog, prog, pos1, pos2, and argv is advanced one slot past its start.
  bool ok = first == 1 && argc == 3 && argv == args + 1 &&
            std::string(argv[0]) == "prog" && std::string(argv[1]) == "pos1" &&
            std::string(argv[2]) == "pos2" && FLAGS_ff_bool &&
            GetInvocationName() == "prog";
  std::exit(ok ? 0 : 2);
}

void ParseUndefinedFlag() {
  char a0[] = "prog", a1[] = "--ff_undefined_here=1";
  char* args[] = {a0, a1, nullptr};
  int argc = 2;
  char** argv = args;
  // Reparsing is not allowed here, so the undefined flag ends the child with code 1 and names the
  // flag.
  ParseFlags(&argc, &argv, true);
}

TEST(ParseFlagsDeathTest, ArgumentPlacement) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ParseKeepingFlags(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ParseRemovingFlags(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ParseUndefinedFlag(), ::testing::ExitedWithCode(1),
              "ff_undefined_here");
}

}  // namespace
}  // namespace quarn::base
