/*
 * Tests the base library's flag layer. Flags defined with the QUARN_DEFINE_ macros show up in
 * Abseil's flag registry: they are set through Abseil's parse path, described by FindFlagInfo
 * records, guarded by validators and restored by absl::FlagSaver. Most tests set a flag through
 * SetWithMode, which calls Abseil's private ParseFrom with a setting mode, and then read the
 * outcome back through Info. One table drives the per-type checks, and a second table pins the
 * names, types, defaults and help texts of the library's own flags. Tests that change flags hold a
 * FlagSaver, and validator tests clear their validator before returning, so later tests start from
 * defaults.
 */
#include "base/commandlineflags.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "base/examine_stack_flags.h"
#include "base/init_corvane.h"
#include "base/logging_flags.h"
#include "base/vlog_is_on.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// One flag per base type. test_validated gets a validator only inside the validator tests.
// test_written has null help and an empty default, so direct writes to it can be checked.
QUARN_DEFINE_bool(test_bool, false, "a bool");
QUARN_DEFINE_int32(test_int32, 7, "an int32");
QUARN_DEFINE_int64(test_int64, -5, "an int64");
QUARN_DEFINE_uint64(test_uint64, 9, "a uint64");
QUARN_DEFINE_double(test_double, 1.5, "a double");
QUARN_DEFINE_string(test_string, "dflt", "a string");
QUARN_DEFINE_int32(test_validated, 1, "only positive values");
QUARN_DEFINE_string(test_written, "", nullptr);

// A flag defined through Abseil directly, used to show how info records describe flags that the
// base macros did not define.
ABSL_FLAG(int, test_abseil_flag, 3, "an Abseil flag");

namespace quarn::base {
namespace {

using absl::flags_internal::FlagSettingMode;
using absl::flags_internal::PrivateHandleAccessor;
using ::testing::HasSubstr;

// Sets `name` from `text` the way Abseil's own setters do.
bool SetWithMode(absl::string_view name, absl::string_view text,
                 FlagSettingMode mode, std::string* error = nullptr) {
  // An unknown name returns false and leaves `error` untouched.
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr) return false;
  // Gives ParseFrom somewhere to write its error when the caller passes no error string.
  std::string local_error;
  return PrivateHandleAccessor::ParseFrom(
      *flag, text, mode, absl::flags_internal::kProgrammaticChange,
      error != nullptr ? *error : local_error);
}

// When `name` is not found, this fails the current test but still returns a default-constructed
// record, so callers see empty fields rather than crashing.
CommandLineFlagInfo Info(absl::string_view name) {
  CommandLineFlagInfo info;
  EXPECT_TRUE(FindFlagInfo(name, &info)) << name;
  return info;
}

// One row per base flag type; `bad` is null for string, which accepts any text.
struct TypeCase {
  const char* name;
  const char* type;
  const char* default_text;
  const char* input;    // a text to set, in some accepted spelling
  const char* printed;  // how the set value prints
  const char* bad;      // a text the type refuses
};

// The inputs exercise parsing details. " YES " is trimmed and reads as true, and "0x1f" is hex for
// 31. "2147483648" is one past the int32 maximum, so it is refused, and "-1" is refused for
// uint64. The string row keeps its surrounding spaces in both input and printed form.
const TypeCase kTypeCases[] = {
    {"test_bool", "bool", "false", " YES ", "true", "maybe"},
    {"test_int32", "int32", "7", "0x1f", "31", "2147483648"},
    {"test_int64", "int64", "-5", " -9000000000 ", "-9000000000", "1.5"},
    {"test_uint64", "uint64", "9", "18446744073709551615",
     "18446744073709551615", "-1"},
    {"test_double", "double", "1.5", "0.1", "0.1", "x"},
    {"test_string", "string", "dflt", " spaced ", " spaced ", nullptr},
};

TEST(BaseFlagTest, EachTypeSetsItsCurrentValue) {
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.name);
    // The saver sits inside the loop, so every case starts from defaults, which the `before`
    // checks need.
    absl::FlagSaver saver;
    CommandLineFlagInfo before = Info(c.name);
    EXPECT_EQ(before.type, c.type);
    EXPECT_EQ(before.default_value, c.default_text);
    EXPECT_EQ(before.current_value, c.default_text);
    EXPECT_TRUE(before.is_default);

