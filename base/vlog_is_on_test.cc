#include "base/vlog_is_on.h"

#include <atomic>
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
