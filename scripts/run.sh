#!/usr/bin/env bash
# Installs what is missing, builds the Python module, and runs the demo: the push
# client, driven by the reference Python host, against a local push service on
# 127.0.0.1. Arguments go to the demo (./scripts/run.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
# The module and what it links, nothing else: the tests and benchmarks are most of
# the tree, and ./scripts/test.sh builds them.
cmake --build build --target quarn -j "$(nproc)"
PYTHONPATH=build/python /usr/bin/python3 examples/demo.py "$@"
