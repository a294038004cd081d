// Descriptor and wire checks of the retention annotation schema.

#include <climits>
#include <set>
#include <string>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "storage/vorsk/annotations/proto/retention_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace vorsk {
namespace {

using ::quarn::testing::FromHex;
using ::quarn::testing::ToHex;

// Path under which the schema file is registered in the generated descriptor pool.
constexpr char kFile[] =
    "storage/vorsk/annotations/proto/retention_annotations.proto";

// The file is proto2 in package vorsk, has no imports and defines exactly the RetentionSpec
// message and the RetentionTag enum.
TEST(VorskRetentionAnnotationsSchema, FileHeaderAndTypes) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(file, "vorsk", "proto2", {});
  quarn::testing::ExpectTopLevelTypes(file, {"RetentionSpec"},
                                      {"RetentionTag"});
  EXPECT_EQ(file->extension_count(), 0);
  // An empty serialised FileOptions means no file-level option at all, including custom
  // extensions.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "no file option is set";
}

TEST(VorskRetentionAnnotationsSchema, RetentionTagValues) {
  // Values are listed in declaration order, and the numbers leave gaps such as 21 after 20 and 58
  // before 60.
  quarn::testing::ExpectEnumValues(RetentionTag_descriptor(),
                                   {{"RT_DEFAULT", 0},
                                    {"RT_OBSOLETE", 1},
                                    {"RT_WEEK", 10},
                                    {"RT_MONTH", 20},
                                    {"RT_5_WEEKS", 21},
                                    {"RT_QUARTER", 30},
                                    {"RT_HALF_A_YEAR", 40},
                                    {"RT_YEAR", 50},
                                    {"RT_16_MONTHS", 58},
                                    {"RT_YEAR_AND_A_HALF", 60},
                                    {"RT_2_YEARS", 70},
                                    {"RT_3_YEARS", 80},
                                    {"RT_ARCHIVAL", 1000}});
}

// The fifth column is the declared default, which the presence tests below rely on: RT_DEFAULT for
// desired_retention and "*" for context.
TEST(VorskRetentionAnnotationsSchema, RetentionSpecFields) {
  quarn::testing::ExpectFields(
      RetentionSpec::descriptor(),
      {{1, "desired_retention", "optional", "vorsk.RetentionTag", "RT_DEFAULT"},
       {2, "context", "optional", "string", "*"}});
  // An empty serialised FieldOptions for each field means no option such as a custom annotation is
  // attached.
  for (int i = 0; i < RetentionSpec::descriptor()->field_count(); ++i) {
    EXPECT_EQ(RetentionSpec::descriptor()->field(i)->options().ByteSizeLong(),
              0u);
  }
}

// The sweep from -2 to 1002 covers every declared number together with both neighbours of each,
// and the int limits cover the far ends.
TEST(VorskRetentionAnnotationsSchema, ExactlyThirteenNumbersAreValid) {
  const std::set<int> valid = {0,  1,  10, 20, 21, 30,  40,
                               50, 58, 60, 70, 80, 1000};
  for (int n = -2; n <= 1002; ++n) {
    EXPECT_EQ(RetentionTag_IsValid(n), valid.count(n) == 1) << n;
  }
  EXPECT_FALSE(RetentionTag_IsValid(INT_MIN));
  EXPECT_FALSE(RetentionTag_IsValid(INT_MAX));
  // MIN and MAX follow the lowest and highest numbers, not the first and last declared.
  EXPECT_EQ(RetentionTag_MIN, RT_DEFAULT);
  EXPECT_EQ(RetentionTag_MAX, RT_ARCHIVAL);
}

