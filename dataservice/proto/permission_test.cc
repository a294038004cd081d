/*
 * Checks the permission schema through its generated classes: the file's package, syntax, imports
 * and top-level types, the members and validity of its two enumerations, exact wire bytes for set
 * and unset fields, which required fields decide initialization, and how enum numbers outside
 * their enumeration are kept. Messages are either built with generated setters or parsed from hex
 * through FromHex. Bytes are compared through ToHex, so a mismatch prints as readable hex. The
 * tests share no state beyond the generated default instances and the schema test helpers.
 */
#include <cstdint>
#include <memory>
#include <string>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/permission.pb.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Message;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

TEST(Permission, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("dataservice/proto/permission.proto");
  // ASSERT rather than EXPECT ends the test here, so the checks below never dereference a null
  // descriptor.
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/dataservice_request_descriptor.proto",
       "dataservice/proto/delta_type.proto", "dataservice/proto/status.proto",
       "apps/lumo/lumo.proto"});
  // The first list holds the twelve top-level messages and the second the single top-level
  // enumeration; Permission's nested Type enumeration is checked separately below.
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"ListPermissionsRequest", "ListPermissionsWithOptions",
       "ListPermissionsResponse", "ListPermissionsResponseInternal",
       "ListPermissionsDeltaResponse", "DeletePermissionRequest",
       "InsertPermissionRequest", "MutatePermissionResponse",
       "PermissionSummary", "Permission", "PermissionList", "DeltaPermission"},
      {"Role"});
  EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  quarn::testing::ExpectEnumValues(Role_descriptor(), {{"OWNER", 1},
                                                       {"READER", 2},
                                                       {"WRITER", 3},
                                                       {"COMMENTER", 4},
                                                       {"ORGANIZER", 5},
                                                       {"PUBLISHED_READER", 6},
                                                       {"FILE_ORGANIZER", 7}});
  quarn::testing::ExpectEnumValues(Permission_Type_descriptor(),
                                   {{"USER", 1},
                                    {"GROUP", 2},
                                    {"BRAXEL_DOMAIN", 3},
                                    {"ANYONE", 4},
                                    {"AUDIENCE", 5}});
  // The range runs past both ends of each enumeration: -2 to 0 and 8 to 9 must be rejected for
  // Role, and 6 to 9 as well for Permission's Type, whose members run 1 to 5.
  for (int n = -2; n <= 9; ++n) {
    EXPECT_EQ(Role_IsValid(n), n >= 1 && n <= 7) << n;
    EXPECT_EQ(Permission_Type_IsValid(n), n >= 1 && n <= 5) << n;
  }
  // INT32_MIN covers the far negative extreme that the loop does not reach.
  EXPECT_FALSE(Role_IsValid(INT32_MIN));
}

// The record that the item, category and query schemas embed.
TEST(Permission, RecordEncodesEveryField) {
  Permission permission;
  permission.set_type(Permission::GROUP);
  permission.set_id("g1");
  permission.set_name("N");
  permission.set_unlisted(true);
  permission.set_photo_url("p");
  permission.set_role(Role::FILE_ORGANIZER);
  permission.set_is_me(false);
  permission.set_email("e");
  permission.set_domain("d");
  permission.set_deleted(true);
  permission.set_focus_user_id("f");
  permission.set_audience_id("a");
  permission.set_customer_id("c");
  // One group per field, in field-number order; each tag byte is the field number shifted left
  // three bits plus the wire type. 0802 is field 1 as a varint holding 2, GROUP; 12026731 is field
  // 2, length-delimited, the two bytes of "g1"; 3007 is field 6, role 7, FILE_ORGANIZER; 3800 is
  // field 7, is_me, written as 0 because it was set explicitly.
  const std::string kHex =
      "0802 12026731 1a014e 2001 2a0170 3007 3800 420165 4a0164 5001 5a0166 "
      "620161 6a0163";
  // kHex contains spaces, so it goes through FromHex and back through ToHex to match the
  // space-free hex of the serialized bytes.
  EXPECT_EQ(ToHex(permission.SerializeAsString()), ToHex(FromHex(kHex)));
  Permission parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.type(), Permission::GROUP);
  EXPECT_EQ(parsed.role(), FILE_ORGANIZER);
  // A false value that arrived on the wire still counts as present.
  EXPECT_TRUE(parsed.has_is_me());
  EXPECT_EQ(parsed.customer_id(), "c");
}