    // Any accepted set, whatever its spelling, clears is_default while the default text stays as
    // it was.
    ASSERT_TRUE(
        SetWithMode(c.name, c.input, absl::flags_internal::SET_FLAGS_VALUE));
    CommandLineFlagInfo after = Info(c.name);
    EXPECT_EQ(after.current_value, c.printed);
    EXPECT_EQ(after.default_value, c.default_text);
    EXPECT_FALSE(after.is_default);

    // A refused text must name the flag in its error and leave the value set just before in place.
    if (c.bad != nullptr) {
      std::string error;
      EXPECT_FALSE(SetWithMode(c.name, c.bad,
                               absl::flags_internal::SET_FLAGS_VALUE, &error));
      EXPECT_THAT(error, HasSubstr(c.name));
      EXPECT_EQ(Info(c.name).current_value, c.printed);
    }
  }
  // The saver restored every variable.
  EXPECT_FALSE(FLAGS_test_bool);
  EXPECT_EQ(FLAGS_test_int32, 7);
  EXPECT_EQ(FLAGS_test_int64, -5);
  EXPECT_EQ(FLAGS_test_uint64, 9u);
  EXPECT_EQ(FLAGS_test_double, 1.5);
  EXPECT_EQ(FLAGS_test_string, "dflt");
  // The saver brings back is_default as well, not just the variables.
  EXPECT_TRUE(Info("test_int32").is_default);
}

// Doubles print in their shortest form that parses back to the same value. The nearest double to
// 0.3 prints as "0.3", while the next double up needs all 17 digits. Exponents carry a sign, as in
// "1e+300", and negative zero keeps its sign.
TEST(BaseFlagTest, DoublesPrintTheShortestTextThatReadsBack) {
  absl::FlagSaver saver;
  const struct {
    const char* input;
    const char* printed;
  } kCases[] = {
      {"0.3", "0.3"},                                  // 15 digits suffice
      {"0.30000000000000004", "0.30000000000000004"},  // 17 needed
      {"1e300", "1e+300"},
      {"-0", "-0"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(SetWithMode("test_double", c.input,
                            absl::flags_internal::SET_FLAGS_VALUE));
    EXPECT_EQ(Info("test_double").current_value, c.printed) << c.input;
  }
}

// SET_FLAG_IF_DEFAULT applies only while the flag is unmodified. The first call moves it from -5
// to 12. The second call still reports success but leaves 12.
TEST(BaseFlagTest, SetIfDefaultLeavesAModifiedFlagAlone) {
  absl::FlagSaver saver;
  EXPECT_TRUE(SetWithMode("test_int64", "12",
                          absl::flags_internal::SET_FLAG_IF_DEFAULT));
  EXPECT_EQ(FLAGS_test_int64, 12);
  // Now modified: succeeds without change.
  EXPECT_TRUE(SetWithMode("test_int64", "13",
                          absl::flags_internal::SET_FLAG_IF_DEFAULT));
  EXPECT_EQ(FLAGS_test_int64, 12);
}

// SET_FLAGS_DEFAULT on an unmodified flag moves both the default and the current value, and
// is_default stays true. One saver outside the loop suffices because each case touches only its
// own flag.
TEST(BaseFlagTest, SetDefaultMovesAnUnmodifiedCurrentValueAlong) {
  absl::FlagSaver saver;
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        SetWithMode(c.name, c.input, absl::flags_internal::SET_FLAGS_DEFAULT));
    CommandLineFlagInfo info = Info(c.name);
    EXPECT_EQ(info.default_value, c.printed);
    EXPECT_EQ(info.current_value, c.printed);
    EXPECT_TRUE(info.is_default);
  }
  // A modified flag keeps its current value when the default changes.
  ASSERT_TRUE(SetWithMode("test_string", "mine",
                          absl::flags_internal::SET_FLAGS_VALUE));
  // Once test_string holds "mine" it counts as modified, so the new default "other" is recorded
  // but the current value stays.
  ASSERT_TRUE(SetWithMode("test_string", "other",
                          absl::flags_internal::SET_FLAGS_DEFAULT));
  EXPECT_EQ(FLAGS_test_string, "mine");
  EXPECT_EQ(Info("test_string").default_value, "other");
}

