/*
 * Checks the generated trace-event messages against their declared schema and against the protobuf
 * wire format. The first test reads the descriptor of trace_event.proto and compares its package,
 * syntax, message names, field numbers, labels, types and enum values with fixed lists. The other
 * tests build messages with the generated setters and serialize them. They compare the bytes,
 * written as hex, with expected strings and then parse those bytes back. They also cover
 * required-field checks through nested and repeated messages, the value an unset enum reads as,
 * and how undeclared enum numbers survive a parse and a reserialize.
 */
#include <functional>
#include <string>

#include "client/proto/trace_event.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace {

using testing::FromHex;
using testing::ToHex;

TEST(ClientTraceEvent, FileMatchesItsDeclaration) {
  const auto* file = testing::FindSchemaFile("client/proto/trace_event.proto");
  ASSERT_NE(file, nullptr);
  testing::ExpectFileHeader(file, "quarn", "proto2", {});
  testing::ExpectTopLevelTypes(
      file,
      {"TraceLocation", "TraceEventArgument", "TraceEvent", "TraceEventList",
       "WrenlyTraceContext"},
      {});
  // Each entry gives the field number, name, label and type, plus a declared default where there
  // is one.
  testing::ExpectFields(TraceLocation::descriptor(),
                        {{2, "identifier", "required", "string"},
                         {1, "file", "required", "string"},
                         {3, "line", "required", "int32"}});
  testing::ExpectFields(
      TraceEventArgument::descriptor(),
      {{1, "key", "required", "string"}, {2, "value", "required", "string"}});
  testing::ExpectFields(TraceEvent::descriptor(),
                        {
                            {1, "type", "optional", "quarn.TraceEvent.Type"},
                            {2, "id", "optional", "uint64"},
                            {3, "parent_id", "optional", "uint64"},
                            {4, "thread_id", "optional", "uint64"},
                            {5, "wall_timestamp_usec", "optional", "uint64"},
                            {6, "cpu_timestamp_usec", "optional", "uint64"},
                            {7, "location", "optional", "quarn.TraceLocation"},
                            {8, "name", "optional", "string"},
                            {9, "arg", "repeated", "quarn.TraceEventArgument"},
                        });
  // Type is nested inside TraceEvent, so it is not in the top-level enum list above; this count
  // pins it as the only nested enum.
  ASSERT_EQ(TraceEvent::descriptor()->enum_type_count(), 1);
  testing::ExpectEnumValues(TraceEvent_Type_descriptor(),
                            {{"THREAD_NAME", 1}, {"BEGIN", 2}, {"END", 3}});
  testing::ExpectFields(TraceEventList::descriptor(),
                        {{1, "event", "repeated", "quarn.TraceEvent"}});
  // Only parent_span_id declares an explicit default, which is why it alone carries a fifth
  // element.
  testing::ExpectFields(
      WrenlyTraceContext::descriptor(),
      {
          {1, "trace_id", "optional", "fixed64"},
          {2, "span_id", "optional", "fixed64"},
          {4, "parent_span_id", "optional", "fixed64", "0"},
          {3, "trace_mask", "optional", "fixed32"},
          {5, "inverse_sampling_probability", "optional", "double"},
      });
}

// The loop runs from -1 to 5, so it covers 0 and 4 on either side of the declared values as well
// as one negative number.
TEST(ClientTraceEvent, TypeAcceptsOneToThree) {
  for (int n = -1; n <= 5; ++n) {
    EXPECT_EQ(TraceEvent_Type_IsValid(n), n >= 1 && n <= 3) << n;
  }
}

// Sets all three required fields, so the cases below can clear exactly one of them to make a
// location incomplete.
TraceLocation FullLocation() {
  TraceLocation location;
  location.set_identifier("Run");
  location.set_file("a.cc");
  location.set_line(42);
  return location;
}

