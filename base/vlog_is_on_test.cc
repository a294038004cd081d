#include "base/vlog_is_on.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/time/clock.h"
#include "base/corvaneinit.h"
#include "base/log_sink.h"
#include "gtest/gtest.h"

DECLARE_MODULE_INITIALIZER(logging);

namespace quarn {
namespace base {
namespace {

// The module list only grows within a process: each test uses patterns of its
// own, and sites of its own.
class VlogTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_v_ = FLAGS_v; }
  void TearDown() override {
    FLAGS_v = saved_v_;
    FLAGS_vlog_burst = 0;
  }
  // The level a fresh site of `file` computes.
  static int LevelOf(const char* file) {
    std::atomic<uint32_t> site{kVlogSiteUninitialized};
    return VlogSiteLevel(&site, file);
  }

 private:
  int32_t saved_v_;
};

TEST(GlobMatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*", "anything/at all", true},
      {"a*", "a", true},        {"a*", "abc", true},
      {"a*", "ba", false},      {"?", "", false},
      {"?", "x", true},         {"??", "x", false},
      {"", "", true},           {"", "a", false},
      {"abc", "abc", true},     {"abc", "abcd", false},
      {"abcd", "abc", false},   {"a*c", "abbbc", true},
      {"a*c", "abbb", false},   {"*b*", "abc", true},
      {"a?c", "a/c", true},     {"*/logging", "base/logging", true},
      {"a**", "a", true},       {"*x", "", false},
      {"a*b*c", "aXbYc", true}, {"*", "*", true},
      {"a\\*", "a\\b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlobMatch(c.pattern, strlen(c.pattern), c.text, strlen(c.text)),
              c.match)
        << c.pattern << " vs " << c.text;
  }
}

