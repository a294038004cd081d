/*
 * Tests the check library and the rate-limited logging helpers. The first tests call the value
 * formatters and string checks directly and inspect the returned messages. The death tests run
 * each failing macro in a child process and match its FATAL line by regular expression. The last
 * tests drive the LOG_EVERY states and macros through repeated calls and record which calls log.
 */
#include "base/check.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "absl/time/clock.h"
#include "base/log_every.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace base {
namespace {

// Three overloads, so each argument type reaches its own MakeCheckOpValueString overload instead
// of being promoted.
std::string ValueString(char c) {
  std::ostringstream os;
  MakeCheckOpValueString(&os, c);
  return os.str();
}
std::string ValueString(signed char c) {
  std::ostringstream os;
  MakeCheckOpValueString(&os, c);
  return os.str();
}
std::string ValueString(unsigned char c) {
  std::ostringstream os;
  MakeCheckOpValueString(&os, c);
  return os.str();
}

TEST(CheckOpTest, CharacterOperands) {
  EXPECT_EQ(ValueString('a'), "'a'");
  EXPECT_EQ(ValueString(' '), "' '");
  EXPECT_EQ(ValueString('~'), "'~'");
  EXPECT_EQ(ValueString(static_cast<char>(200)), "char value 200");
  // 31 and 127 sit just outside the printable range of 32 to 126.
  EXPECT_EQ(ValueString(static_cast<char>(31)), "char value 31");
  EXPECT_EQ(ValueString(static_cast<char>(127)), "char value 127");
  EXPECT_EQ(ValueString(static_cast<signed char>(200)),
            "signed char value -56");
  EXPECT_EQ(ValueString(static_cast<signed char>('x')), "'x'");
  EXPECT_EQ(ValueString(static_cast<unsigned char>(255)),
            "unsigned char value 255");
  EXPECT_EQ(ValueString(static_cast<unsigned char>('x')), "'x'");
}

TEST(CheckOpTest, MakeCheckOpString) {
  std::unique_ptr<std::string> s(MakeCheckOpString(4u, 5u, "size == expected"));
  EXPECT_EQ(*s, "size == expected (4 vs. 5)");
  s.reset(MakeCheckOpString('a', static_cast<char>(0), "c == d"));
  EXPECT_EQ(*s, "c == d ('a' vs. char value 0)");
  // Other operands use the builder's default stream formatting.
  s.reset(MakeCheckOpString(true, 0.5, "x"));
  EXPECT_EQ(*s, "x (1 vs. 0.5)");
}

TEST(CheckOpTest, StringComparisons) {
  // kNull and "" fail CheckStrEq even though both contribute nothing to the message, giving "n (
  // vs. )".
  const char* kNull = nullptr;
  // Two separate arrays with equal contents, so the equal-pointer shortcut is skipped and the
  // texts themselves are compared.
  const char abc[] = "abc";
  const char abc2[] = "abc";
  struct Case {
    std::string* (*check)(const char*, const char*, const char*);
    const char* first;
    const char* second;
    const char* want;  // null: holds
  } cases[] = {
      {CheckStrEq, kNull, kNull, nullptr},
      {CheckStrEq, abc, abc2, nullptr},
      {CheckStrEq, kNull, "", "n ( vs. )"},
      {CheckStrEq, "abc", "ABC", "n (abc vs. ABC)"},
      {CheckStrNe, kNull, "x", nullptr},
      {CheckStrNe, "a", "b", nullptr},
      {CheckStrNe, kNull, kNull, "n ( vs. )"},
      {CheckStrNe, abc, abc2, "n (abc vs. abc)"},
      {CheckStrCaseEq, "abc", "ABC", nullptr},
      {CheckStrCaseEq, "abc", kNull, "n (abc vs. )"},
      {CheckStrCaseNe, "abc", "ABD", nullptr},
      {CheckStrCaseNe, "abc", "ABC", "n (abc vs. ABC)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<std::string> result(c.check(c.first, c.second, "n"));
    if (c.want == nullptr) {
      EXPECT_EQ(result, nullptr) << *result;
    } else {
      ASSERT_NE(result, nullptr) << c.want;
      EXPECT_EQ(*result, c.want);
    }
  }
}

TEST(CheckTest, PassingChecksEvaluateOperandsOnce) {
  int calls = 0;
  auto next = [&calls] { return ++calls; };
  // Each call to next raises calls once, so the operands see 1 through 7 in order. CHECK_GT sees 6
  // and CHECK_GE sees 7, and any second evaluation would leave calls above 7.
  CHECK(next() == 1);
  CHECK_EQ(next(), 2);
  CHECK_NE(next(), 0);
  CHECK_LT(next(), 5);
  CHECK_LE(next(), 5);
  CHECK_GT(next(), 5);
  CHECK_GE(next(), 7);
  CHECK_STREQ("a", "a");
  int x = 0;
  // CHECK_NOTNULL yields its argument, so it can initialize p directly.
  int* p = CHECK_NOTNULL(&x);
  EXPECT_EQ(p, &x);
  EXPECT_EQ(calls, 7);
}

// The line of each failing form, after its prefix.
TEST(CheckDeathTest, CheckTexts) {
  const int one = 1;
  const int two = 2;
  const char* s = "s";
  const char* t = "t";
  int* null = nullptr;
  // The streamed text follows the condition and its trailing space, and the banner line comes
  // after it.
  EXPECT_DEATH(CHECK(one == two) << "extra",
               "\\] Check failed: one == two extra\n\\*\\*\\* Check failure");
  EXPECT_DEATH(CHECK_EQ(one, two),
               "\\] Check failed: one == two \\(1 vs. 2\\) \n");
  EXPECT_DEATH(CHECK_NE(one, one),
               "\\] Check failed: one != one \\(1 vs. 1\\) \n");
  EXPECT_DEATH(CHECK_LT(two, one),
               "\\] Check failed: two < one \\(2 vs. 1\\) \n");
  EXPECT_DEATH(CHECK_LE(two, one),
               "\\] Check failed: two <= one \\(2 vs. 1\\) \n");
  EXPECT_DEATH(CHECK_GT(one, two),
               "\\] Check failed: one > two \\(1 vs. 2\\) \n");
  EXPECT_DEATH(CHECK_GE(one, two) << "and more",
               "\\] Check failed: one >= two \\(1 vs. 2\\) and more\n");
  EXPECT_DEATH(CHECK_STREQ(s, t), "\\] Check failed: s == t \\(s vs. t\\) \n");
  EXPECT_DEATH(CHECK_STRNE(s, s), "\\] Check failed: s != s \\(s vs. s\\) \n");
  EXPECT_DEATH(CHECK_STRCASEEQ(s, t),
               "\\] Check failed: s == t \\(s vs. t\\) \n");
  EXPECT_DEATH(CHECK_STRCASENE(s, "S"),
               "\\] Check failed: s != \"S\" \\(s vs. S\\) \n");
  EXPECT_DEATH(CHECK_NOTNULL(null),
               "check_test\\.cc:[0-9]+\\] Check failed: 'null' Must be "
               "non-null \n");
  // Stringizing '\n' keeps the backslash, so the pattern needs four backslashes to match the two
  // characters backslash and n.
  EXPECT_DEATH(CHECK_EQ('a', '\n'),
               "Check failed: 'a' == '\\\\n' \\('a' vs. char value 10\\) ");
}

TEST(CheckDeathTest, QuietChecksExitWithOne) {
  const int one = 1;
  // The $ anchors the match at the end of the output, so no banner or stack dump may follow the
  // line.
  EXPECT_EXIT(QCHECK(one == 2), testing::ExitedWithCode(1),
              "\\] Check failed: one == 2 \n$");
  EXPECT_EXIT(QCHECK_EQ(one, 2) << "q", testing::ExitedWithCode(1),
              "\\] Check failed: one == 2 \\(1 vs. 2\\) q\n$");
}

TEST(LogEveryTest, Counters) {
  struct Case {
    const char* name;
    std::function<bool()> should_log;
    std::vector<int> logging_calls;  // 1-based, among the first 10
  };
  // Each case owns a fresh state object, so the counters do not share progress.
  LogEveryNState every0, every3;
  LogFirstNState first0, first2;
  LogEveryPow2State pow2;
  // A count of 3 logs on calls 1, 4, 7 and 10, the first call and then every third; a count of 0
  // never logs.
  Case cases[] = {
      {"every 0", [&] { return every0.ShouldLogEveryN(0); }, {}},
      {"every 3", [&] { return every3.ShouldLogEveryN(3); }, {1, 4, 7, 10}},
      {"first 0", [&] { return first0.ShouldLogFirstN(0); }, {}},
      {"first 2", [&] { return first2.ShouldLogFirstN(2); }, {1, 2}},
      {"pow 2", [&] { return pow2.ShouldLogEveryPow2(); }, {1, 2, 4, 8}},
  };
  for (Case& c : cases) {
    std::vector<int> calls;
    for (int i = 1; i <= 10; ++i) {
      if (c.should_log()) calls.push_back(i);
    }
    EXPECT_EQ(calls, c.logging_calls) << c.name;
  }
}

TEST(LogEveryTest, EveryNSecondsLogsFirstThenAfterThePeriod) {
  LogEveryNSecState state;
  // The first call logs and the next, within 0.05 s, does not. The 80 ms sleep exceeds the period,
  // so the third call logs again.
  EXPECT_TRUE(state.ShouldLogEveryNSeconds(0.05));
  EXPECT_FALSE(state.ShouldLogEveryNSeconds(0.05));
  absl::SleepFor(absl::Milliseconds(80));
  EXPECT_TRUE(state.ShouldLogEveryNSeconds(0.05));
  EXPECT_FALSE(state.ShouldLogEveryNSeconds(0.05));
}

TEST(LogEveryTest, MacrosLogAtTheirCalls) {
  std::vector<std::string> texts;
  AppendToVectorSink sink(&texts);
  // Each macro site keeps its own state. Every 2 logs at i = 1, 3, 5; first 1 only at 1; pow 2 at
  // 1, 2, 4; and the 100-second period only at 1. Together these give the interleaved order below.
  for (int i = 1; i <= 5; ++i) {
    LOG_EVERY_N(INFO, 2).ToSinkOnly(&sink) << "n" << i;
    LOG_FIRST_N(INFO, 1).ToSinkOnly(&sink) << "f" << i;
    LOG_EVERY_POW_2(INFO).ToSinkOnly(&sink) << "p" << i;
    LOG_EVERY_N_SEC(INFO, 100).ToSinkOnly(&sink) << "s" << i;
  }
  EXPECT_THAT(texts, testing::ElementsAre("n1", "f1", "p1", "s1", "p2", "n3",
                                          "p4", "n5"));
}

}  // namespace
}  // namespace base
}  // namespace quarn
