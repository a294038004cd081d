#include "base/flag_listing.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/internal/program_name.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "base/buildinfo.h"
#include "base/commandlineflags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

QUARN_DEFINE_int32(listing_b, 2, "second by name");
QUARN_DEFINE_string(listing_a, "x", "first by name");
QUARN_DEFINE_bool(Listing_upper, true, "upper case sorts first");
ABSL_FLAG(int, listing_abseil, 5, "an Abseil flag");

namespace quarn::base {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<CommandLineFlagInfo> FlagsOfThisFile() {
  std::vector<CommandLineFlagInfo> all, mine;
  GetAllFlags(&all);
  for (const CommandLineFlagInfo& info : all) {
    if (absl::EndsWith(info.file, "flag_listing_test.cc")) mine.push_back(info);
  }
  return mine;
}

TEST(GetAllFlagsTest, SortsByFileThenName) {
  std::vector<CommandLineFlagInfo> mine = FlagsOfThisFile();
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_EQ(mine[0].name, "Listing_upper");
  EXPECT_EQ(mine[1].name, "listing_a");
  EXPECT_EQ(mine[2].name, "listing_abseil");  // a prefix sorts first
  EXPECT_EQ(mine[3].name, "listing_b");

  std::vector<CommandLineFlagInfo> all;
  GetAllFlags(&all);
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_LE(all[i - 1].file, all[i].file);
  }
  // Abseil flags are listed too; retired ones are not.
  RetireBaseFlag<bool>("listing_retired");
  all.clear();
  GetAllFlags(&all);
  bool has_abseil = false;
  for (const CommandLineFlagInfo& info : all) {
    has_abseil = has_abseil || info.name == "listing_abseil";
    EXPECT_NE(info.name, "listing_retired");
  }
  EXPECT_TRUE(has_abseil);
}

TEST(GetAllFlagsTest, EarlierRecordsAreSortedIn) {
  CommandLineFlagInfo early;
  early.name = "zzz";
  early.file = "";  // sorts before every real file
  CommandLineFlagInfo late;
  late.name = "aaa";
  late.file = "\xff";
  std::vector<CommandLineFlagInfo> list = {late, early};
  GetAllFlags(&list);
  EXPECT_EQ(list.front().name, "zzz");
  EXPECT_EQ(list.back().name, "aaa");
}

TEST(FlagsAsTextTest, LinesAndFile) {
  std::string text = FlagsAsText();
  EXPECT_THAT(text, HasSubstr("--Listing_upper=true\n--listing_a=x\n"
                              "--listing_abseil=5\n--listing_b=2\n"));
  EXPECT_EQ(FlagListAsText({}), "");

  std::string path = ::testing::TempDir() + "/flags_out.txt";
  std::remove(path.c_str());
  ASSERT_TRUE(AppendFlagsToFile(path, "prog"));
  ASSERT_TRUE(AppendFlagsToFile(path, nullptr));
  std::stringstream contents;
  contents << std::ifstream(path).rdbuf();
  EXPECT_THAT(contents.str(), testing::StartsWith("prog\n--"));
  EXPECT_THAT(contents.str(), Not(HasSubstr("--flagfile=")));
  EXPECT_THAT(contents.str(), HasSubstr("--listing_b=2\n--"));
  EXPECT_FALSE(AppendFlagsToFile("/nonexistent/dir/flags", nullptr));
}

TEST(NormalizeFlagFileTest, Cases) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"C:\\src\\corvane3\\base\\logging.cc", "base/logging.cc"},
      {"/x/corvane3/y/corvane3/base/a.cc", "base/a.cc"},
      {"//work/base/a.cc", "work/base/a.cc"},
      {"base/a.cc", "base/a.cc"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(NormalizeFlagFile(c.in), c.out) << c.in;
}

