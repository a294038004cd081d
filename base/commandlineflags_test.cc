#include "base/commandlineflags.h"

#include <cstdint>
#include <string>

#include "absl/flags/commandlineflag.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/commandlineflag.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

QUARN_DEFINE_bool(test_bool, false, "a bool");
QUARN_DEFINE_int32(test_int32, 7, "an int32");
QUARN_DEFINE_int64(test_int64, -5, "an int64");
QUARN_DEFINE_uint64(test_uint64, 9, "a uint64");
QUARN_DEFINE_double(test_double, 1.5, "a double");
QUARN_DEFINE_string(test_string, "dflt", "a string");
QUARN_DEFINE_int32(test_validated, 1, "only positive values");
QUARN_DEFINE_string(test_written, "", nullptr);

ABSL_FLAG(int, test_abseil_flag, 3, "an Abseil flag");

namespace quarn::base {
namespace {

using absl::flags_internal::FlagSettingMode;
using absl::flags_internal::PrivateHandleAccessor;
using ::testing::HasSubstr;

// Sets `name` from `text` the way Abseil's own setters do.
bool SetWithMode(absl::string_view name, absl::string_view text,
                 FlagSettingMode mode, std::string* error = nullptr) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr) return false;
  std::string local_error;
  return PrivateHandleAccessor::ParseFrom(
      *flag, text, mode, absl::flags_internal::kProgrammaticChange,
      error != nullptr ? *error : local_error);
}

CommandLineFlagInfo Info(absl::string_view name) {
  CommandLineFlagInfo info;
  EXPECT_TRUE(FindFlagInfo(name, &info)) << name;
  return info;
}

struct TypeCase {
  const char* name;
  const char* type;
  const char* default_text;
  const char* input;    // a text to set, in some accepted spelling
  const char* printed;  // how the set value prints
  const char* bad;      // a text the type refuses
};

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
    absl::FlagSaver saver;
    CommandLineFlagInfo before = Info(c.name);
    EXPECT_EQ(before.type, c.type);
    EXPECT_EQ(before.default_value, c.default_text);
    EXPECT_EQ(before.current_value, c.default_text);
    EXPECT_TRUE(before.is_default);

    ASSERT_TRUE(
        SetWithMode(c.name, c.input, absl::flags_internal::SET_FLAGS_VALUE));
    CommandLineFlagInfo after = Info(c.name);
    EXPECT_EQ(after.current_value, c.printed);
    EXPECT_EQ(after.default_value, c.default_text);
    EXPECT_FALSE(after.is_default);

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
  EXPECT_TRUE(Info("test_int32").is_default);
}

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
  ASSERT_TRUE(SetWithMode("test_string", "other",
                          absl::flags_internal::SET_FLAGS_DEFAULT));
  EXPECT_EQ(FLAGS_test_string, "mine");
  EXPECT_EQ(Info("test_string").default_value, "other");
}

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

TEST(BaseFlagTest, AbseilSeesBaseFlags) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag("test_double");
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->IsOfType<double>());
  EXPECT_EQ(flag->TryGet<double>(), 1.5);
  EXPECT_EQ(flag->Help(), "a double");
  EXPECT_THAT(flag->Filename(), HasSubstr("commandlineflags_test.cc"));
  absl::FlagSaver saver;
  std::string error;
  EXPECT_TRUE(flag->ParseFrom("2.25", &error));
  EXPECT_EQ(FLAGS_test_double, 2.25);
}

bool PositiveInt32(const char*, int32_t value) { return value > 0; }
bool AnyInt32(const char*, int32_t) { return true; }
bool ShortString(const char*, const std::string& value) {
  return value.size() < 4;
}

TEST(BaseFlagValidatorTest, RefusedValueLeavesTheFlagUnchanged) {
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, &PositiveInt32));
  absl::FlagSaver saver;
  EXPECT_TRUE(Info("test_validated").has_validator);
  std::string error;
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
  ASSERT_TRUE(RegisterValidateFunction(&FLAGS_test_validated, nullptr));
}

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

TEST(BaseFlagValidatorTest, AddressThatIsNoFlagIsRefused) {
  int32_t not_a_flag = 0;
  EXPECT_FALSE(RegisterValidateFunction(&not_a_flag, &PositiveInt32));
}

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

TEST(BaseFlagInfoTest, DirectWriteMarksTheFlagModified) {
  absl::FlagSaver saver;
  FLAGS_test_written = "written";
  CommandLineFlagInfo info = Info("test_written");
  EXPECT_FALSE(info.is_default);
  EXPECT_EQ(info.current_value, "written");
  // Modified for good: writing the default back does not undo it.
  FLAGS_test_written = "";
  EXPECT_FALSE(Info("test_written").is_default);
}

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

TEST(BaseFlagRegistrationTest, QualifiedAndUnknownTypeNames) {
  static std::string qualified = "q", qualified_default = "q";
  static RegisterBaseFlag register_qualified("test_qualified_string",
                                             "std::string", "", "x.cc",
                                             &qualified, &qualified_default);
  EXPECT_EQ(Info("test_qualified_string").type, "string");

  static float placeholder = 0, placeholder_default = 0;
  testing::internal::CaptureStderr();
  static RegisterBaseFlag register_unknown("test_float_flag", "float", "",
                                           "x.cc", &placeholder,
                                           &placeholder_default);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unknown flag type 'float'"));
  EXPECT_NE(absl::FindCommandLineFlag("test_float_flag"), nullptr);
}

TEST(BaseFlagRegistrationTest, RetiredNameIsNotFound) {
  RetireBaseFlag<int64_t>("test_retired_flag");
  CommandLineFlagInfo info;
  EXPECT_FALSE(FindFlagInfo("test_retired_flag", &info));
}

using BaseFlagDeathTest = ::testing::Test;

TEST_F(BaseFlagDeathTest, DuplicateNameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static bool twin = false, twin_default = false;
  EXPECT_EXIT(RegisterBaseFlag("test_bool", "bool", "again", "other_file.cc",
                               &twin, &twin_default),
              ::testing::ExitedWithCode(1), "test_bool");
}

TEST_F(BaseFlagDeathTest, FlagInfoOrDieEndsTheProcessForAnUnknownName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(FlagInfoOrDie("no_such_flag_anywhere"),
               "Flag 'no_such_flag_anywhere' does not exist");
}

}  // namespace
}  // namespace quarn::base
