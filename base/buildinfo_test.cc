/*
 * Tests the changelist and text rules with chosen values, then checks this build's own record
 * against the placeholders stamped in buildinfo.cc. Those placeholders are a 0 changelist, a -1
 * second changelist and client status, and an empty label and description.
 */
#include "base/buildinfo.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn::base {
namespace {

TEST(BuildInfoTest, ChangelistTexts) {
  EXPECT_STREQ(internal::ChangelistText(0, "0"), "<unknown>");
  EXPECT_EQ(internal::ChangelistText(-1, "-1"), nullptr);
  EXPECT_STREQ(internal::ChangelistText(1234, "1234"), "1234");
  EXPECT_EQ(internal::ChangelistNumber(0), -1);
  EXPECT_EQ(internal::ChangelistNumber(-1), -1);
  EXPECT_EQ(internal::ChangelistNumber(1234), 1234);
  EXPECT_EQ(internal::TextOrNull(""), nullptr);
}

TEST(BuildInfoTest, ThisBuildsRecord) {
  EXPECT_STREQ(BuildChangelistText(), "<unknown>");
  EXPECT_EQ(BuildChangelist(), -1);
  EXPECT_EQ(BuildSecondChangelistText(), nullptr);
  EXPECT_EQ(BuildSecondChangelist(), -1);
  EXPECT_EQ(BuildClientStatus(), 2);
  EXPECT_STREQ(BuildClientStatusText(), "unknown");
  EXPECT_EQ(BuildLabel(), nullptr);
  EXPECT_EQ(BuildDescription(), nullptr);
  EXPECT_EQ(BuildUnsetField(), nullptr);
  EXPECT_STREQ(BuildTargetLabel(), "//python:quarn");
  // Compiled after 2020, and the sentence carries the same number.
  EXPECT_GT(BuildTimestamp(), 1577836800);
  // The sentence and BuildTimestamp come from the same compile-time value, so the sentence ends
  // with exactly that number in parentheses.
  EXPECT_THAT(BuildTimeText(),
              testing::EndsWith("(" + std::to_string(BuildTimestamp()) + ")"));
  EXPECT_THAT(BuildTool(), testing::StartsWith("GCC "));
  EXPECT_EQ(std::string(BuildId()).size(), 36u);
  EXPECT_FALSE(BuildVerifiable());
}

}  // namespace
}  // namespace quarn::base
