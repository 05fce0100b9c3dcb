#!/usr/bin/env bash
# The Windows bundle, checked on this Linux machine:
#  1. cross-builds the preset win64 (MinGW-w64) and installs it into a scratch prefix;
#  2. checks the DLL's exports (exactly the two OpenFX entry points) and imports (Windows system
#     DLLs and OpenCL.dll only; of OpenCL, only the functions of cmake/windows/OpenCL.def);
#  3. runs the platform scenario (windows/Scenario.cpp) natively on the Linux bundle of the
#     preset release and under Wine on the Windows bundle: Wine's OpenCL.dll forwards to the
#     machine's OpenCL (pocl), so both runs render on the same device;
#  4. requires the two runs to print the same statuses and write the same frames, byte for byte;
#  5. renders every golden case (scripts/lib/golden-cases.sh) with vextrel-frames natively on the
#     Linux bundle and under Wine, built for Windows, on the Windows bundle, and requires the
#     same exit statuses, the same printed statuses and checksums, and the same frames, byte
#     for byte; a difference names the case, the frame and the first differing pixel.
# Needs what `VEXTREL_WINDOWS=1 scripts/install-deps.sh` installs. Work files: build-win64/check/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/scenario.sh
source scripts/lib/frames.sh

mingw=x86_64-w64-mingw32
bundle_dll=build-win64/Vextrel.ofx.bundle/Contents/Win64/Vextrel.ofx
# Windows system DLLs the bundle may import; anything else (a MinGW runtime DLL above all)
# would have to be shipped beside it.
system_dlls=(KERNEL32.dll msvcrt.dll)
work=build-win64/check

fail() {
  echo "windows-check: $*" >&2
  exit 1
}

echo "== win64: cross build"
cmake --preset win64 ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset win64 -j"$(nproc)"
rm -rf "${work}"
mkdir -p "${work}"

echo "== win64: install layout"
cmake --install build-win64 --prefix "${PWD}/${work}/install" >/dev/null
installed=$(cd "${work}/install" && find . -type f | sort)
[[ "${installed}" == "./OFX/Plugins/Vextrel.ofx.bundle/Contents/Win64/Vextrel.ofx" ]] ||
  fail "cmake --install installed: ${installed}"

echo "== win64: exports and imports of ${bundle_dll}"
"${mingw}-objdump" -p "${bundle_dll}" >"${work}/objdump.txt"
# The export table's name list, then every imported DLL with its functions ("DLL function").
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "${work}/objdump.txt" |
  awk '/^\t\[/ {print $NF}' | sort | tr '\n' ' ')
imports=$(awk '/^\tDLL Name:/ {dll = $3; print dll; next}
               /^$/ {dll = ""}
               dll && /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ {print dll, $3}' "${work}/objdump.txt")
echo "exports: ${exports}"
echo "imports:"
awk 'NF == 2 {count[$1]++; if ($1 == "OpenCL.dll") names = names " " $2}
     END {for (dll in count) printf "  %s: %d functions%s\n", dll, count[dll],
                                    (dll == "OpenCL.dll" ? ":" names : "")}' <<<"${imports}"
[[ "${exports}" == "OfxGetNumberOfPlugins OfxGetPlugin " ]] || fail "wrong exports: ${exports}"
allowed_opencl=$(grep -E '^cl[A-Za-z]+$' cmake/windows/OpenCL.def | sort)
while read -r dll function; do
  if [[ -z "${function}" ]]; then
    if [[ "${dll}" != OpenCL.dll && ! " ${system_dlls[*]} " =~ " ${dll} " ]]; then
      fail "${bundle_dll} imports ${dll}, which is neither a Windows system DLL nor OpenCL.dll"
    fi
  elif [[ "${dll}" == OpenCL.dll ]] && ! grep -qx "${function}" <<<"${allowed_opencl}"; then
    fail "${bundle_dll} calls ${function} of OpenCL.dll, beyond cmake/windows/OpenCL.def"
  fi
done <<<"${imports}"

echo "== linux: the scenario on the Linux bundle"
cmake --preset release ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset release --target vextrel_scenario vextrel-frames vextrel-raw \
  vextrel-make-demo-clip -j"$(nproc)"
build/windows/vextrel-scenario build/Vextrel.ofx.bundle "${work}/linux" >"${work}/linux.txt" ||
  { cat "${work}/linux.txt"; fail "the scenario failed on Linux"; }

echo "== win64: the scenario under Wine"
export WINEPREFIX="${PWD}/${work}/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine: with a display, making the prefix would otherwise ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# One server for the whole run, started before anything else in the prefix uses one.
mkdir -p "${WINEPREFIX}"
wineserver -p
trap 'wineserver -k || true' EXIT
# A fresh prefix: Wine's messages while making it (a missing 32-bit part) do not matter.
wine wineboot -i >"${work}/wineboot.log" 2>&1 || { cat "${work}/wineboot.log"; fail "wineboot"; }
windows_path() { echo "Z:${PWD//\//\\}\\${1//\//\\}"; }
# The Windows C runtime ends lines with CR LF.
wine build-win64/windows/vextrel-scenario.exe "$(windows_path build-win64/Vextrel.ofx.bundle)" \
  "$(windows_path "${work}/windows")" | tr -d '\r' >"${work}/windows.txt" ||
  { cat "${work}/windows.txt"; fail "the scenario failed under Wine"; }

echo "== win64: cut-off DLLs refused under Wine"
# Checked against the file before LoadLibrary: exit status 5 and one line, never a crash.
dll=build-win64/Vextrel.ofx.bundle/Contents/Win64/Vextrel.ofx
for size in 1000 $(($(stat -c %s "${dll}") / 2)); do
  head -c "${size}" "${dll}" >"${work}/Cut.ofx"
  status=0
  wine build-win64/bin/vextrel-frames.exe --plugin "$(windows_path "${work}/Cut.ofx")" \
    --size 4x4 in_%04d.rgba32f out_%04d.rgba32f >/dev/null 2>"${work}/cut.txt" || status=$?
  [[ ${status} -eq 5 ]] && grep -q 'Cut.ofx.*(cut off or damaged)' "${work}/cut.txt" ||
    { cat "${work}/cut.txt"; fail "the DLL cut at ${size} bytes gave status ${status}"; }
done

echo "== linux and win64 compared"
compare_scenario_runs "${work}/linux.txt" "${work}/linux" "${work}/windows.txt" "${work}/windows"

echo "== linux and win64: the golden cases through vextrel-frames"
run_golden_cases
echo "the Windows bundle renders every golden case as the Linux bundle does: ${frames_cases}"
