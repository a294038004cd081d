#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

# The plain suite is optimized without debug info, and the sanitizer suite keeps
# line tables only: debug info is most of the compile and link time here. The
# sanitizer suite leaves out the schema tests and does not instrument generated
# schema code: neither is code of ours that a sanitizer could fault.
echo "== plain build"
run_suite build-ci -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DQUARN_SANITIZE=ON -DQUARN_BUILD_BENCHMARKS=OFF -DQUARN_BUILD_SCHEMA_TESTS=OFF

# GCC's UBSan takes an unsigned pointer offset for a signed one and misses its
# overflow; clang's does not. The byte scanners (log redaction, the glob
# matchers, the number, escaping and UTF-8 readers) run their tests and fuzz
# seeds under clang's sanitizers as well.
echo "== byte scanners under clang's sanitizers"
scanners=(
  quarn_client_base_redaction_test quarn_client_base_redaction_fuzzer
  quarn_client_base_logging_fuzzer quarn_base_vlog_is_on_fuzzer
  quarn_strings_numbers_fuzzer quarn_strings_escaping_fuzzer quarn_util_unilib_fuzzer
)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang-sanitize -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DQUARN_SANITIZE=ON \
  -DQUARN_BUILD_BENCHMARKS=OFF -DQUARN_BUILD_SCHEMA_TESTS=OFF >/dev/null
cmake --build build-clang-sanitize -j "$jobs" --target "${scanners[@]}"
(cd build-clang-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 300 \
    -R "^($(IFS='|'; echo "${scanners[*]}"))([.]|$)" --no-tests=error)