// The saver undoes both a direct write to the variable and a default changed through ParseFrom.
// After the scope ends, the value is back to 9 and the default text to "9".
TEST(BaseFlagTest, FlagSaverRestoresDirectWritesAndDefaults) {
  {
    absl::FlagSaver saver;
    FLAGS_test_uint64 = 77;
    ASSERT_TRUE(SetWithMode("test_uint64", "5",
                            absl::flags_internal::SET_FLAGS_DEFAULT));
  }
  EXPECT_EQ(FLAGS_test_uint64, 9u);
  EXPECT_EQ(Info("test_uint64").default_value, "9");
}

// Base flags carry their type, value, help text and defining file through Abseil's public
// interface. A public ParseFrom on them writes straight into the FLAGS_ variable.
TEST(BaseFlagTest, AbseilSeesBaseFlags) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag("test_double");
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->IsOfType<double>());
  EXPECT_EQ(flag->TryGet<double>(), 1.5);
  EXPECT_EQ(flag->Help(), "a double");
  EXPECT_THAT(flag->Filename(), HasSubstr("commandlineflags_test.cc"));
  // Created after the reads, so it restores the 2.25 set below.
  absl::FlagSaver saver;
  std::string error;
  EXPECT_TRUE(flag->ParseFrom("2.25", &error));
  EXPECT_EQ(FLAGS_test_double, 2.25);
}

// Validators receive the flag name and the candidate value and return whether to accept it.
bool PositiveInt32(const char*, int32_t value) { return value > 0; }
bool AnyInt32(const char*, int32_t) { return true; }
bool ShortString(const char*, const std::string& value) {
  return value.size() < 4;
}

TEST(BaseFlagValidatorTest, RefusedValueLeavesTheFlagUnchanged) {
  // Registered before the saver and cleared by hand at the end of the test.
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, &PositiveInt32));
  absl::FlagSaver saver;
  EXPECT_TRUE(Info("test_validated").has_validator);
  std::string error;
  // The validator guards all three setting modes, including the one that changes the default, and
  // gives the same message each time.
  for (FlagSettingMode mode : {absl::flags_internal::SET_FLAGS_VALUE,
                               absl::flags_internal::SET_FLAG_IF_DEFAULT,
                               absl::flags_internal::SET_FLAGS_DEFAULT}) {
    EXPECT_FALSE(SetWithMode("test_validated", "-3", mode, &error));
    EXPECT_THAT(error, HasSubstr("failed validation of new value '-3'"));
  }
  EXPECT_EQ(FLAGS_test_validated, 1);
  EXPECT_EQ(Info("test_validated").default_value, "1");
  EXPECT_TRUE(SetWithMode("test_validated", "4",
                          absl::flags_internal::SET_FLAGS_VALUE));
  EXPECT_EQ(FLAGS_test_validated, 4);
  // Passing null removes the validator, so later tests see the flag unvalidated.
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, nullptr));
}

