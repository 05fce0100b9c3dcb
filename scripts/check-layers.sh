#!/usr/bin/env bash
# Fails when an #include crosses the layers the wrong way. The layers, each a folder and a CMake
# target whose include root is that folder alone:
#
#   core <- params, tracking, overlay <- render <- plugin
#   ofxapi <- ofx <- render, plugin
#   ofxapi <- ofxhost (host/) <- host/tools, windows
#
# A file may include its own folder and the folders below it, as "<folder>/X.h"; an include
# without a folder must name a file beside the includer. Tests and benchmarks sit on top and
# are not checked. With --graph, prints which folder includes which instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folder of the tree -> "<its layer> <the layers it may include besides its own>".
declare -A layers=(
  [src/ofxapi]="ofxapi"
  [src/ofx]="ofx ofxapi"
  [src/core]="core"
  [src/params]="params core"
  [src/tracking]="tracking core"
  [src/overlay]="overlay core"
  [src/render]="render core params tracking overlay ofx ofxapi"
  [src/plugin]="plugin render core params tracking overlay ofx ofxapi"
  [host/ofxhost]="ofxhost ofxapi"
  [host/src]="host/src ofxhost ofxapi"
  [host/tools]="host/tools ofxhost ofxapi"
  [windows]="windows ofxhost ofxapi"
)
names=" "
for folder in "${!layers[@]}"; do
  read -r own _ <<<"${layers[$folder]}"
  names+="${own} "
done

graph=0
[[ "${1:-}" == --graph ]] && graph=1
faults=0
declare -A edges
include_line='^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
for folder in $(printf '%s\n' "${!layers[@]}" | sort); do
  read -r own below <<<"${layers[$folder]}"
  below=" ${below} "
  while IFS= read -r file; do
    while IFS= read -r line; do
      [[ "$line" =~ $include_line ]] || continue
      bracket=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} at="${file}:${line%%:*}"
      if [[ "$name" != */* ]]; then
        if [[ "$bracket" == '"' && ! -f "$(dirname "$file")/${name}" ]]; then
          echo "${at}: \"${name}\" is not beside it" >&2
          faults=$((faults + 1))
        fi
        continue
      fi
      first=${name%%/*}
      if [[ "$names" != *" ${first} "* ]]; then
        if [[ "$bracket" == '"' ]]; then
          echo "${at}: \"${name}\" names no layer" >&2
          faults=$((faults + 1))
        fi
        continue
      fi
      [[ "$first" != "$own" ]] && edges[$own]+="${first} "
      if [[ "$first" != "$own" && "$below" != *" ${first} "* ]]; then
        echo "${at}: ${own} includes ${name}, a layer above or beside it" >&2
        faults=$((faults + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
  if ((graph)); then
    echo "${own} -> $(tr ' ' '\n' <<<"${edges[$own]:-}" | sed '/^$/d' | sort -u | paste -sd' ')"
  fi
done
if ((faults)); then
  echo "check-layers: ${faults} include(s) against the layers" >&2
  exit 1
fi