// IsInitialized looks only at required fields inside submessages that are present. An event with
// no location, or an empty list, therefore still counts as initialized.
TEST(ClientTraceEvent, InitializedOnlyWithEveryRequiredField) {
  struct Case {
    const char* name;
    std::function<void(TraceEventList&)> build;
    bool initialized;
  };
  const Case kCases[] = {
      {"empty list", [](TraceEventList&) {}, true},
      {"event without location or args",
       [](TraceEventList& l) { l.add_event()->set_id(1); }, true},
      {"complete location",
       [](TraceEventList& l) {
         *l.add_event()->mutable_location() = FullLocation();
       },
       true},
      {"location without identifier",
       [](TraceEventList& l) {
         l.add_event()->mutable_location()->CopyFrom(FullLocation());
         l.mutable_event(0)->mutable_location()->clear_identifier();
       },
       false},
      {"location without file",
       [](TraceEventList& l) {
         l.add_event()->mutable_location()->CopyFrom(FullLocation());
         l.mutable_event(0)->mutable_location()->clear_file();
       },
       false},
      {"location without line",
       [](TraceEventList& l) {
         l.add_event()->mutable_location()->CopyFrom(FullLocation());
         l.mutable_event(0)->mutable_location()->clear_line();
       },
       false},
      {"complete arg",
       [](TraceEventList& l) {
         auto* arg = l.add_event()->add_arg();
         arg->set_key("k");
         arg->set_value("v");
       },
       true},
      {"arg without value",
       [](TraceEventList& l) { l.add_event()->add_arg()->set_key("k"); },
       false},
      {"second arg without key",
       [](TraceEventList& l) {
         auto* event = l.add_event();
         auto* arg = event->add_arg();
         arg->set_key("k");
         arg->set_value("v");
         event->add_arg()->set_value("v");
       },
       false},
      {"second event incomplete",
       [](TraceEventList& l) {
         // The first event is empty and valid. The second has a location with only file set, so
         // identifier and line are missing, and one bad element in the repeated field fails the
         // whole list.
         l.add_event();
         l.add_event()->mutable_location()->set_file("a.cc");
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TraceEventList list;
    c.build(list);
    EXPECT_EQ(list.IsInitialized(), c.initialized);
    // Cross-checks the list result against each event on its own. A list holds nothing but events,
    // so the two must agree.
    bool every_event = true;
    for (const TraceEvent& event : list.event()) {
      every_event = every_event && event.IsInitialized();
    }
    EXPECT_EQ(every_event, c.initialized);
    // The checked parse refuses the same bytes that leave a field unset.
    TraceEventList parsed;
    // The partial serializer writes bytes even when required fields are missing, so every case
    // yields input for both parse paths.
    const std::string bytes = list.SerializePartialAsString();
    EXPECT_EQ(parsed.ParseFromString(bytes), c.initialized);
    // A partial parse accepts the same bytes either way, and reserializing gives them back
    // unchanged. Only the required-field check separates the two parse calls.
    EXPECT_TRUE(parsed.ParsePartialFromString(bytes));
    EXPECT_EQ(parsed.SerializePartialAsString(), bytes);
  }
}

TEST(ClientTraceEvent, TypeReadsThreadNameWhileUnset) {
  TraceEvent event;
  EXPECT_FALSE(event.has_type());
  // In proto2 an unset enum without a declared default reads as its first value, THREAD_NAME (1),
  // not 0. Zero is not a member of Type.
  EXPECT_EQ(event.type(), TraceEvent::THREAD_NAME);
  event.set_type(TraceEvent::END);
  // Clear drops the presence bit along with the value, so the getter falls back to the first value
  // again.
  event.Clear();
  EXPECT_FALSE(event.has_type());
  EXPECT_EQ(event.type(), TraceEvent::THREAD_NAME);
}

TEST(ClientTraceEvent, UndeclaredTypeNumbersAreKeptAsUnknown) {
  // Each input is field 1 as a varint: the value 0, the value 4, and -1 as a ten-byte varint. None
  // of these is a member of Type.
  for (const char* hex : {"0800", "0804", "08ffffffffffffffffff01"}) {
    SCOPED_TRACE(hex);
    TraceEvent event;
    ASSERT_TRUE(event.ParseFromString(FromHex(hex)));
    EXPECT_FALSE(event.has_type());
    EXPECT_EQ(event.type(), TraceEvent::THREAD_NAME);
    // The number is not stored in the field; it goes whole into the unknown fields, which is why
    // has_type stays false.
    EXPECT_EQ(event.unknown_fields().field_count(), 1);
    // Unknown fields are written back byte for byte, so the output equals the input.
    EXPECT_EQ(ToHex(event.SerializeAsString()), hex);
  }
}

// A BEGIN event as the tracing fills it. Fields go out in number order, so the
// location's `file` (1) comes before its `identifier` (2).
TEST(ClientTraceEvent, BeginEventBytes) {
  TraceEvent event;
  event.set_type(TraceEvent::BEGIN);
  event.set_id(7);
  event.set_thread_id(300);
  // Worked varints: 300 is 0xac 0x02 after tag 0x20 (field 4). 1000000 splits into the 7-bit
  // groups 64, 4 and 61, which gives c0 84 3d after tag 0x28.
  event.set_wall_timestamp_usec(1000000);
  event.set_cpu_timestamp_usec(5);
  *event.mutable_location() = FullLocation();
  event.set_name("scope");
  auto* arg = event.add_arg();
  arg->set_key("k");
  arg->set_value("v");
  // 3a0d is field 7 with length 13. The 13 bytes are the 6-byte file entry, the 5-byte identifier
  // entry and the 2-byte line entry, where 0x2a is 42. parent_id was never set, so no field 3
  // bytes appear.
  const std::string kHex =
      "0802"
      "1007"
      "20ac02"
      "28c0843d"
      "3005"
      "3a0d"
      "0a04612e6363"
      "120352756e"
      "182a"
      "420573636f7065"
      "4a06"
      "0a016b"
      "120176";
  EXPECT_EQ(ToHex(event.SerializeAsString()), kHex);

  TraceEvent parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.type(), TraceEvent::BEGIN);
  // Presence survives the round trip, because an unset field writes no bytes.
  EXPECT_FALSE(parsed.has_parent_id());
  EXPECT_EQ(parsed.thread_id(), 300u);
  EXPECT_EQ(parsed.location().identifier(), "Run");
  EXPECT_EQ(parsed.location().line(), 42);
  ASSERT_EQ(parsed.arg_size(), 1);
  EXPECT_EQ(parsed.arg(0).value(), "v");
}

// Ids are 8-byte little-endian values, the mask 4 bytes, the probability an
// 8-byte double.
TEST(ClientTraceEvent, TraceContextUsesFixedWidthFields) {
  WrenlyTraceContext context;
  EXPECT_FALSE(context.has_parent_span_id());
  // The declared default is 0, so an unset parent_span_id reads as 0 and has_parent_span_id is
  // false.
  EXPECT_EQ(context.parent_span_id(), 0u);

  context.set_trace_id(0x0102030405060708);
  context.set_span_id(0x1122334455667788);
  context.set_parent_span_id(1);
  context.set_trace_mask(0x80000001);
  context.set_inverse_sampling_probability(1024.0);
  // Tags 0x09, 0x11 and 0x21 mark fixed64 fields 1, 2 and 4, 0x1d marks fixed32 field 3, and 0x29
  // marks field 5 as a 64-bit value. Field 3 is written before field 4 even though field 4 is
  // listed first above. 1024.0 is the double 0x4090000000000000, whose little-endian bytes end in
  // 90 40.
  const std::string kHex =
      "090807060504030201"
      "118877665544332211"
      "1d01000080"
      "210100000000000000"
      "290000000000009040";
  EXPECT_EQ(ToHex(context.SerializeAsString()), kHex);

  WrenlyTraceContext parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.trace_id(), 0x0102030405060708u);
  EXPECT_EQ(parsed.span_id(), 0x1122334455667788u);
  EXPECT_EQ(parsed.parent_span_id(), 1u);
  EXPECT_EQ(parsed.trace_mask(), 0x80000001u);
  EXPECT_EQ(parsed.inverse_sampling_probability(), 1024.0);
}

}  // namespace
}  // namespace quarn