// Registering the same function again succeeds. A different function is refused while one is set,
// a null clears the current one, and after that another function can be registered.
TEST(BaseFlagValidatorTest, ReplacingNeedsClearingFirst) {
  EXPECT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, &PositiveInt32));
  EXPECT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, &PositiveInt32));
  EXPECT_FALSE(RegisterValidateFunction(&FLAGS_test_validated, &AnyInt32));
  // The first validator stays.
  EXPECT_FALSE(SetWithMode("test_validated", "0",
                           absl::flags_internal::SET_FLAGS_VALUE));
  EXPECT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, nullptr));
  EXPECT_FALSE(Info("test_validated").has_validator);
  EXPECT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, &AnyInt32));
  EXPECT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, nullptr));
}

// The string validator is handed the text about to be set: "abc" has 3 characters and passes,
// while "abcd" has 4 and is refused, leaving "abc".
TEST(BaseFlagValidatorTest, StringValidatorSeesTheCandidate) {
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_string, &ShortString));
  absl::FlagSaver saver;
  EXPECT_TRUE(
      SetWithMode("test_string", "abc", absl::flags_internal::SET_FLAGS_VALUE));
  EXPECT_FALSE(SetWithMode("test_string", "abcd",
                           absl::flags_internal::SET_FLAGS_VALUE));
  EXPECT_EQ(FLAGS_test_string, "abc");
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_string, nullptr));
}

// Validators attach by the address of a registered flag's value; any other address is refused.
TEST(BaseFlagValidatorTest, AddressThatIsNoFlagIsRefused) {
  int32_t not_a_flag = 0;
  EXPECT_FALSE(RegisterValidateFunction(&not_a_flag, &PositiveInt32));
}

// Null help reads as an empty string, and value_address points at the FLAGS_ variable. For the
// Abseil flag the type is empty and the address null, but its current value and is_default are
// still filled in.
TEST(BaseFlagInfoTest, RecordsDescribeBaseAndAbseilFlags) {
  CommandLineFlagInfo info = Info("test_written");
  EXPECT_EQ(info.help, "");  // null help
  EXPECT_EQ(info.type, "string");
  EXPECT_EQ(info.value_address, &FLAGS_test_written);
  EXPECT_FALSE(info.has_validator);

  CommandLineFlagInfo abseil = Info("test_abseil_flag");
  EXPECT_EQ(abseil.type, "");
  EXPECT_EQ(abseil.value_address, nullptr);
  EXPECT_FALSE(abseil.has_validator);
  EXPECT_EQ(abseil.current_value, "3");
  EXPECT_TRUE(abseil.is_default);
}

// A direct assignment to the variable is detected as a modification, with no setter involved.
TEST(BaseFlagInfoTest, DirectWriteMarksTheFlagModified) {
  absl::FlagSaver saver;
  FLAGS_test_written = "written";
  CommandLineFlagInfo info = Info("test_written");
  EXPECT_FALSE(info.is_default);
  EXPECT_EQ(info.current_value, "written");
  // Modified for good: writing the default back does not undo it.
  FLAGS_test_written = "";
  // Assigning the default text "" back still reports the flag as modified.
  EXPECT_FALSE(Info("test_written").is_default);
}

// Failed lookups, including the empty name, leave the output record as it was.
// FlagSpecifiedOnCommandLine returns false for an unknown name instead of dying, and FlagInfoOrDie
// returns the record for a known name.
TEST(BaseFlagInfoTest, MissingNamesAreNotFound) {
  CommandLineFlagInfo info;
  info.name = "untouched";
  EXPECT_FALSE(FindFlagInfo("", &info));
  EXPECT_FALSE(FindFlagInfo("no_such_flag_anywhere", &info));
  EXPECT_EQ(info.name, "untouched");
  EXPECT_FALSE(FlagSpecifiedOnCommandLine("test_bool"));
  EXPECT_FALSE(FlagSpecifiedOnCommandLine("no_such_flag_anywhere"));
  EXPECT_EQ(FlagInfoOrDie("test_int32").name, "test_int32");
}

