#!/usr/bin/env python3
"""Writes the seed inputs of the fuzzers into fuzz/corpus/<fuzzer>/, named by what they set up.

Each seed is a script of choices in the order the fuzzer reads them (fuzz/FuzzInput.h):
the encoder below mirrors that reader, so a seed starts the search at a meaningful case.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.data = bytearray()

    def byte(self, v):
        self.data.append(v & 0xFF)

    def flag(self, on):
        self.byte(1 if on else 0)

    def below(self, n, v):
        assert 0 <= v < n
        count, rng = 1, 256
        while rng < n:
            count, rng = count + 1, rng << 8
        self.data += v.to_bytes(count, "big")

    def unit(self, v):
        """A float near v in [-16/224, 1], as v * scale (mode 2)."""
        self.byte(2)
        self.byte(round(v * 224) + 16)

    def edge(self, index):
        self.byte(1)
        self.byte(index)

    def raw32(self, bits):
        self.byte(0)
        self.data += bits.to_bytes(4, "big")

    def raw_float(self, v):
        self.raw32(struct.unpack(">I", struct.pack(">f", v))[0])

    def small_int(self, maximum, v):
        self.byte(2)
        self.below(maximum + 3, v + 1)

    def write(self, fuzzer, name):
        folder = os.path.join(HERE, fuzzer)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(self.data)


# Float edge indices of FuzzInput.h.
NAN, INF, NEG_INF = 0, 2, 3

# Rows of the parameter table (src/params/ParamTable.h) the overlay seeds change.
TARGET_COLOR, COLOR_TOLERANCE, MAX_OBJECTS, TRACKING_SPEED = 2, 3, 5, 6
CONNECT_TYPE, MAX_CONNECTIONS = 9, 11
TRI_TONE, LINE_WIDTH, LINE_CURVATURE, FADE, NODE_SIZE = 14, 17, 19, 20, 21
NODE_SHAPE, TARGET_SIZE, LABEL_DENSITY, LABEL_CONTENT, TEXT_SIZE = 23, 27, 28, 29, 31
INVERT_FILL = 33
ROWS = 34


def overlay_seed(width, height, frames, palette, per_frame):
    """palette: 8 RGBA tuples of floats in 0..1 (or callables writing a value);
    per_frame: (changes, background, rectangles) with changes a list of (row, writer)."""
    s = Seed()
    large = width > 100 or height > 100
    s.flag(large)
    sides = 320 if large else 100
    s.below(sides, width - 1)
    s.below(sides, height - 1)
    s.below(4, frames - 1)
    for colour in palette:
        for channel in colour:
            channel(s) if callable(channel) else s.unit(channel)
    for changes, background, rectangles in per_frame:
        s.flag(False)  # time moves on by one
        s.below(9, len(changes))
        for row, writer in changes:
            s.below(ROWS, row)
            writer(s)
        s.below(8, background)
        s.below(13, len(rectangles))
        for x, y, w, h, colour in rectangles:
            s.below(width, x)
            s.below(height, y)
            s.below(48, w - 1)
            s.below(48, h - 1)
            s.below(8, colour)
        s.below(9, 0)
    return s


RED = (1.0, 0.393, 0.393, 0.5)
DARK = (0.05, 0.1, 0.07, 0.75)
PALETTE = [DARK, RED, (0.2, 0.8, 1.0, 1.0), (1.0, 1.0, 1.0, 0.0)] + [DARK] * 4


def integer(maximum, v):
    return lambda s: s.small_int(maximum, v)


def scaled(v):
    return lambda s: s.unit(v)


def edge(index):
    return lambda s: s.edge(index)


def overlay_seeds():
    moving = [([], 0, [(10 + 6 * f, 12, 8, 8, 1), (60, 40 - 4 * f, 8, 8, 1), (30, 50, 8, 8, 1)])
              for f in range(3)]
    overlay_seed(96, 72, 3, PALETTE, moving).write("fuzz-overlay", "three-blobs-moving")

    styles = [([(LABEL_CONTENT, integer(11, content)), (NODE_SHAPE, integer(6, 1 + content % 6)),
                (LABEL_DENSITY, scaled(1.0)), (TEXT_SIZE, integer(20, 3)),
                (CONNECT_TYPE, integer(3, 1 + content % 2)), (LINE_CURVATURE, scaled(0.5)),
                (TRI_TONE, lambda s: s.flag(True)), (INVERT_FILL, scaled(0.5))],
               0, [(8 + 20 * i, 8 + 12 * (i % 4), 6, 6, 1) for i in range(8)])
              for content in (0, 4, 9)]
    overlay_seed(180, 64, 3, PALETTE, styles).write("fuzz-overlay", "labels-shapes-curves")

    many = [([(MAX_OBJECTS, integer(100, 100)), (MAX_CONNECTIONS, integer(20, 20)),
              (FADE, scaled(1.0)), (LINE_WIDTH, scaled(0.2)), (NODE_SIZE, scaled(0.4))],
             0, [(4 + 9 * (i % 10), 4 + 9 * (i // 10), 4, 4, 1) for i in range(12)])]
    overlay_seed(100, 100, 1, PALETTE, many).write("fuzz-overlay", "many-objects-fine-sampling")

    odd = [([(TARGET_COLOR, lambda s: (s.edge(NAN), s.unit(0.393), s.unit(0.393))),
             (COLOR_TOLERANCE, edge(INF)), (TRACKING_SPEED, edge(NAN)),
             (TARGET_SIZE, edge(NEG_INF)), (NODE_SIZE, edge(INF))],
            1, [(0, 0, 48, 48, 2)]),
           ([(TARGET_COLOR, lambda s: (s.unit(1.0), s.unit(0.393), s.unit(0.393)))], 0,
            [(5, 5, 8, 8, 1), (40, 20, 8, 8, 1)])]
    nan_palette = [DARK, RED, (edge(NAN), edge(INF), edge(NEG_INF), edge(NAN))] + [DARK] * 5
    overlay_seed(64, 48, 2, nan_palette, odd).write("fuzz-overlay", "nan-and-infinite-settings")


# Operations of fuzz-plugin (byte % 12).
LOAD, DESCRIBE, DESCRIBE_IN_CONTEXT, CREATE, RENDER, OTHER = 0, 1, 2, 3, 4, 6
DESTROY, PURGE, SET_PARAM, FAULT, UNLOAD = 7, 8, 9, 10, 11
FILTER, GENERAL = 0, 1
HOST_MEMORY, OPENCL, THUMBNAIL, CUDA, METAL = range(5)


def plugin_seed(cpus=2):
    s = Seed()
    s.below(4, cpus - 1)
    return s


def no_limit(s):
    s.byte(1)


def limit(s, allowed):
    s.byte(0)
    s.below(64, allowed)


def create(s, context=FILTER, allowed=None):
    s.byte(CREATE)
    s.below(5, context)
    no_limit(s) if allowed is None else limit(s, allowed)


def render(s, path, width=32, height=24, time=0.0, rewrite_image=None, rewrite_args=None):
    s.byte(RENDER)
    s.byte(0)  # the first instance
    s.below(41, width)
    s.below(41, height)
    s.byte(0)  # origin x 0
    s.byte(0)  # origin y 0
    for v in (0.2, 0.6, 1.0):
        s.unit(v)
    s.byte(5)  # pattern
    s.byte(1)  # output bounds as the source's
    s.unit(0.0)  # output fill
    s.unit(time / 100.0)
    s.below(5, path)
    s.byte(0)  # window: the output bounds
    s.unit(1.0)
    s.unit(1.0)
    s.flag(False)
    s.flag(False)
    s.flag(False)
    s.byte(2)  # the source at the render time
    s.flag(rewrite_image is not None)
    s.flag(rewrite_args is not None)
    s.flag(False)  # no abort
    no_limit(s)
    # The hooks read their choices during the render, in call order.
    if rewrite_image:
        rewrite_image(s)
    if rewrite_args:
        rewrite_args(s)


def plugin_seeds():
    for name, path in (("render-host-memory", HOST_MEMORY), ("render-opencl", OPENCL),
                       ("render-thumbnail", THUMBNAIL), ("render-cuda", CUDA),
                       ("render-metal", METAL)):
        s = plugin_seed()
        create(s)
        render(s, path)
        render(s, path, time=1.0)
        s.write("fuzz-plugin", name)

    s = plugin_seed()
    s.byte(DESCRIBE)
    no_limit(s)
    s.byte(DESCRIBE_IN_CONTEXT)
    s.below(5, GENERAL)
    no_limit(s)
    create(s, GENERAL)
    s.byte(OTHER)
    s.byte(0)
    s.below(16, 0)  # begin sequence
    s.flag(False)
    no_limit(s)
    s.byte(SET_PARAM)
    s.byte(0)
    s.below(256, 5)  # a parameter by index
    s.flag(True)  # as a key
    s.unit(0.0)
    s.byte(1)  # an edge value
    s.byte(2)
    render(s, OPENCL, time=0.0)
    s.byte(OTHER)
    s.byte(0)
    s.below(16, 1)  # end sequence
    s.flag(False)
    no_limit(s)
    s.byte(PURGE)
    s.byte(0)
    no_limit(s)
    s.byte(DESTROY)
    s.below(1, 0)
    no_limit(s)
    s.byte(UNLOAD)
    s.byte(LOAD)
    no_limit(s)
    s.byte(DESCRIBE)
    no_limit(s)
    s.write("fuzz-plugin", "sequence-parameters-unload-load")

    s = plugin_seed()
    create(s, FILTER, allowed=3)
    create(s, GENERAL)
    render(s, OPENCL)
    s.write("fuzz-plugin", "failing-allocation-at-creation")

    s = plugin_seed()
    s.byte(FAULT)
    s.byte(3)  # image fetch status
    s.below(2, 0)
    s.below(12, 8)  # kOfxStatErrMemory
    create(s)
    render(s, HOST_MEMORY)
    s.byte(FAULT)
    s.byte(0)  # a refused property
    s.below(44, 27)  # row bytes
    s.below(12, 7)
    s.flag(False)
    s.flag(True)
    s.flag(False)
    render(s, HOST_MEMORY)
    s.write("fuzz-plugin", "faults-image-fetch-and-row-bytes")

    def own_layout(s):
        for _ in range(2):  # output, then source
            s.byte(3)
            s.below(41, 16)
            s.below(41, 8)
            s.below(5, 2)
            s.flag(False)
            s.flag(True)  # negative row bytes
            s.unit(0.5)
            s.byte(1)
            s.below(65, 40)
            s.byte(0)

    def gpu_args(s):
        s.below(4, 2)
        s.byte(1)  # OpenCL enabled, no queue
        s.small_int(1, 1)
        s.byte(2)  # CUDA and Metal flags
        s.small_int(1, 1)
        s.small_int(1, 0)

    s = plugin_seed()
    create(s)
    render(s, HOST_MEMORY, rewrite_image=own_layout)
    render(s, HOST_MEMORY, rewrite_args=gpu_args)
    s.write("fuzz-plugin", "rewritten-records-and-gpu-flags")

    s = plugin_seed()
    create(s)
    s.byte(FAULT)
    s.byte(11)  # every call of one OpenCL function fails
    s.below(15, 1)  # clEnqueueReadBuffer
    s.below(7, 2)  # CL_OUT_OF_HOST_MEMORY
    render(s, OPENCL)
    s.byte(FAULT)
    s.byte(10)  # one call of the render thread fails
    s.below(32, 2)
    s.below(7, 0)
    render(s, THUMBNAIL)
    s.write("fuzz-plugin", "failing-opencl-calls")

    s = plugin_seed()
    create(s)
    s.byte(FAULT)
    s.byte(12)  # the instance's declarations
    s.below(1, 0)  # the first instance
    s.below(4, 0)  # OpenCL render support
    s.byte(2)  # a value of the standard's
    s.below(5, 1)  # "false"
    render(s, OPENCL)  # sent all the same: undeclared renders reach the effect by default
    s.byte(FAULT)
    s.byte(13)  # the host refuses what the declarations rule out
    s.flag(False)
    render(s, OPENCL)  # refused before the plug-in sees it
    render(s, HOST_MEMORY)
    s.write("fuzz-plugin", "declarations-rewritten-and-refused")


# Operations of fuzz-parsers (byte % 5).
FRAME_RANGE, FRAME_PATTERN, PARAM_VALUES, COMMAND_LINE, NUMBERS = range(5)
PARAM_KINDS = [1, 2, 3, 1, 2, 3, 1, 1, 3, 4, 1, 1, 0, 0, 0]  # components, in the fuzzer's order
CHOICE = 7


def text(s, value, maximum):
    data = value.encode()
    s.below(maximum + 1, len(data))
    s.data += data


def param_values(s, assignments, animates=False):
    s.byte(PARAM_VALUES)
    for index, components in enumerate(PARAM_KINDS):
        s.flag(animates)
        s.flag(False)  # no range
        if index == CHOICE:
            s.flag(False)  # the default options
    s.below(4, len(assignments) - 1)
    for key, assignment in assignments:
        s.flag(key)
        text(s, assignment, 48)
    s.below(100, 0)
    s.below(100, 20)


def parser_seeds():
    s = Seed()
    for value in ("0-10", "7", "10-3", "0-2147483647", " 3 - 4"):
        s.byte(FRAME_RANGE)
        text(s, value, 24)
    s.write("fuzz-parsers", "frame-ranges")

    s = Seed()
    for value in ("frames/frame_%04d.png", "a%%b_%03d.tif", "clip.mp4", "x%d%d.exr"):
        s.byte(FRAME_PATTERN)
        text(s, value, 40)
        s.below(1000, 42)
        s.data += (123456).to_bytes(4, "big")
        text(s, "frame_0042.png", 24)
    s.write("fuzz-parsers", "frame-patterns")

    s = Seed()
    param_values(s, [(False, "Width=2.5"), (False, "Offset=1,-2"), (False, "Tint=#FF8000"),
                     (False, "Glow=0,0.5,0,0.25")])
    param_values(s, [(False, "Count=9"), (False, "Enabled=true"), (False, "Mode=Dotted"),
                     (False, "Caption=a=b, c")])
    param_values(s, [(False, "Cells=1,2"), (False, "Grid=1,2,3"), (False, "Mode=2"),
                     (False, "Position=0.5,1e3,-4")])
    s.write("fuzz-parsers", "set-every-kind")

    s = Seed()
    param_values(s, [(True, "Width@3=1.5"), (True, "Mode@0=Dotted"), (True, "Tint@12=1,0,0"),
                     (False, "Width=2")], animates=True)
    s.write("fuzz-parsers", "keys-and-a-clash")

    s = Seed()
    s.byte(COMMAND_LINE)
    args = ["in_%04d.exr", "out.mp4", "--frames", "3-7", "--set", "Width=2", "--key",
            "Width@4=3"]
    s.below(9, len(args))
    for arg in args:
        text(s, arg, 32)
    s.write("fuzz-parsers", "command-line")

    s = Seed()
    for value in (0.3921568691730499, 1e300, 5e-324):
        s.byte(NUMBERS)
        s.raw32(0)
        s.data = s.data[:-5]
        s.byte(0)
        s.data += struct.pack(">d", value)
        s.edge(1)
    s.write("fuzz-parsers", "numbers")


if __name__ == "__main__":
    overlay_seeds()
    plugin_seeds()
    parser_seeds()
