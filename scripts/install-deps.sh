#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quick:
# when every package is already installed it only asks dpkg and exits.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libprotobuf-dev protobuf-compiler
  libabsl-dev libjsoncpp-dev libicu-dev
  pybind11-dev python3-dev python3-pytest python3-protobuf
  libgtest-dev libgmock-dev libbenchmark-dev
  # Peers of the base support library's tests and benchmarks, and its Unicode data.
  libfarmhash-dev libgoogle-glog-dev libglib2.0-dev unicode-data
  # clang with its sanitizer and libFuzzer runtimes: the byte scanners' pointer checks and
  # fuzzing campaigns.
  clang-14 libclang-rt-14-dev
  # Locale sources: the number tests compile a locale whose decimal point is ','.
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