// The flags of the base library itself, as documented for its users. Checked
// entry by entry against that documentation, not against the code: a change
// here is a change of the library's interface.
struct LibraryFlag {
  const char* name;
  const char* type;
  const void* address;  // of the current value; null for an Abseil flag
  const char* default_text;
  const char* env;  // the environment variable that overrides the default
  // Null where the help text is checked separately.
  const char* help;
};

// Entries with a null address are Abseil flags: minloglevel, dump_all_maps_on_failure and chroot.
// Help texts are compared character for character, including their trailing and doubled spaces.
const LibraryFlag kLibraryFlags[] = {
    // The base logger.
    {"logtostderr", "bool", &FLAGS_logtostderr, "true", "CORVANE_LOGTOSTDERR",
     "log messages go to stderr instead of logfiles"},
    {"alsologtostderr", "bool", &FLAGS_alsologtostderr, "false",
     "CORVANE_ALSOLOGTOSTDERR",
     "log messages go to stderr in addition to logfiles"},
    {"stderrthreshold", "int32", &FLAGS_stderrthreshold, "2", nullptr,
     "log messages at or above this level are copied to stderr in addition "
     "to logfiles.  This flag obsoletes --alsologtostderr.  "},
    {"minloglevel", "int32", nullptr, "0", nullptr,
     "Messages logged at a lower level than this don't actually get logged "
     "anywhere"},
    {"log_link", "string", &FLAGS_log_link, "", nullptr,
     "Put additional links to the log files in this directory. Has limited "
     "applicability on non-prod platforms."},
    {"logbuflevel", "int32", &FLAGS_logbuflevel, "0", nullptr,
     "Buffer log messages logged at this level or lower (-1 means don't "
     "buffer; 0 means buffer INFO only; ...). Has limited applicability on "
     "non-prod platforms."},
    {"threaded_logging", "bool", &FLAGS_threaded_logging, "true", nullptr,
     "Move logging into separate thread so that application threads do not "
     "get stuck on slow or busy disks. By default this does not enable "
     "threaded logging for severities above WARNING level. The  flag "
     "-logbuflevel can be used to enable it for those levels as well. Has no "
     "effect unless //thread has been linked into binary. Has limited "
     "applicability on non-prod platforms."},
    {"log_prefix", "bool", &FLAGS_log_prefix, "true", nullptr,
     "Prepend the log prefix to the start of each log line"},
    // Stack dumps.
    {"symbolize_stacktrace", "bool", &FLAGS_symbolize_stacktrace, "true",
     nullptr,
     "Symbolize the stack trace in the tombstone (and any stack trace dumped "
     "with various Dump*StackTrace() functions)"},
    {"skip_address_map", "bool", &FLAGS_skip_address_map, "false", nullptr,
     "Skip the address map in the tombstone"},
    {"dump_all_maps_on_failure", "bool", nullptr, "false", nullptr,
     "Include all mappings (rather than just code files) from/proc/self/maps "
     "in a failure dump"},
    // Start-up.
    {"uid", "string", &FLAGS_uid, "", nullptr,
     "If root, switch to this user id (or empty-string not to switch)"},
    {"gid", "string", &FLAGS_gid, "=uid", nullptr,
     "If root, switch to this group id (matches --uid unless overridden)"},
    {"chroot", "string", nullptr, "", nullptr,
     "If root, chroot to this directory.  If \"env\", use (and erase) env var "
     "$CHROOT instead."},
    {"nice_priority_level", "int32", &FLAGS_nice_priority_level, "0", nullptr,
     "Nice priority level of the program"},
    {"silent_init", "bool", &FLAGS_silent_init, "false", nullptr,
     "No log message on initialization"},
    {"syslog_on_start", "bool", &FLAGS_syslog_on_start, "true", nullptr,
     "syslog() on program start-up.  We collect these logs to identify used "
     "(vs obsolete) binaries"},
    {"data_version", "string", &FLAGS_data_version, "", nullptr,
     "Data version of the server"},
    {"temp_bad_calls_before_init_corvane_returns_action", "int32",
     &FLAGS_temp_bad_calls_before_init_corvane_returns_action, "3", nullptr,
     "behaviour on an illegal call before InitCorvane() returns.  0=ignore; "
     "1=INFO log; 2=ERROR log; 3=FATAL.  This flag may be removed at will, "
     "and the behaviour will be FATAL.  Please do not count on the flag "
     "continuing to exist; instead fix your code not to make illegal calls "
     "before InitCorvane() returns."},
    {"temp_grandfathered_bad_calls_before_init_corvane_returns_action", "int32",
     &FLAGS_temp_grandfathered_bad_calls_before_init_corvane_returns_action,
     "-1", nullptr,
     "behaviour on an illegal, but temporarily permitted calls before "
     "InitCorvane() returns.  -1 is default for the whitelist entry.  "
     "0=ignore; 1=INFO log; 2=ERROR log; 3=FATAL.  This flag may be removed "
     "at will, and the behaviour will be FATAL.  Please do not count on the "
     "flag continuing to exist; instead fix your code not to make illegal "
     "calls before InitCorvane() returns."},
    // Verbose levels (vmodule's help is checked apart, below).
    {"v", "int32", &FLAGS_v, "0", nullptr,
     "Show all VLOG(m) messages for m <= this. Overridable by --vmodule."},
    {"vlog_burst", "uint64", &FLAGS_vlog_burst, "0", nullptr,
     "Vlogging is only on when (ToUnixMillis(absl::Now()) & this_flag) == "
     "this_flag. This property can be used to collect all vlog messages in a "
     "burst and then skip all vlog messages in a burst.  Consequently, we get "
     "an alternation of bursts where one burst collects all vlogs and the "
     "other drops all vlogs. Some common values you might want to set this "
     "to:\n  0x0    [default] always collect\n  0x1    Burst for 1ms; drop "
     "for 1ms (and so on)\n  0xf    Burst for 1ms (when t & 0xf == 0xf); drop "
     "for 15ms\n  0xd    Burst for 2ms; drop for 14ms.\n"},
    {"vmodule", "string", &FLAGS_vmodule, "", nullptr, nullptr},
};