TEST(HelpshortFilterTest, MainFileOfTheProgram) {
  absl::flags_internal::SetProgramInvocationName("/bin/tool");
  const struct {
    const char* file;
    bool shown;
  } kCases[] = {
      {"dir/tool.cc", true},        {"a\\b\\tool-main.cc", true},
      {"tool_main.cc", true},       {"dir/tool", false},
      {"dir/toolkit.cc", false},    {"dir/other.cc", false},
      {"dir/tool-mainx.cc", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(HelpshortFilter(c.file), c.shown) << c.file;
  absl::flags_internal::SetProgramInvocationName("");
  EXPECT_TRUE(HelpshortFilter("dir/.hidden"));
  EXPECT_FALSE(HelpshortFilter("dir/"));
}

TEST(PackageDirsTest, FromTheTargetLabel) {
  absl::flags_internal::SetProgramInvocationName("nothing_matches_this");
  std::set<std::string> dirs = GetCandidatePackageDirs();
  // This build's label is "//python:quarn".
  EXPECT_EQ(dirs, std::set<std::string>{"python/"});
  EXPECT_TRUE(ContainsHelppackageFlags("python/quarn_module.cc"));
  EXPECT_TRUE(ContainsHelppackageFlags("python/sub/x.cc"));
  EXPECT_FALSE(ContainsHelppackageFlags("pythonx/x.cc"));
  EXPECT_FALSE(ContainsHelppackageFlags("base/logging.cc"));
}

TEST(VersionTextTest, ListsTheBuildRecord) {
  absl::flags_internal::SetProgramInvocationName("/usr/bin/prog");
  std::string text = VersionText();
  EXPECT_THAT(text, testing::StartsWith(std::string("prog\n") +
                                        BuildTimeText() + "\nBuilt by "));
  EXPECT_THAT(text, HasSubstr("\nBuilt as //python:quarn\nBuild tool: GCC "));
  EXPECT_THAT(text,
              HasSubstr("\nBuilt with --verifiable=false\nBuild FDO "
                        "type: \nBuild LTO type: \nNo RKV version info\n"));
  // This build has neither a description nor a label.
  EXPECT_THAT(text, Not(HasSubstr("Built from")));
  EXPECT_THAT(text, Not(HasSubstr("Build label")));
}

// Installs the configuration for `program` and writes --help's output to
// standard error. The help output walks the registry while it calls the
// filters; they must not walk it again.
void PrintHelpOf(const char* program) {
  absl::flags_internal::SetProgramInvocationName(program);
  InstallUsageConfig();
  absl::flags_internal::SetFlagsHelpMode(absl::flags_internal::HelpMode::kFull);
  std::ostringstream out;
  absl::flags_internal::HandleUsageFlags(out, "usage");
  std::fprintf(stderr, "%s", out.str().c_str());
  std::exit(0);
}

TEST(UsageConfigDeathTest, HelpOutputUsesTheFilters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The test's file is the program's main file, so its directory is a package
  // directory and its flags are shown.
  EXPECT_EXIT(PrintHelpOf("flag_listing_test"), ::testing::ExitedWithCode(0),
              "listing_b");
}

TEST(UsageConfigDeathTest, PackageDirectoriesComeFromFilesAsListed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A tool whose sources lie below a "corvane3" tree, built on Windows: its
  // flag's file is recorded as C:\src\corvane3\tools\usage_tool_main.cc (see
  // the end of this file) and listed as "tools/usage_tool_main.cc", so its
  // package directory is "tools/". A process of its own: the directories
  // are settled once per process.
  EXPECT_EXIT(PrintHelpOf("usage_tool"), ::testing::ExitedWithCode(0),
              "Flags from tools/usage_tool_main\\.cc:.*listing_marked");
}

}  // namespace
}  // namespace quarn::base

// Last in the file: every line after this one counts as that tool's source.
#line 1 "C:\\src\\corvane3\\tools\\usage_tool_main.cc"
ABSL_FLAG(int, listing_marked, 1, "a flag of the tool");
