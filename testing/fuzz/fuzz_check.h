// Checks for fuzz entry points (LLVMFuzzerTestOneInput).
//
// An entry point asserts what the header of the code it drives promises, and
// a broken promise must stop the run where it happened, with a line that says
// which promise: libFuzzer then saves the input, and the seed replay of the
// normal build fails with the message.
//
//   QUARN_FUZZ_CHECK(output.size() == input.size(), "length changed");
//
// Active in every build mode (NDEBUG does not remove it).
#ifndef QUARN_TESTING_FUZZ_FUZZ_CHECK_H_
#define QUARN_TESTING_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Prints "<file>:<line>: fuzz check failed: <condition>: <message>" and
// aborts when `condition` is false.
#define QUARN_FUZZ_CHECK(condition, message)                               \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s: %s\n", __FILE__, \
                   __LINE__, #condition, message);                         \
      std::abort();                                                        \
    }                                                                      \
  } while (false)

#endif  // QUARN_TESTING_FUZZ_FUZZ_CHECK_H_
