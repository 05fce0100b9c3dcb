#!/usr/bin/env bash
# The packages of scripts/package.sh, installed, used and removed (run as root: it installs the
# Debian package on this machine, and removes it again however the check ends):
#  Debian: Depends names the package of every library the binaries link; `apt-get install`
#    puts exactly vextrel-render, vextrel-preview and the bundle in place; the installed program, with no flags,
#    loads the installed bundle and renders a generated frame bit-identically to the built
#    program; `apt-get remove` leaves nothing of the package behind.
#  Windows, under Wine in a fresh prefix: a silent install puts the bundle, and nothing else, into
#    C:\Program Files\Common Files\OFX\Plugins; the platform scenario and a golden case
#    (vextrel-frames) on the installed bundle match the Linux bundle's runs; a silent uninstall
#    leaves the prefix's files as they were; a newer installer over an older one leaves one copy
#    and one registered product.
# Reuses build/ and build-win64/ (CI has built both before). Work files: build/package-check/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/scenario.sh
source scripts/lib/frames.sh

work=build/package-check
deb_installed=0
wine_running=0

fail() {
  echo "package-check: $*" >&2
  exit 1
}

cleanup() {
  if ((deb_installed)); then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vextrel >/dev/null || true
  fi
  if ((wine_running)); then
    wineserver -k || true
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

rm -rf "${work}"
mkdir -p "${work}"
scripts/package.sh "${work}/packages"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
IFS=. read -r major minor patch <<<"${version}"
newer=${major}.${minor}.$((patch + 1))
VEXTREL_PACKAGE_VERSION=${newer} scripts/package.sh "${work}/newer" >"${work}/newer.log" ||
  { cat "${work}/newer.log"; fail "building the newer packages"; }
deb=$(realpath "${work}/packages/vextrel_${version}_amd64.deb")
msi=${work}/packages/Vextrel-${version}-win64.msi
newer_msi=${work}/newer/Vextrel-${newer}-win64.msi
cmake --build --preset release --target vextrel_scenario vextrel-make-demo-clip vextrel-frames \
  vextrel-raw -j"$(nproc)"
cmake --build --preset win64 --target vextrel_scenario vextrel-frames -j"$(nproc)"

echo "== deb: Depends names the package of every library linked"
depends=$(dpkg-deb -f "${deb}" Depends | tr ',|' '\n\n' | awk '{print $1}' | sort -u)
echo "Depends: $(dpkg-deb -f "${deb}" Depends)"
for binary in build/bin/vextrel-render build/bin/vextrel-preview \
  build/Vextrel.ofx.bundle/Contents/Linux-x86-64/Vextrel.ofx; do
  for soname in $(objdump -p "${binary}" | awk '$1 == "NEEDED" {print $2}'); do
    # "name => path (address)", or "path (address)" for the dynamic loader.
    path=$(ldd "${binary}" | awk -v name="${soname}" '$1 == name {print $3}
      $2 ~ /^\(/ && $1 ~ "/" name "$" {print $1}')
    [[ -n "${path}" ]] || fail "${binary}: ${soname} not found"
    # With merged /usr, packages name their libraries under /lib or /usr/lib.
    owner=$({ dpkg -S "${path}" || dpkg -S "/usr${path}" || dpkg -S "${path#/usr}"; } 2>/dev/null |
      head -n1 | cut -d: -f1)
    [[ -n "${owner}" ]] || fail "${binary}: no package owns ${path}"
    grep -qxF "${owner}" <<<"${depends}" || fail "${binary} links ${soname} of ${owner}, not in Depends"
  done
done

echo "== deb: apt-get install"
dpkg-query -W -f='${Status}' vextrel 2>/dev/null | grep -q "install ok installed" &&
  fail "the package vextrel is installed already: remove it first"
for path in /usr/bin/vextrel-render /usr/bin/vextrel-preview /usr/OFX/Plugins/Vextrel.ofx.bundle; do
  [[ ! -e "${path}" ]] || fail "${path} exists already: remove it first"
done
deb_installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${deb}" >"${work}/apt-install.log" 2>&1 ||
  { cat "${work}/apt-install.log"; fail "apt-get install ${deb}"; }
installed=$(dpkg -L vextrel | while read -r path; do [[ -d "${path}" ]] || echo "${path}"; done | sort)
expected=$'/usr/OFX/Plugins/Vextrel.ofx.bundle/Contents/Linux-x86-64/Vextrel.ofx\n/usr/bin/vextrel-preview\n/usr/bin/vextrel-render'
[[ "${installed}" == "${expected}" ]] || fail "the package installed: ${installed}"
[[ "$(dpkg-query -W -f='${Version}' vextrel)" == "${version}" ]] || fail "package version"
[[ "$(/usr/bin/vextrel-render --version)" == "vextrel-render ${version}" ]] ||
  fail "vextrel-render --version: $(/usr/bin/vextrel-render --version)"
[[ "$(/usr/bin/vextrel-preview --version)" == "vextrel-preview ${version}" ]] ||
  fail "vextrel-preview --version: $(/usr/bin/vextrel-preview --version)"

echo "== deb: the installed program renders through the installed bundle"
build/bin/vextrel-make-demo-clip --frames 1 --width 320 --height 180 "${work}/clip_%04d.png"
frame=$(realpath "${work}/clip_0001.png")
build/bin/vextrel-render -q "${frame}" "${work}/built.exr"
# From another folder, with the loader's log, which names every library the program loads.
here=${PWD}
(cd / && LD_DEBUG=files LD_DEBUG_OUTPUT="${here}/${work}/loader" \
  /usr/bin/vextrel-render -q "${frame}" "${here}/${work}/installed.exr")
grep -q "file=/usr/OFX/Plugins/Vextrel.ofx.bundle/Contents/Linux-x86-64/Vextrel.ofx " \
  "${work}"/loader.* || fail "the installed vextrel-render did not load the installed bundle"
# The files differ in their time stamps: compare the size, format and a hash of the pixels.
pixels() { iinfo --hash "$1" | sed '1s/^[^:]*://'; }
pixels "${work}/built.exr"
[[ "$(pixels "${work}/built.exr")" == "$(pixels "${work}/installed.exr")" ]] ||
  fail "the installed program and bundle render differently from the built ones"

echo "== deb: apt-get remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vextrel >"${work}/apt-remove.log" 2>&1 ||
  { cat "${work}/apt-remove.log"; fail "apt-get remove vextrel"; }
deb_installed=0
status=$(dpkg-query -W -f='${Status}' vextrel 2>/dev/null || true)
[[ -z "${status}" || "${status}" == *not-installed ]] || fail "dpkg still knows vextrel: ${status}"
# What is left of the package's paths may only be folders other packages own (/usr/bin).
for path in $(dpkg-deb -c "${deb}" | awk '$6 != "./" {print substr($6, 2)}'); do
  if [[ -e "${path}" ]] && ! { [[ -d "${path}" ]] && dpkg -S "${path%/}" >/dev/null 2>&1; }; then
    fail "apt-get remove left ${path} behind"
  fi
done
echo "package-check: the Debian package installs, renders as built and removes cleanly"

echo "== msi: a fresh Wine prefix"
export WINEPREFIX="${PWD}/${work}/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "${WINEPREFIX}"
wineserver -p
wine_running=1
wine wineboot -i >"${work}/wineboot.log" 2>&1 || { cat "${work}/wineboot.log"; fail "wineboot"; }
windows_path() { echo "Z:${PWD//\//\\}\\${1//\//\\}"; }
drive_c=${WINEPREFIX}/drive_c
bundle_windows='C:\Program Files\Common Files\OFX\Plugins\Vextrel.ofx.bundle'
bundle_dll="${drive_c}/Program Files/Common Files/OFX/Plugins/Vextrel.ofx.bundle/Contents/Win64/Vextrel.ofx"
# The prefix's files; Windows keeps a copy of every installed package in C:\windows\Installer.
files() { (cd "${drive_c}" && find . ! -path './windows/Installer*' | sort); }
msiexec() {
  wine msiexec "$1" "$(windows_path "$2")" /qn || fail "msiexec $1 $2 failed with status $?"
}
# The products Windows lists as installed, one "name version" a line.
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
    awk '$1 == "DisplayName" {sub(/.*REG_SZ +/, ""); name = $0}
         $1 == "DisplayVersion" && name ~ /Vextrel/ {print name, $3; name = ""}'
}
files >"${work}/files-before.txt"

echo "== msi: silent install of ${msi}"
msiexec /i "${msi}"
files >"${work}/files-installed.txt"
added=$(comm -13 "${work}/files-before.txt" "${work}/files-installed.txt")
expected_added=$(printf '%s\n' ./Program\ Files/Common\ Files/OFX{,/Plugins{,/Vextrel.ofx.bundle{,/Contents{,/Win64{,/Vextrel.ofx}}}}})
[[ "${added}" == "${expected_added}" ]] || fail "the installer added: ${added}"
[[ -z "$(comm -23 "${work}/files-before.txt" "${work}/files-installed.txt")" ]] ||
  fail "the installer removed files"
cmp "${bundle_dll}" build-win64/Vextrel.ofx.bundle/Contents/Win64/Vextrel.ofx
[[ "$(products)" == "Vextrel OpenFX plug-in ${version}" ]] || fail "installed products: $(products)"

echo "== msi: the scenario on the installed bundle, compared with Linux"
build/windows/vextrel-scenario build/Vextrel.ofx.bundle "${work}/linux" >"${work}/linux.txt" ||
  { cat "${work}/linux.txt"; fail "the scenario failed on Linux"; }
wine build-win64/windows/vextrel-scenario.exe "${bundle_windows}" \
  "$(windows_path "${work}/windows")" | tr -d '\r' >"${work}/windows.txt" ||
  { cat "${work}/windows.txt"; fail "the scenario failed under Wine"; }
compare_scenario_runs "${work}/linux.txt" "${work}/linux" "${work}/windows.txt" "${work}/windows"

echo "== msi: a golden case through vextrel-frames on the installed bundle, compared with Linux"
WINDOWS_BUNDLE=${bundle_windows} run_golden_cases dotted-tritone-katakana

echo "== msi: silent uninstall"
msiexec /x "${msi}"
diff -u "${work}/files-before.txt" <(files) || fail "the uninstall left the files above changed"
[[ -z "$(products)" ]] || fail "still installed: $(products)"

echo "== msi: ${newer_msi} over ${msi}"
msiexec /i "${msi}"
msiexec /i "${newer_msi}"
copies=$(find "${drive_c}" -name Vextrel.ofx | wc -l)
((copies == 1)) || fail "${copies} copies of Vextrel.ofx after the upgrade"
[[ -f "${bundle_dll}" ]] || fail "no bundle after the upgrade"
[[ "$(products)" == "Vextrel OpenFX plug-in ${newer}" ]] || fail "installed products: $(products)"
msiexec /x "${newer_msi}"
diff -u "${work}/files-before.txt" <(files) || fail "the uninstall left the files above changed"
[[ -z "$(products)" ]] || fail "still installed: $(products)"
echo "package-check: the installer installs, upgrades and uninstalls silently under Wine"
