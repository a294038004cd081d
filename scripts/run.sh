#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: the push client, driven by
# the reference Python host, against a local push service on 127.0.0.1.
# Arguments go to the demo (./scripts/run.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
PYTHONPATH=build/python /usr/bin/python3 examples/demo.py "$@"
