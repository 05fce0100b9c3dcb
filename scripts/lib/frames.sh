# shellcheck shell=bash
# Sourced by scripts/windows-check.sh and scripts/package-check.sh: clips rendered by
# vextrel-frames natively and under Wine, and compared. Needs a fail function, a running Wine
# prefix, windows_path, and `work` (the work folder, under this folder).

frames_cases=0

# make_raw_clip FOLDER WIDTHxHEIGHTxFRAMES: the demo clip's generator at that size, turned into
# raw frames FOLDER/clip_%04d.rgba32f (frames 1..FRAMES) by vextrel-raw; nothing when made.
make_raw_clip() {
  local folder=$1 width height frames
  IFS=x read -r width height frames <<<"$2"
  [[ -d "${folder}" ]] && return
  mkdir -p "${folder}.part"
  build/bin/vextrel-make-demo-clip --frames "${frames}" --width "${width}" --height "${height}" \
    "${folder}.part/clip_%04d.png" >/dev/null
  build/bin/vextrel-raw "${folder}.part/clip_%04d.png" "${folder}.part/clip_%04d.rgba32f" >/dev/null
  rm "${folder}.part"/*.png
  mv "${folder}.part" "${folder}"
}

# run_frames_both NAME CLIP_FOLDER WIDTHxHEIGHT [OPTION...]: renders the clip with vextrel-frames
# on Linux (build/) and under Wine (build-win64/, or the bundle WINDOWS_BUNDLE names, a Windows
# path), then compares exit statuses, printouts and every frame.
run_frames_both() {
  local name=$1 clip=$2 size=$3 linux windows linux_status=0 windows_status=0
  shift 3
  linux=${work}/frames/${name}/linux
  windows=${work}/frames/${name}/windows
  mkdir -p "${linux}" "${windows}"
  build/bin/vextrel-frames --plugin build/Vextrel.ofx.bundle --size "${size}" "$@" \
    "${clip}/clip_%04d.rgba32f" "${linux}/out_%04d.rgba32f" \
    >"${linux}.txt" 2>"${linux}.err" || linux_status=$?
  # The Windows C runtime ends lines with CR LF.
  wine build-win64/bin/vextrel-frames.exe \
    --plugin "${WINDOWS_BUNDLE:-$(windows_path build-win64/Vextrel.ofx.bundle)}" \
    --size "${size}" "$@" "$(windows_path "${clip}")\\clip_%04d.rgba32f" \
    "$(windows_path "${windows}")\\out_%04d.rgba32f" 2>"${windows}.err" |
    tr -d '\r' >"${windows}.txt" || windows_status=$?
  if ((linux_status != 0)); then
    cat "${linux}.err" >&2
    fail "${name}: vextrel-frames failed on Linux with status ${linux_status}"
  fi
  if ((windows_status != linux_status)); then
    tr -d '\r' <"${windows}.err" >&2
    fail "${name}: exit status ${windows_status} under Wine, ${linux_status} on Linux"
  fi
  diff -u "${linux}.txt" "${windows}.txt" >&2 || fail "${name}: statuses or checksums differ"
  compare_frame_folders "${name}" "${size}" "${linux}" "${windows}"
  frames_cases=$((frames_cases + 1))
  echo "${name}: $(grep -c '^frame ' "${linux}.txt") frames the same"
}

# run_golden_cases [NAME]: every golden case (scripts/lib/golden-cases.sh), or the one named,
# through run_frames_both; each clip is made once.
run_golden_cases() {
  local only=${1:-}
  golden_case() {
    local name=$1 clip=$2 path=$3
    shift 3
    [[ -z "${only}" || "${name}" == "${only}" ]] || return 0
    make_raw_clip "${work}/clips/${clip}" "${clip}"
    run_frames_both "${name}" "${work}/clips/${clip}" "${clip%x*}" --path "${path}" "$@"
  }
  source scripts/lib/golden-cases.sh
  ((frames_cases > 0)) || fail "no golden case ${only}"
}

# compare_frame_folders NAME WIDTHxHEIGHT LINUX_DIR WINDOWS_DIR: the same files, byte for byte.
compare_frame_folders() {
  local name=$1 width=${2%x*} linux=$3 windows=$4 file frame difference offset pixel
  [[ "$(ls "${linux}")" == "$(ls "${windows}")" ]] ||
    fail "${name}: the frames written differ: $(ls "${linux}" | tr '\n' ' ')/ $(ls "${windows}" | tr '\n' ' ')"
  [[ -n "$(ls "${linux}")" ]] || fail "${name}: no frame written"
  for file in "${linux}"/*; do
    file=${file##*/}
    if ! difference=$(cmp "${linux}/${file}" "${windows}/${file}"); then
      # cmp counts bytes from 1; a pixel is 16 bytes, bottom row first.
      offset=$(grep -o 'byte [0-9]*' <<<"${difference}" | awk '{print $2}')
      [[ -n "${offset}" ]] || fail "${name}, ${file}: ${difference}"
      pixel=$(((offset - 1) / 16))
      frame=${file#out_}
      fail "${name}, frame $((10#${frame%.rgba32f})): first differing pixel x=$((pixel % width)) y=$((pixel / width)) (row 0 at the bottom), channel $(((offset - 1) % 16 / 4))"
    fi
  done
}
