#!/usr/bin/env bash
# The README's first command: installs what is missing, builds the renderer and the effect,
# makes the built-in demo clip, renders it through the plug-in on OpenCL and writes into
# out/demo/: the rendered frames, an animated preview (MP4 and GIF), a contact sheet, three
# stills of other looks and an animated one (the README's pictures).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

scripts/install-deps.sh
cmake --preset release ${VEXTREL_WERROR:+-DVEXTREL_WERROR="${VEXTREL_WERROR}"} >/dev/null
cmake --build --preset release -j"$(nproc)" --target vextrel-render vextrel-preview vextrel-make-demo-clip

out=out/demo
rm -rf "$out"
mkdir -p "$out/clip" "$out/frames" "$out/small_clip" "$out/looks"
bin=build/bin

echo "== making the demo clip: 72 frames of 1280x720 at 24 fps"
"$bin/vextrel-make-demo-clip" "$out/clip/clip_%04d.png" --frames 72 --width 1280 --height 720 \
  --fps 24

echo "== rendering it through the plug-in on OpenCL"
"$bin/vextrel-render" --path opencl \
  --set TriToneColors=true --set LineCurvature=40 --set ConnectType=Dotted \
  --set "NodeShape=Circle Outline" --set LabelContent=Timecode --set LabelDensity=60 \
  "$out/clip/clip_%04d.png" "$out/frames/frame_%04d.png"

echo "== preview and contact sheet"
ffmpeg -hide_banner -loglevel error -y -framerate 24 -start_number 1 \
  -i "$out/frames/frame_%04d.png" -c:v libx264 -crf 20 -pix_fmt yuv420p "$out/preview.mp4"
ffmpeg -hide_banner -loglevel error -y -framerate 24 -start_number 1 \
  -i "$out/frames/frame_%04d.png" \
  -vf "fps=12,scale=640:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse" \
  "$out/preview.gif"
ffmpeg -hide_banner -loglevel error -y -start_number 1 -i "$out/frames/frame_%04d.png" \
  -vf "select='not(mod(n\,9))',scale=320:-1,tile=4x2:padding=4:color=black" -frames:v 1 \
  "$out/contact_sheet.png"

echo "== stills of three looks: frame 36 of a 640x360 version of the clip"
"$bin/vextrel-make-demo-clip" "$out/small_clip/clip_%04d.png" --frames 36 --width 640 \
  --height 360 --fps 24
look() {
  local name=$1
  shift
  "$bin/vextrel-render" -q --frames 36 "$@" "$out/small_clip/clip_%04d.png" \
    "$out/looks/$name.png"
}
look default
look tritone --set TriToneColors=true --set LineCurvature=40 --set ConnectType=Dotted \
  --set "NodeShape=Circle Outline" --set LabelContent=Timecode --set LabelDensity=60
look textonly --set "NodeShape=Text Only" --set LabelDensity=100 \
  --set "LabelContent=Japanese Target" --set TextSize=3 --set Linecolor=#00FFC8 \
  --set TextColor=#FFE066 --set FadeByDistance=60

echo "== an animated look: TextSize keyed from 1 to 7 over the 640x360 clip, and a small GIF of it"
"$bin/vextrel-render" -q --key TextSize@1=1 --key TextSize@36=7 --set LabelDensity=100 \
  "$out/small_clip/clip_%04d.png" "$out/looks/growing.gif"
ffmpeg -hide_banner -loglevel error -y -i "$out/looks/growing.gif" \
  -vf "fps=8,scale=400:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=none" \
  "$out/looks/growing_small.gif"

echo "== done in $((SECONDS - start)) s: $out/frames/, $out/preview.mp4, $out/preview.gif,"
echo "   $out/contact_sheet.png, $out/looks/"