// None of the four enums has a 0: unset fields read the first declared value
// and are not written.
TEST(Permission, UnsetEnumFieldsReadTheFirstValue) {
  Permission permission;
  permission.set_type(Permission::ANYONE);
  permission.set_role(READER);
  // Clear drops both values together with their presence bits.
  permission.Clear();
  EXPECT_FALSE(permission.has_type());
  EXPECT_EQ(permission.type(), Permission::USER);
  EXPECT_EQ(permission.role(), OWNER);
  // With no field present, nothing at all is written.
  EXPECT_EQ(permission.SerializeAsString(), "");

  InsertPermissionRequest insert;
  EXPECT_EQ(insert.type(), Permission::USER);
  EXPECT_EQ(insert.role(), OWNER);
  EXPECT_FALSE(insert.skip_notification_email());
  EXPECT_FALSE(insert.is_listed());
  // INSERT and SUCCESS belong to imported enumerations; the same fallback applies to fields whose
  // enumerations this file does not declare.
  EXPECT_EQ(DeltaPermission().type(), INSERT);
  EXPECT_EQ(ListPermissionsResponse().status(), SUCCESS);
  EXPECT_EQ(ListPermissionsDeltaResponse().status(), SUCCESS);
  EXPECT_EQ(MutatePermissionResponse().status(), SUCCESS);
}

// The declared default false is not written while unset, but is once set.
TEST(Permission, ExplicitFalseFlagsAreWritten) {
  InsertPermissionRequest insert;
  insert.set_item_id("i");
  insert.set_role(WRITER);
  insert.set_type(Permission::USER);
  // Only the three set fields appear: item_id as field 1 holding "i", role as field 2 with WRITER
  // = 3, and type as field 3 with USER = 1; neither flag is written.
  EXPECT_EQ(ToHex(insert.SerializeAsString()), "0a016910031801");
  insert.set_skip_notification_email(false);
  insert.set_is_listed(false);
  // Once set to false, skip_notification_email goes out as field 6 and is_listed as field 8, each
  // a single zero byte after its tag.
  EXPECT_EQ(ToHex(insert.SerializeAsString()),
            ToHex(FromHex("0a0169 1003 1801 3000 4000")));
}

// Each case parses the same bytes twice: strictly, which fails when a required field is missing,
// and partially, which succeeds regardless so that IsInitialized can be checked on its own.
TEST(Permission, RequiredFieldsDecideInitialization) {
  struct Case {
    const Message* prototype;
    const char* input;
    bool initialized;
  };
  // 0a00 is field 1 with an empty payload and 0801 is field 1 as varint 1. ListPermissionsResponse
  // needs its status in field 1, so 1200 alone fails and 0801 1200 passes; DeletePermissionRequest
  // needs fields 1 and 2, InsertPermissionRequest fields 1, 2 and 3.
  const Case kCases[] = {
      {&ListPermissionsRequest::default_instance(), "", false},
      {&ListPermissionsRequest::default_instance(), "0a00", true},
      // A request descriptor never makes its holder uninitialized.
      {&ListPermissionsRequest::default_instance(), "0a00 1203 08ff01", true},
      {&ListPermissionsResponse::default_instance(), "1200", false},
      {&ListPermissionsResponse::default_instance(), "0801 1200", true},
      {&MutatePermissionResponse::default_instance(), "1200 1a01 65", false},
      {&MutatePermissionResponse::default_instance(), "0801", true},
      {&DeletePermissionRequest::default_instance(), "0a0169", false},
      {&DeletePermissionRequest::default_instance(), "1201 70", false},
      {&DeletePermissionRequest::default_instance(), "0a0169 120170", true},
      {&InsertPermissionRequest::default_instance(), "0a0169 1002", false},
      {&InsertPermissionRequest::default_instance(), "0a0169 1802", false},
      {&InsertPermissionRequest::default_instance(), "1002 1802", false},
      {&InsertPermissionRequest::default_instance(), "0a0169 1002 1802", true},
      {&DeltaPermission::default_instance(), "1200", false},
      {&DeltaPermission::default_instance(), "0804 1200", true},
      // Through nesting.
      {&ListPermissionsWithOptions::default_instance(), "", true},
      {&ListPermissionsWithOptions::default_instance(), "1a00", false},
      {&ListPermissionsWithOptions::default_instance(), "1a02 0a00", true},
      {&ListPermissionsResponseInternal::default_instance(), "", true},
      {&ListPermissionsResponseInternal::default_instance(), "0a00", false},
      {&ListPermissionsResponseInternal::default_instance(), "0a02 0801", true},
      // One delta entry without its type spoils the whole response.
      {&ListPermissionsDeltaResponse::default_instance(), "0801 1202 0802 1200",
       false},
      {&ListPermissionsDeltaResponse::default_instance(),
       "0801 1202 0802 1202 0803", true},
  };
  // The checked parse logs what is missing; keep that out of the test output.
  quarn::testing::ProtobufLogCapture log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prototype->GetDescriptor()->name() + " " + c.input);
    // New returns an empty message of the prototype's concrete type, owned here by the unique_ptr.
    std::unique_ptr<Message> message(c.prototype->New());
    EXPECT_EQ(message->ParseFromString(FromHex(c.input)), c.initialized);
    ASSERT_TRUE(message->ParsePartialFromString(FromHex(c.input)));
    EXPECT_EQ(message->IsInitialized(), c.initialized);
  }
}

