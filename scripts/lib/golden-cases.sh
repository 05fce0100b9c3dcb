# shellcheck shell=bash
# Sourced by scripts/windows-check.sh: the golden cases, each a clip of the demo clip's
# generator rendered with vextrel-render's options. They take the settings of the golden-frame
# test (tests/overlay/GoldenTest.cpp, whose three scenes draw on fixed objects) through the
# whole bundle, over clips whose objects move, so tracking runs from frame to frame, and add
# keyframed parameters, an odd frame size, the largest settings and every render path.
#
#   golden_case NAME WIDTHxHEIGHTxFRAMES PATH [OPTION...]
#
# The caller defines golden_case. Frames are numbered from 1 and render at time = number.

# The golden test's scenes: their target size with everything else at the defaults; dotted
# curves, tri-tone filled circles and katakana; curves, text-only nodes and sequence labels.
golden_case defaults 320x180x8 opencl --set TargetSize=12
golden_case dotted-tritone-katakana 320x180x8 opencl --set TargetSize=12 \
  --set ConnectType=Dotted --set LineCurvature=40 --set LineWidth=3 --set FadeByDistance=50 \
  --set TriToneColors=true --set "NodeShape=Filled Circle" --set FillOpacity=60 \
  --set LabelContent=Katakana --set LabelDensity=100 --set TextSize=1
golden_case curves-text-only-sequence 320x180x8 opencl --set TargetSize=12 \
  --set LineCurvature=100 --set LineWidth=6 --set ConnectionChance=60 --set MaxConnections=2 \
  --set Linecolor=0.2,0.9,0.4 --set "NodeShape=Text Only" --set "LabelContent=Sequential 001" \
  --set LabelDensity=100 --set TextSize=1

# The same scenes on the other paths: host memory, and an OpenCL thumbnail.
golden_case dotted-tritone-katakana-cpu 320x180x4 cpu --set TargetSize=12 \
  --set ConnectType=Dotted --set LineCurvature=40 --set TriToneColors=true \
  --set LabelContent=Katakana --set LabelDensity=100
golden_case defaults-thumbnail 320x180x4 thumbnail --set TargetSize=12

# Tracking over a longer clip at the demo's settings, the demo's second look.
golden_case tracking-demo-look 640x360x24 opencl --set TriToneColors=true \
  --set LineCurvature=40 --set ConnectType=Dotted --set "NodeShape=Circle Outline" \
  --set LabelContent=Timecode --set LabelDensity=60

# Keyframes: doubles and colours blend, integers and choices hold the earlier key.
golden_case keyed 320x180x12 opencl --set LabelDensity=100 \
  --key TextSize@1=1 --key TextSize@12=7 --key LineCurvature@1=0 --key LineCurvature@12=90 \
  --key Linecolor@1=#FF0000 --key Linecolor@12=#00FFC8 --key MaxObjects@1=3 \
  --key MaxObjects@6=9 --key FadeByDistance@4=0 --key FadeByDistance@9=80 \
  --key "NodeShape@1=Filled Box" --key "NodeShape@7=Outlined Box"

# Odd sizes: rows and columns that fit no multiple of the sampling grid or of a work group.
golden_case odd-size 161x97x6 opencl --set TargetSize=20 --set LabelDensity=100 \
  --set "LabelContent=Japanese Target" --set "NodeShape=Text Only" --set InvertFill=70
golden_case odd-size-cpu 161x97x3 cpu --set LabelDensity=100

# The largest settings: every parameter that adds drawing at the top of its range.
golden_case largest 320x180x4 opencl --set MaxObjects=100 --set MaxDistance=2000 \
  --set MaxConnections=20 --set ConnectionChance=100 --set LineWidth=50 \
  --set LineCurvature=100 --set NodeSize=50 --set TargetSize=300 --set LabelDensity=100 \
  --set TextSize=20