// Maps the table's type text to an Abseil type check. Only bool, int32 and string are handled,
// which are the types the table's Abseil entries use; any other text returns false, so the
// expectation fails.
bool AbseilFlagIsOfType(const absl::CommandLineFlag& flag,
                        const std::string& type) {
  if (type == "bool") return flag.IsOfType<bool>();
  if (type == "int32") return flag.IsOfType<int32_t>();
  if (type == "string") return flag.IsOfType<std::string>();
  return false;
}

TEST(LibraryFlagsTest, NamesTypesDefaultsAndHelpTexts) {
  for (const LibraryFlag& flag : kLibraryFlags) {
    SCOPED_TRACE(flag.name);
    CommandLineFlagInfo info;
    ASSERT_TRUE(FindFlagInfo(flag.name, &info));
    if (flag.address != nullptr) {
      EXPECT_EQ(info.type, flag.type);
      EXPECT_EQ(info.value_address, flag.address);
    } else {
      EXPECT_EQ(info.type, "");  // an Abseil flag
      EXPECT_EQ(info.value_address, nullptr);
      EXPECT_TRUE(
          AbseilFlagIsOfType(*absl::FindCommandLineFlag(flag.name), flag.type));
    }
    // An environment variable, when set, overrides the default, so the default is only compared
    // when it is unset.
    if (flag.env == nullptr || std::getenv(flag.env) == nullptr) {
      EXPECT_EQ(info.default_value, flag.default_text);
    }
    if (flag.help != nullptr) {
      EXPECT_EQ(info.help, flag.help);
    }
    // Only vmodule applies each value as it is set.
    EXPECT_EQ(info.has_validator, std::string(flag.name) == "vmodule");
  }

  // vmodule's help names the file extensions that a pattern leaves out (twice
  // the same list) among fixed text.
  const std::string help = Info("vmodule").help;
  const std::string head =
      "per-module verbose level. Argument is a comma-separated list of "
      "<module name>=<log level>. <module name> is a glob pattern, matched "
      "against the filename base (that is, name ignoring ";
  const std::string middle =
      "). A pattern without slashes matches just the file name portion, "
      "otherwise the whole file path below corvane3 (still without ";
  const std::string tail =
      ") is matched. ? and * in the glob pattern match any single or sequence "
      "of characters respectively including slashes. <log level> overrides "
      "any value given by --v.";
  ASSERT_TRUE(absl::StartsWith(help, head)) << help;
  ASSERT_TRUE(absl::EndsWith(help, tail)) << help;
  // If the help text is head + E + middle + E + tail, then the first substr yields E. The second
  // length, total − |tail| − split − |middle|, is also |E|, so both copies must match.
  const size_t split = help.find(middle);
  ASSERT_NE(split, std::string::npos) << help;
  const std::string extensions = help.substr(head.size(), split - head.size());
  EXPECT_EQ(help.substr(split + middle.size(),
                        help.size() - tail.size() - split - middle.size()),
            extensions);
  EXPECT_THAT(extensions, HasSubstr(".cc"));
  EXPECT_THAT(extensions, HasSubstr("-inl"));
}

