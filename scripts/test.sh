#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset release -j"$(nproc)"
ctest --preset release -j"$(nproc)"
# vextrel-preview's page in headless Chromium (Debian's Python, which has Selenium).
/usr/bin/python3 tests/browser/preview_test.py build