TEST(VorskRetentionAnnotationsMessage,
     UnsetFieldsReadTheirDefaultsAndAreNotWritten) {
  RetentionSpec retention;
  EXPECT_FALSE(retention.has_desired_retention());
  EXPECT_EQ(retention.desired_retention(), RT_DEFAULT);
  EXPECT_FALSE(retention.has_context());
  EXPECT_EQ(retention.context(), "*");
  EXPECT_EQ(retention.SerializeAsString(), "");

  // Presence, not the value, decides what is written.
  retention.set_desired_retention(RT_DEFAULT);
  // Both values equal their defaults, yet both are written: "0800" is field 1 with value 0, and
  // "12012a" is field 2 holding the one-byte string "*".
  retention.set_context("*");
  EXPECT_EQ(ToHex(retention.SerializeAsString()),
            "0800"
            "12012a");

  retention.set_desired_retention(RT_ARCHIVAL);
  retention.set_context("logs");
  // Clearing a string field with a non-star default brings back "*", not an empty string.
  retention.clear_context();
  EXPECT_EQ(retention.context(), "*");
  retention.set_context("logs");
  // Clear resets both presence bits, so the message serialises to nothing again.
  retention.Clear();
  EXPECT_FALSE(retention.has_desired_retention());
  EXPECT_EQ(retention.desired_retention(), RT_DEFAULT);
  EXPECT_FALSE(retention.has_context());
  EXPECT_EQ(retention.context(), "*");
  EXPECT_EQ(retention.SerializeAsString(), "");
}

// Numbers outside the enum and fields this version does not know survive a
// parse and are written back after the known fields.
struct WireCase {
  // Test name suffix for the case; the instantiation below returns it as the parameter name, so it
  // must be a valid gtest name.
  const char* name;
  // Wire bytes to parse; spaces only group the fields.
  const char* input_hex;
  // Expected has_desired_retention after parsing; false when the number is not a RetentionTag
  // value.
  bool has_retention;
  RetentionTag retention;
  const char* context;
  // How many entries the parsed message holds in its unknown field set.
  int unknown_count;
  // Expected bytes after re-serialising, with the known fields first.
  const char* output_hex;
};

class VorskRetentionAnnotationsWire
    : public ::testing::TestWithParam<WireCase> {};

TEST_P(VorskRetentionAnnotationsWire, ParsesAndWritesBack) {
  const WireCase& c = GetParam();
  RetentionSpec retention;
  // In proto2 an undeclared enum number does not fail the parse; it moves to the unknown fields.
  ASSERT_TRUE(retention.ParseFromString(FromHex(c.input_hex)));
  EXPECT_EQ(retention.has_desired_retention(), c.has_retention);
  EXPECT_EQ(retention.desired_retention(), c.retention);
  EXPECT_EQ(retention.context(), c.context);
  // field_count counts unknown entries, so a single undeclared enum number yields 1.
  EXPECT_EQ(retention.unknown_fields().field_count(), c.unknown_count);
  EXPECT_EQ(ToHex(retention.SerializeAsString()), c.output_hex);
}

// Worked numbers: "08e807" is 0x68 + 7 * 128 = 1000. "08e907" is 1001, and "0816" is 22, which
// falls between 21 and 30. "a006" is the tag 800 = 100 << 3, and "3a" is field 7 with
// length-delimited type.
INSTANTIATE_TEST_SUITE_P(
    Cases, VorskRetentionAnnotationsWire,
    ::testing::Values(
        WireCase{"Known", "0832 1204 7573 6572", true, RT_YEAR, "user", 0,
                 "0832120475736572"},
        // 1000 is the highest valid number; 1001 is not.
        WireCase{"Archival", "08e807", true, RT_ARCHIVAL, "*", 0, "08e807"},
        WireCase{"InvalidNumber", "08e907 1201 61", false, RT_DEFAULT, "a", 1,
                 "120161"
                 "08e907"},
        WireCase{"InvalidBetweenValidOnes", "0816", false, RT_DEFAULT, "*", 1,
                 "0816"},
        WireCase{"NegativeNumber", "08ffffffffffffffffff01", false, RT_DEFAULT,
                 "*", 1, "08ffffffffffffffffff01"},
        // Field 100 (varint) and field 7 (bytes) are not declared.
        WireCase{"UndeclaredFields", "a00605 0814 3a027879", true, RT_MONTH,
                 "*", 2,
                 "0814"
                 "a00605"
                 "3a027879"}),
    [](const ::testing::TestParamInfo<WireCase>& info) {
      // Uses each case's name as the test suffix, so names must stay unique.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace vorsk
