#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and renders with (run as root).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd clinfo
  libopenimageio-dev openimageio-tools libcli11-dev ffmpeg zlib1g-dev
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  dpkg-dev file
  libcpp-httplib-dev nlohmann-json3-dev
  chromium chromium-driver python3-selenium
)
if [[ "${VEXTREL_WINDOWS:-0}" == 1 ]]; then
  packages+=(g++-mingw-w64-x86-64 wine64 wine wixl)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
