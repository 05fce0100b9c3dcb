# shellcheck shell=bash
# Sourced by scripts/windows-check.sh and scripts/package-check.sh: runs of the platform scenario
# (windows/) on Linux and under Wine compared. Needs a fail function.

# compare_scenario_runs LINUX_TXT LINUX_DIR WINDOWS_TXT WINDOWS_DIR: the runs' printouts and
# frame folders; both runs must print the same statuses and write the same frames, byte for byte.
compare_scenario_runs() {
  local linux_txt=$1 linux_dir=$2 windows_txt=$3 windows_dir=$4 frames name difference offset
  cat "${windows_txt}"
  diff -u "${linux_txt}" "${windows_txt}" || fail "statuses or checksums differ"
  # Every frame the Linux run names must be the same file in both runs.
  frames=$(awk '/^frame / {print $2}' "${linux_txt}")
  [[ -n "${frames}" ]] || fail "the scenario rendered no frame"
  for name in ${frames}; do
    if ! difference=$(cmp "${linux_dir}/${name}.rgba32f" "${windows_dir}/${name}.rgba32f"); then
      # cmp counts bytes from 1; a pixel is 16 bytes, bottom row first.
      offset=$(grep -o 'byte [0-9]*' <<<"${difference}" | awk '{print $2}')
      fail "${name}: ${difference:-missing}${offset:+, pixel $(((offset - 1) / 16)) from the bottom row}"
    fi
  done
  echo "the Windows bundle renders the same frames as the Linux bundle:" ${frames}
}
