/*
 * Checks the schema of the cached-corpus-type enumeration and of its one-field wrapper message. It
 * then checks the wire behaviour that makes the wrapper useful: an unset value, an explicit zero
 * and an out-of-range number each stay distinguishable after a parse and a write.
 */
#include <string>

#include "client/proto/cache_type.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace {

using testing::FromHex;
using testing::ToHex;

TEST(ClientCacheType, FileMatchesItsDeclaration) {
  const auto* file = testing::FindSchemaFile("client/proto/cache_type.proto");
  ASSERT_NE(file, nullptr);
  testing::ExpectFileHeader(file, "quarn", "proto2", {});
  testing::ExpectTopLevelTypes(file, {"NullableCachedCorpusType"},
                               {"CachedCorpusType"});
  testing::ExpectEnumValues(CachedCorpusType_descriptor(),
                            {{"FENCE_ONLY", 0},
                             {"LINKED_FOLDERS", 1},
                             {"LINKED_ITEMS", 2},
                             {"FULL", 3}});
  testing::ExpectFields(NullableCachedCorpusType::descriptor(),
                        {{1, "value", "optional", "quarn.CachedCorpusType"}});
}

TEST(ClientCacheType, CachedCorpusTypeAcceptsZeroToThree) {
  for (int n = -2; n <= 5; ++n) {
    // Probes two numbers below and two above the declared range 0..3, so both edges of the range
    // are exercised.
    EXPECT_EQ(CachedCorpusType_IsValid(n), n >= 0 && n <= 3) << n;
  }
}

// The wrapper tells an absent value from an explicit FENCE_ONLY (0).
TEST(ClientCacheType, AbsentValueDiffersFromFenceOnly) {
  NullableCachedCorpusType fresh;
  EXPECT_FALSE(fresh.has_value());
  // An unset field still reads the enumeration's first value, so has_value() is the only way to
  // tell absence from FENCE_ONLY.
  EXPECT_EQ(fresh.value(), FENCE_ONLY);
  EXPECT_TRUE(fresh.IsInitialized());
  EXPECT_EQ(fresh.SerializeAsString(), "");

  NullableCachedCorpusType fence_only;
  fence_only.set_value(FENCE_ONLY);
  EXPECT_TRUE(fence_only.has_value());
  // Tag 0x08 is field 1 as a varint, followed by the value 0; proto2 writes a present field even
  // when it holds its default.
  EXPECT_EQ(ToHex(fence_only.SerializeAsString()), "0800");

  NullableCachedCorpusType parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex("0800")));
  EXPECT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed.value(), FENCE_ONLY);
}

TEST(ClientCacheType, NonMemberValueIsKeptAsUnknown) {
  // Both inputs put a number outside 0..3 in field 1: 4, and -1 as a ten-byte varint. The parser
  // keeps each as one unknown field instead of setting value, and writes the same bytes back.
  for (const char* hex : {"0804", "08ffffffffffffffffff01"}) {
    SCOPED_TRACE(hex);
    NullableCachedCorpusType message;
    ASSERT_TRUE(message.ParseFromString(FromHex(hex)));
    EXPECT_FALSE(message.has_value());
    EXPECT_EQ(message.value(), FENCE_ONLY);
    EXPECT_EQ(message.unknown_fields().field_count(), 1);
    EXPECT_EQ(ToHex(message.SerializeAsString()), hex);
  }
}

}  // namespace
}  // namespace quarn
