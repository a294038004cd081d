/*
 * Tests KpmAuthData equality and emptiness. Defaults are equal and empty, and fields set
 * explicitly to empty values or unknown fields kept from parsing make no difference. A change to
 * any one of the five fields breaks equality and makes the value non-empty. Make sets every field,
 * so its results always carry presence flags.
 */
#include "invalidations/auth_data.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace invalidations {
namespace {

KpmAuthData Make(const std::string& client_id, const std::string& security,
                 const std::string& version, const std::string& token,
                 int64_t creation_time_ms) {
  KpmAuthData data;
  data.credentials.set_client_id(client_id);
  data.credentials.set_security_token(security);
  data.credentials.set_version_info(version);
  data.token.set_value(token);
  data.token.set_creation_time_ms(creation_time_ms);
  return data;
}

TEST(KpmAuthDataTest, DefaultIsEmptyAndEqualToItself) {
  KpmAuthData a;
  KpmAuthData b;
  EXPECT_TRUE(IsEmpty(a));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
}

// Presence flags play no part: a field set to "" or 0 equals one never set.
TEST(KpmAuthDataTest, ExplicitlyEmptyFieldsEqualUnsetOnes) {
  const KpmAuthData explicit_empty = Make("", "", "", "", 0);
  // Confirms the presence flag really is set, so the equality below shows that presence is
  // ignored.
  ASSERT_TRUE(explicit_empty.credentials.has_client_id());
  EXPECT_TRUE(explicit_empty == KpmAuthData());
  EXPECT_TRUE(IsEmpty(explicit_empty));
}

TEST(KpmAuthDataTest, UnknownFieldsKeptFromParsingPlayNoPart) {
  KpmAuthData parsed;
  // Field 1 (value) = "t", then unknown field 15 (varint 7).
  const std::string bytes("\x0a\x01t\x78\x07", 5);
  ASSERT_TRUE(parsed.token.ParseFromString(bytes));
  // Makes sure the parse kept the unknown field; without it the comparison below would prove
  // nothing.
  ASSERT_FALSE(parsed.token.unknown_fields().empty());
  KpmAuthData plain;
  plain.token.set_value("t");
  EXPECT_TRUE(parsed == plain);
  EXPECT_FALSE(parsed != plain);
}

TEST(KpmAuthDataTest, EveryFieldTakesPartInEquality) {
  const KpmAuthData base = Make("c", "s", "v", "t", 5);
  // Each of the first five variants changes exactly one field of base. The last changes only the
  // token's length, so the comparison must use the full string length and not stop at a NUL.
  const KpmAuthData variants[] = {
      Make("x", "s", "v", "t", 5),
      Make("c", "x", "v", "t", 5),
      Make("c", "s", "x", "t", 5),
      Make("c", "s", "v", "x", 5),
      Make("c", "s", "v", "t", 6),
      // Same bytes up to a shorter length.
      Make("c", "s", "v", std::string("t\0", 2), 5),
  };
  EXPECT_TRUE(base == Make("c", "s", "v", "t", 5));
  for (const KpmAuthData& variant : variants) {
    EXPECT_FALSE(base == variant);
    EXPECT_TRUE(base != variant);
    EXPECT_FALSE(IsEmpty(variant));
  }
}

TEST(KpmAuthDataTest, AnySingleNonEmptyFieldMakesItNonEmpty) {
  EXPECT_FALSE(IsEmpty(Make("", "", "", "", 1)));     // creation time only
  EXPECT_FALSE(IsEmpty(Make("c", "s", "v", "", 0)));  // credentials, no token
  EXPECT_FALSE(IsEmpty(Make("", "", "", "t", 0)));
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