// A number outside its enumeration leaves the field unset (so a required one
// is missing) and is written back under its own field number.
TEST(Permission, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // 3008 is role 8, one past FILE_ORGANIZER; in 3000 1200 the role 0 is written after field 2,
  // because unknown fields go out behind the known ones; the ten-byte role is -1; 08de01 is status
  // 222.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&Permission::default_instance(), "3008", "role", 1, "3008"},
      {&Permission::default_instance(), "3000 1200", "role", 1, "1200 3000"},
      {&Permission::default_instance(), "0806", "type", 1, "0806"},
      {&InsertPermissionRequest::default_instance(),
       "0a0169 10ffffffffffffffffff01 1801", "role", 1,
       "0a0169 1801 10ffffffffffffffffff01"},
      {&InsertPermissionRequest::default_instance(), "0a0169 1002 1800", "type",
       1, "0a0169 1002 1800"},
      {&ListPermissionsResponse::default_instance(), "08de01", "status", 1,
       "08de01"},
      {&MutatePermissionResponse::default_instance(), "0800", "status", 1,
       "0800"},
      {&ListPermissionsDeltaResponse::default_instance(), "08ffffffff0f",
       "status", 1, "08ffffffff0f"},
      {&DeltaPermission::default_instance(), "0800", "type", 1, "0800"},
      {&DeltaPermission::default_instance(), "0805 1800", "type", 1,
       "1800 0805"},
  };
  for (const auto& c : kCases) {
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  }
}

// Repeated sub-messages keep their insertion order both when written and when parsed.
TEST(Permission, SummaryAndListKeepOrder) {
  PermissionSummary summary;
  summary.set_entry_count(3);
  summary.add_visibility()->set_type(Permission::ANYONE);
  summary.add_top_permission()->set_id("a");
  summary.add_top_permission()->set_id("b");
  summary.set_member_count(-1);
  summary.set_user_entry_count(2);
  summary.set_group_entry_count(0);
  // 0803 is entry_count 3; 1202 0804 is one visibility entry whose type is ANYONE = 4; the two
  // 1a03 groups are top_permission entries with ids "a" then "b"; member_count -1 takes ten bytes
  // as a sign-extended varint; 2802 is user_entry_count 2; 3000 is group_entry_count 0, written
  // because it was set.
  const std::string kHex =
      "0803 1202 0804 1a03 120161 1a03 120162 20ffffffffffffffffff01 2802 "
      "3000";
  EXPECT_EQ(ToHex(summary.SerializeAsString()), ToHex(FromHex(kHex)));
  PermissionSummary parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  ASSERT_EQ(parsed.top_permission_size(), 2);
  EXPECT_EQ(parsed.top_permission(1).id(), "b");
  EXPECT_EQ(parsed.member_count(), -1);

  PermissionList list;
  // The middle 0a00 is an empty Permission that still becomes an element, so "y" lands at index 2
  // rather than 1.
  ASSERT_TRUE(list.ParseFromString(FromHex("0a03 120178 0a00 0a03 120179")));
  ASSERT_EQ(list.permission_size(), 3);
  EXPECT_EQ(list.permission(0).id(), "x");
  EXPECT_EQ(list.permission(2).id(), "y");
}

}  // namespace
}  // namespace ds
}  // namespace zelto