TEST(BaseFlagRegistrationTest, QualifiedAndUnknownTypeNames) {
  // Static so that a repeated run of the test does not register the name a second time, which ends
  // the process. The registry also keeps these addresses after the test returns.
  static std::string qualified = "q", qualified_default = "q";
  static RegisterBaseFlag register_qualified("test_qualified_string",
                                             "std::string", "", "x.cc",
                                             &qualified, &qualified_default);
  // The qualified name "std::string" is reported as "string".
  EXPECT_EQ(Info("test_qualified_string").type, "string");

  static float placeholder = 0, placeholder_default = 0;
  testing::internal::CaptureStderr();
  // An unknown type name prints an error to stderr but still registers the flag with Abseil.
  static RegisterBaseFlag register_unknown("test_float_flag", "float", "",
                                           "x.cc", &placeholder,
                                           &placeholder_default);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unknown flag type 'float'"));
  EXPECT_NE(absl::FindCommandLineFlag("test_float_flag"), nullptr);
}

TEST(BaseFlagRegistrationTest, RetiredNameIsNotFound) {
  // A retired name is not found by FindFlagInfo.
  RetireBaseFlag<int64_t>("test_retired_flag");
  CommandLineFlagInfo info;
  EXPECT_FALSE(FindFlagInfo("test_retired_flag", &info));
}

using BaseFlagDeathTest = ::testing::Test;

TEST_F(BaseFlagDeathTest, DuplicateNameEndsTheProcess) {
  // The threadsafe style re-runs the test binary for the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static bool twin = false, twin_default = false;
  // "test_bool" is already defined at the top of this file, so a second registration exits with
  // code 1 and names the flag on stderr.
  EXPECT_EXIT(RegisterBaseFlag("test_bool", "bool", "again", "other_file.cc",
                               &twin, &twin_default),
              ::testing::ExitedWithCode(1), "test_bool");
}

TEST_F(BaseFlagDeathTest, FlagInfoOrDieEndsTheProcessForAnUnknownName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Unlike FindFlagInfo, an unknown name here ends the process with a message naming the flag.
  EXPECT_DEATH(FlagInfoOrDie("no_such_flag_anywhere"),
               "Flag 'no_such_flag_anywhere' does not exist");
}

}  // namespace
}  // namespace quarn::base
