/*
 * Checks the text that the stack dumps produce: the shape of frame lines with and without symbols,
 * exact lines for fixed fake addresses, the writer callbacks, a captured record and the debug
 * hook. Tests switch the process-wide `symbolize_stacktrace` flag, so the fixture sets it back on
 * after each test.
 */
#include "base/examine_stack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>

#include "base/examine_stack_flags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace quarn {
namespace base {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

class ExamineStackTest : public ::testing::Test {
 protected:
  void TearDown() override { FLAGS_symbolize_stacktrace = true; }
};

TEST_F(ExamineStackTest, FrameLines) {
  std::string out;
  FLAGS_symbolize_stacktrace = false;
  DumpStackTrace(0, AppendToString, &out);
  EXPECT_THAT(out, MatchesRegex("(    @ +0x[0-9a-f]+\n)+"));
  const std::string first_line = out.substr(0, out.find('\n') + 1);
  // This expects an address printed in 14 characters, wider than the 10-character field and so
  // unpadded: 4 blanks + "@ " + 14 + newline = 21.
  EXPECT_EQ(first_line.size(), 4 + 2 + 14 + 1) << first_line;  // 0x + 12 digits

  out.clear();
  FLAGS_symbolize_stacktrace = true;
  DumpStackTrace(0, AppendToString, &out);
  EXPECT_THAT(out, MatchesRegex("(    @ +0x[0-9a-f]+  [^\n]+\n)+"));
  // The caller is the first frame.
  EXPECT_THAT(out, StartsWith("    @ "));
  // The capture starts at the caller of DumpStackTrace, so the first line's symbol belongs to this
  // test body.
  EXPECT_NE(out.substr(0, out.find('\n')).find("FrameLines"), std::string::npos)
      << out;
}

TEST_F(ExamineStackTest, KnownAddresses) {
  void* pcs[] = {reinterpret_cast<void*>(0x1234),
                 reinterpret_cast<void*>(0xabcdef)};
  const int sizes[] = {0, 48};
  std::string out;
  // 0x10 is padded to ten characters ("      0x10"). Size 0 prints "(unknown)" and 48 is
  // right-aligned in nine characters. The 3 dropped frames add the last line.
  DumpPCAndFrameSizesAndStackTrace(reinterpret_cast<void*>(0x10), pcs, sizes, 2,
                                   3, false, AppendToString, &out);
  EXPECT_EQ(out,
            "PC: @       0x10  (unknown)\n"
            "    @     0x1234  (unknown)\n"
            "    @   0xabcdef         48\n"
            "    @ ... and at least 3 more frames\n");
  out.clear();
  // The fake addresses have no symbols, so both columns read "(unknown)". A null pc writes no "PC:
  // " line.
  DumpPCAndFrameSizesAndStackTrace(nullptr, pcs, sizes, 2, 0, true,
                                   AppendToString, &out);
  EXPECT_EQ(out,
            "    @     0x1234  (unknown)  (unknown)\n"
            "    @   0xabcdef         48  (unknown)\n");
  out.clear();
  // Depth 1 prints only pcs[0]. The symbol column follows the flag, which is on again here.
  DumpPCAndStackTrace(reinterpret_cast<void*>(0x10), pcs, 1, AppendToString,
                      &out);
  EXPECT_EQ(out, "PC: @       0x10  (unknown)\n    @     0x1234  (unknown)\n");
}

TEST_F(ExamineStackTest, Writers) {
  EXPECT_THAT(CurrentStackTrace(), StartsWith("Stack trace:\n    @ "));
  std::ostringstream stream;
  DumpRegisters(nullptr, WriteToStream, &stream);
  EXPECT_EQ(stream.str(),
            "Register dump on this platform in not yet supported\n");
  std::string sized;
  DumpStackTraceWithFrameSizes(nullptr, AppendToString, &sized);
  EXPECT_THAT(sized,
              MatchesRegex("(    @ +0x[0-9a-f]+  \\(unknown\\)  [^\n]+\n)+"));
  StackTraceRecord record;
  CaptureStackTrace(&record, 0);
  // At least this test body and its caller.
  EXPECT_GT(record.depth, 1);

  testing::internal::CaptureStderr();
  // Set beforehand to show that WriteToStderr leaves errno as it found it.
  errno = EDOM;
  WriteToStderr("to stderr\n", nullptr);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

int hook_calls = 0;
int hook_depth = 0;
void Hook(void* const[], int depth, DebugWriter*, void*) {
  ++hook_calls;
  hook_depth = depth;
}

TEST_F(ExamineStackTest, HookSeesEachDump) {
  SetDebugStackTraceHook(&Hook);
  EXPECT_EQ(GetDebugStackTraceHook(), &Hook);
  std::string out;
  DumpStackTrace(0, AppendToString, &out);
  SetDebugStackTraceHook(nullptr);
  EXPECT_EQ(hook_calls, 1);
  // The output holds only this dump's frame lines, one per captured frame, and the hook got the
  // same depth.
  EXPECT_EQ(hook_depth,
            static_cast<int>(std::count(out.begin(), out.end(), '\n')));
}

}  // namespace
}  // namespace base
}  // namespace quarn