// The glob rules written as the recursive search that states them. Exponential
// in the number of stars: only for short patterns.
bool GlobMatchByRecursion(const char* pattern, size_t pattern_size,
                          const char* text, size_t text_size) {
  size_t p = 0;
  size_t t = 0;
  while (p < pattern_size) {
    if (t == text_size) {
      for (; p < pattern_size; ++p) {
        if (pattern[p] != '*') return false;
      }
      return true;
    }
    const char c = pattern[p];
    if (c == '*') {
      if (p + 1 == pattern_size) return true;
      for (size_t start = t; start < text_size; ++start) {
        if (GlobMatchByRecursion(pattern + p + 1, pattern_size - p - 1,
                                 text + start, text_size - start)) {
          return true;
        }
      }
      return false;
    }
    if (c != '?' && c != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text_size;
}

// Short random patterns and texts over few characters, so that stars meet
// stars and '?' in both.
TEST(GlobMatchTest, AgreesWithTheRecursiveRules) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> pattern_size(0, 9);
  std::uniform_int_distribution<size_t> text_size(0, 10);
  const char kPatternChars[] = "ab*?";
  const char kTextChars[] = "ab*";
  std::uniform_int_distribution<size_t> pattern_char(0, 3);
  std::uniform_int_distribution<size_t> text_char(0, 2);
  for (int i = 0; i < 100000; ++i) {
    std::string pattern(pattern_size(random), ' ');
    for (char& c : pattern) c = kPatternChars[pattern_char(random)];
    std::string text(text_size(random), ' ');
    for (char& c : text) c = kTextChars[text_char(random)];
    ASSERT_EQ(
        GlobMatch(pattern.data(), pattern.size(), text.data(), text.size()),
        GlobMatchByRecursion(pattern.data(), pattern.size(), text.data(),
                             text.size()))
        << pattern << " vs " << text;
  }
}

// Patterns that a backtracking search takes seconds to hours to refuse.
TEST(GlobMatchTest, ManyStarsFinishAtOnce) {
  const std::string kAs26(26, 'a');
  const std::string kAs41(41, 'a');
  EXPECT_FALSE(GlobMatch("**************b", 15, kAs26.data(), 26));
  EXPECT_FALSE(GlobMatch("*a*a*a*a*a*a*a*b", 16, kAs41.data(), 41));
  EXPECT_TRUE(GlobMatch("*a*a*a*a*a*a*a*a", 16, kAs41.data(), 41));
  const std::string kLongText(100000, 'a');
  const std::string kStars(1000, '*');
  EXPECT_FALSE(GlobMatch((kStars + "b").data(), 1001, kLongText.data(),
                         kLongText.size()));
  // A module list entry of that shape costs a site no more than any other.
  SetVlogLevel("**************zq", 1);
  std::atomic<uint32_t> site{kVlogSiteUninitialized};
  EXPECT_EQ(
      VlogSiteLevel(&site, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.cc"),
      kVlogLevelUnset);
}

TEST_F(VlogTest, DefaultsAndTheVFlag) {
  EXPECT_TRUE(VLOG_IS_ON(0));
  EXPECT_FALSE(VLOG_IS_ON(1));
  FLAGS_v = 2;
  EXPECT_TRUE(VLOG_IS_ON(2));
  EXPECT_FALSE(VLOG_IS_ON(3));
}

TEST_F(VlogTest, StemRules) {
  SetVlogLevel("stemq", 3);
  SetVlogLevel("dq\\sub\\deep", 4);
  EXPECT_EQ(LevelOf("dir\\sub\\stemq-inl.h"), 3);
  EXPECT_EQ(LevelOf("stemq.cc"), 3);
  EXPECT_EQ(LevelOf("stemq"), 3);
  EXPECT_EQ(LevelOf("stemqx.cc"), kVlogLevelUnset);
  // Slashes do not separate directories: the stem keeps them.
  EXPECT_EQ(LevelOf("base/stemq.cc"), kVlogLevelUnset);
  SetVlogLevel("*/stemq", 5);
  EXPECT_EQ(LevelOf("base/stemq.cc"), 5);
  // A pattern with a backslash sees the directories plus the stem.
  EXPECT_EQ(LevelOf("dq\\sub\\deep-inl.h"), 4);
  EXPECT_EQ(LevelOf("deep.cc"), kVlogLevelUnset);
}

TEST_F(VlogTest, SetVlogLevelResults) {
  FLAGS_v = 1;
  EXPECT_EQ(SetVlogLevel("setq*", 6), 1);    // new: `v`, added
  EXPECT_EQ(SetVlogLevel("setq*", 7), 6);    // present: old level, changed
  EXPECT_EQ(SetVlogLevel("setqabc", 9), 7);  // glob match: its level, not added
  EXPECT_EQ(LevelOf("setqabc.cc"), 7);
  EXPECT_EQ(SetVlogLevel("othersetq", -2), 1);
  EXPECT_EQ(LevelOf("othersetq.cc"), -2);
  // Only the low 16 bits reach a site; -32768 reads as unset.
  SetVlogLevel("wrapq", 65536 + 3);
  EXPECT_EQ(LevelOf("wrapq.cc"), 3);
  SetVlogLevel("unsetq", -32768);
  EXPECT_EQ(LevelOf("unsetq.cc"), kVlogLevelUnset);
}

TEST_F(VlogTest, ApplyVmoduleItems) {
  EXPECT_TRUE(ApplyVmodule("vmodule", "amq=1,bmq=2,cmq"));
  EXPECT_EQ(LevelOf("amq.cc"), 1);
  EXPECT_EQ(LevelOf("bmq.cc"), 2);
  EXPECT_EQ(LevelOf("cmq.cc"), kVlogLevelUnset);  // last item without "="
  // A first item without "=" runs into the second item's pattern.
  EXPECT_TRUE(ApplyVmodule("vmodule", "dmq,emq=3"));
  EXPECT_EQ(LevelOf("dmq.cc"), kVlogLevelUnset);
  EXPECT_EQ(LevelOf("emq.cc"), kVlogLevelUnset);
  EXPECT_EQ(LevelOf("dmq,emq"), 3);
  // Levels that do not read as numbers are skipped; white space and a sign
  // are read.
  EXPECT_TRUE(ApplyVmodule("vmodule", "fmq=x,gmq= -4,hmq=99999999999"));
  EXPECT_EQ(LevelOf("fmq.cc"), kVlogLevelUnset);
  EXPECT_EQ(LevelOf("gmq.cc"), -4);
  EXPECT_EQ(LevelOf("hmq.cc"), kVlogLevelUnset);
}

TEST_F(VlogTest, SetThroughTheFlagAppliesAtOnce) {
  absl::FlagSaver saver;
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag("vmodule");
  ASSERT_NE(flag, nullptr);
  std::string error;
  ASSERT_TRUE(flag->ParseFrom("flagq=5", &error)) << error;
  EXPECT_EQ(FLAGS_vmodule, "flagq=5");
  EXPECT_EQ(LevelOf("flagq.cc"), 5);
}

// Sites of this test's own file; the file name carries directories, so the
// pattern starts with "*".
bool SiteAtVerbosity2() { return VLOG_IS_ON(2); }

TEST_F(VlogTest, SitesRecomputeAfterAChange) {
  EXPECT_FALSE(SiteAtVerbosity2());  // computed now: `v`
  SetVlogLevel("*vlog_is_on_tes?", 2);
  EXPECT_TRUE(SiteAtVerbosity2());
  SetVlogLevel("*vlog_is_on_tes?", 1);
  EXPECT_FALSE(SiteAtVerbosity2());
  // Back to "no level": the other tests of this file see `v` again.
  SetVlogLevel("*vlog_is_on_tes?", kVlogLevelUnset);
  EXPECT_FALSE(SiteAtVerbosity2());
}

// The inline test every site runs, for a site of a file named here; a level
// raised above `v` by the list must reach it, one lowered must too.
TEST_F(VlogTest, SiteTestFollowsListAndFlag) {
  std::atomic<uint32_t> site{kVlogSiteUninitialized};
  const auto on = [&site](int verbosity) {
    return internal::VlogSiteIsOn(&site, verbosity, "dir/fastq.cc");
  };
  FLAGS_v = 0;
  EXPECT_TRUE(on(0));
  EXPECT_FALSE(on(1));
  SetVlogLevel("*fastq", 65536 + 300);  // reaches the site as 300
  EXPECT_TRUE(on(300));
  EXPECT_FALSE(on(301));
  SetVlogLevel("*fastq", -3);
  EXPECT_FALSE(on(0));
  EXPECT_TRUE(on(-3));
  FLAGS_v = 400;  // the list's level, not `v`, applies
  EXPECT_FALSE(on(1));
  SetVlogLevel("*fastq", kVlogLevelUnset);  // `v` again
  EXPECT_TRUE(on(400));
  EXPECT_FALSE(on(401));
}

TEST_F(VlogTest, StartUpAppliesTheFlagValue) {
  absl::FlagSaver saver;
  FLAGS_vmodule = "initq=8";  // written directly: no validator ran
  EXPECT_EQ(LevelOf("initq.cc"), kVlogLevelUnset);
  REQUIRE_MODULE_INITIALIZED(logging);
  EXPECT_EQ(LevelOf("initq.cc"), 8);
}

TEST_F(VlogTest, VlogWritesAnInfoLineWithItsVerbosity) {
  FLAGS_v = 1;
  std::vector<std::string> texts;
  AppendToVectorSink sink(&texts);
  VLOG(1).ToSinkOnly(&sink) << "on";
  VLOG(2).ToSinkOnly(&sink) << "off";
  EXPECT_EQ(texts, std::vector<std::string>{"on"});
}

TEST_F(VlogTest, BurstMask) {
  FLAGS_vlog_burst = 0xf;
  bool seen_on = false;
  bool seen_off = false;
  const absl::Time end = absl::Now() + absl::Milliseconds(200);
  while (absl::Now() < end && !(seen_on && seen_off)) {
    const int64_t before = absl::ToUnixMillis(absl::Now());
    const bool on = VLOG_IS_ON(0);
    const int64_t after = absl::ToUnixMillis(absl::Now());
    if (before == after) {
      EXPECT_EQ(on, (before & 0xf) == 0xf);
    }
    (on ? seen_on : seen_off) = true;
  }
  EXPECT_TRUE(seen_on);
  EXPECT_TRUE(seen_off);
}

}  // namespace
}  // namespace base
}  // namespace quarn
