#!/usr/bin/env bash
# Builds the two packages into out/package/ (or the folder given):
#  - vextrel_<version>_amd64.deb from the preset release (build/), by CPack (cmake/Packaging.cmake):
#    /usr/bin/vextrel-render, /usr/bin/vextrel-preview and /usr/OFX/Plugins/Vextrel.ofx.bundle,
#    its Depends from the
#    libraries they link (dpkg-shlibdeps);
#  - Vextrel-<version>-win64.msi from the preset win64 (build-win64/), by wixl
#    (cmake/windows/Vextrel.wxs): the bundle in C:\Program Files\Common Files\OFX\Plugins.
# The version is the CMake project's (project() in CMakeLists.txt). VEXTREL_PACKAGE_VERSION, for
# tests only, overrides it in the packages' metadata (not in the programs): the upgrade test of
# scripts/package-check.sh builds a "newer" installer with it. Builds only what is missing or
# stale, so it reuses the builds of CI.
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../out/package}")
cd "$(dirname "$0")/.."

fail() {
  echo "package: $*" >&2
  exit 1
}

VEXTREL_WINDOWS=1 scripts/install-deps.sh

echo "== package: release build"
cmake --preset release ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset release --target Vextrel vextrel-render vextrel-preview -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
version=${VEXTREL_PACKAGE_VERSION:-${version}}
# What an MSI's ProductVersion holds: three fields, the first two below 256, the third below 65536.
if ! [[ "${version}" =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ ]] ||
  ! ((10#${BASH_REMATCH[1]} < 256 && 10#${BASH_REMATCH[2]} < 256 && 10#${BASH_REMATCH[3]} < 65536)); then
  fail "the version must be major.minor.patch below 256.256.65536: '${version}'"
fi

echo "== package: win64 build"
cmake --preset win64 ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset win64 --target Vextrel -j"$(nproc)"

mkdir -p "${out}"
deb=vextrel_${version}_amd64.deb
msi=Vextrel-${version}-win64.msi

echo "== package: ${deb}"
rm -f "build/${deb}"
(cd build && cpack -R "${version}" >cpack.log) || { cat build/cpack.log; fail "cpack"; }
mv "build/${deb}" "${out}/${deb}"

echo "== package: ${msi}"
wixl --arch x64 -D Version="${version}" -D Bundle=build-win64/Vextrel.ofx.bundle \
  -o "${out}/${msi}" cmake/windows/Vextrel.wxs

echo "package: ${out}/${deb}"
echo "package: ${out}/${msi}"
