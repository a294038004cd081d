// The main of a fuzz entry point in the normal build: runs
// LLVMFuzzerTestOneInput once on the empty input and once on every file named
// on the command line (a folder stands for its files, in name order), so that
// a checked-in seed corpus is a test. Each input sits in a heap block of its
// exact size, so that a read past its end shows under AddressSanitizer.
//
//   quarn_strings_numbers_fuzzer strings/testdata/fuzz/numbers
//
// Exits 0 when every input ran; a failed check aborts on the input, whose
// name is printed first. An input that runs for longer than kInputSeconds
// ends the run too (a hang is a finding, as it is for libFuzzer).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr unsigned kInputSeconds = 10;

void OnAlarm(int) {
  static const char kText[] = "input ran for longer than 10 s\n";
  (void)!write(STDERR_FILENO, kText, sizeof(kText) - 1);
  abort();
}

void Run(const std::string& bytes) {
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  alarm(kInputSeconds);
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  alarm(0);
}

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
  Run(bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGALRM, OnAlarm);
  Run(std::string());
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(argv[i], error)) {
      for (const auto& entry :
           std::filesystem::directory_iterator(argv[i], error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.emplace_back(argv[i]);
    }
    if (error || files.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
    for (const auto& file : files) {
      if (!RunFile(file)) return 1;
      ++inputs;
    }
  }
  std::fprintf(stderr, "%zu inputs ran\n", inputs);
  return 0;
}
