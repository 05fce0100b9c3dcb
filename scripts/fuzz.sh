#!/usr/bin/env bash
# Builds the libFuzzer programs (preset "fuzz": clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for SECONDS (default 60), one after another, starting from its seed
# corpus fuzz/corpus/<program>. New inputs and findings go to build-fuzz/runs/<program>/.
# A crash, leak, hang or sanitizer report stops that program: its log and the reproducing
# input are printed, the others still run, and the script exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
fuzzers=(fuzz-overlay fuzz-plugin fuzz-parsers)

cmake --preset fuzz ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset fuzz --target "${fuzzers[@]}" -j"$(nproc)"

failed=0
for fuzzer in "${fuzzers[@]}"; do
  run="build-fuzz/runs/${fuzzer}"
  mkdir -p "${run}/corpus"
  rm -f "${run}"/crash-* "${run}"/leak-* "${run}"/timeout-* "${run}"/oom-*
  echo "== ${fuzzer} (${seconds} s)"
  if "build-fuzz/fuzz/${fuzzer}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="${run}/" "${run}/corpus" "fuzz/corpus/${fuzzer}" \
      >"${run}/log" 2>&1; then
    grep -E 'DONE|^stat::' "${run}/log" || true
  else
    failed=1
    echo "!! ${fuzzer} failed; its log:"
    tail -n 60 "${run}/log"
    for input in "${run}"/crash-* "${run}"/leak-* "${run}"/timeout-* "${run}"/oom-*; do
      [[ -e "${input}" ]] || continue
      echo "!! reproducer ${input} (run: build-fuzz/fuzz/${fuzzer} ${input}):"
      od -A d -t x1 "${input}" | head -n 40
    done
  fi
done
exit "${failed}"
