/*
 * Tests labels from text to pixels: what a label says, the dot glyphs that spell it, how drawLabel
 * spaces them, and which objects get a label, where and at what size. The text, choice and
 * placement tests run tables of inputs against fixed results. The drawing tests paint into an
 * in-memory TestFrame, then read pixels back or compare two frames. Several drawLabel tests build
 * their expected frame from drawSmallGlyph and drawLargeGlyph, so they check spacing and clipping,
 * while a wrong dot pattern shows up in the font tables instead.
 */
#include "TestFrame.h"

#include "overlay/Labels.h"
#include "overlay/Nodes.h"
#include "overlay/Overlay.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vextrel {
namespace {

using test::TestFrame;

// The three parts are exact in binary and differ from one another, so rowsDrawn can compare with
// == and a swapped channel makes the glyph tests fail.
constexpr ColorTriple kInk{1.0f, 0.5f, 0.25f};

TEST(LabelText, StylesZeroToSix) {
    struct Case {
        const char* name;
        LabelContent style;
        std::int32_t id, k;
        float time;
        const char* text;
    };
    // The binary rows fit id x 17 cut to 8 bits: 15 x 17 = 255 gives eight ones, and 16 x 17 = 272
    // = 256 + 16 leaves bit 4 alone. The memory rows show the identifier in the upper half, and
    // their lower half fits k x 0x1234 + 100 x time: 20 x 4660 + 100 = 93300, less 65536, is 27764
    // = 0x6C74, with no carry into 0xABCD.
    const Case cases[] = {
        {"hex tag", LabelContent::RandomHex, 0x1234, 0, 0.0f, "0X1234"},
        {"hex tag moves with time", LabelContent::RandomHex, 0x1234, 0, 1.5f, "0X1243"},
        {"hex tag, style 0", LabelContent::Coordinates, 0x1234, 2, 1.5f, "0X1261"},
        {"hex tag, style 2", LabelContent::Custom, 0x1234, 2, 1.5f, "0X1261"},
        {"hex tag keeps the low 16 bits", LabelContent::RandomHex, 0xFFFF, 0, 0.1f, "0X0000"},
        {"sequence", LabelContent::Sequential, 7, 0, 0.0f, "VXR001"},
        {"sequence, later", LabelContent::Sequential, 7, 2, 3.0f, "NOD009"},
        {"sequence, negative time", LabelContent::Sequential, 7, 0, -7.0f, "NOD-13"},
        {"timecode", LabelContent::Timecode, 0, 0, 0.0f, "00:00:00:00"},
        {"timecode, one second", LabelContent::Timecode, 0, 0, 1.0f, "00:00:01:00"},
        {"timecode, all fields", LabelContent::Timecode, 99, 3, 5000.0f, "01:26:08:12"},
        {"timecode, negative time", LabelContent::Timecode, 0, 0, -1.0f, "00:00:-1:00"},
        {"binary, all ones", LabelContent::Binary, 15, 0, 0.0f, "11111111"},
        {"binary, bit 4", LabelContent::Binary, 16, 0, 0.0f, "00010000"},
        {"memory address", LabelContent::HexMemory, 1, 1, 0.0f, "0X00011234"},
        {"memory address wraps the low half", LabelContent::HexMemory, 0xABCD, 20, 1.0f,
         "0XABCD6C74"},
        {"glyph style has no text", LabelContent::Katakana, 0, 0, 0.0f, ""},
        {"unknown style", static_cast<LabelContent>(11), 0, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatLabelText(c.id, c.k, c.time, c.style).view(), c.text) << c.name;
    }
}

// Crosses each style with hostile times and integers and checks the length and the terminator, not
// the wording. A new style that prints wider fields has to keep passing here, because negative and
// very large values need more characters than ordinary ones.
TEST(LabelText, ExtremeInputsStayInTheBuffer) {
    // NaN, the infinities, 3e9 and 1e30 have no int32 value (the largest is 2147483647), so a
    // plain cast of them would be undefined behaviour in C++.
    const float times[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           -3e9f,
                           3e9f,
                           -1e30f};
    const std::int32_t values[] = {std::numeric_limits<std::int32_t>::min(), -1, 0,
                                   std::numeric_limits<std::int32_t>::max()};
    // Starts one below the first style and ends one above the last glyph-word style, 10, so values
    // outside the enumeration are formatted too.
    for (std::int32_t style = -1; style <= 11; ++style) {
        for (float time : times) {
            for (std::int32_t v : values) {
                const LabelText text =
                    formatLabelText(v, v, time, static_cast<LabelContent>(style));
                // ASSERT rather than EXPECT: a bad length must end the test before the next line
                // uses it as an index. The cast turns a negative length into a huge one, which
                // fails as well, and "less than" keeps one place for the terminator.
                ASSERT_LT(static_cast<std::size_t>(text.length), kLabelTextCapacity);
                EXPECT_EQ(text.chars[static_cast<std::size_t>(text.length)], '\0');
            }
        }
    }
    // NaN times truncate to INT32_MIN in every field.
    EXPECT_EQ(formatLabelText(0, 0, std::numeric_limits<float>::quiet_NaN(), LabelContent::Timecode)
                  .view(),
              "-15:-8:-5:-8");
}

// Ties chooseGlyphWord to the variant lists of GlyphWordTables below. At time 0 the rows fit
// variant 2 x k, wrapped by the number of variants: track index 1 gives 2 of 4, {5, 6}; target
// index 2 gives 4 mod 3 = 1, {4, 5}. For Katakana at index 0, time 2 moves one variant on, and
// time -2 moves one back, which wraps to the last of the six instead of a negative index.
TEST(GlyphWords, VariantFollowsIndexAndTime) {
    struct Case {
        const char* name;
        LabelContent style;
        std::int32_t k;
        float time;
        std::vector<int> glyphs;
    };
    const Case cases[] = {
        {"katakana first variant", LabelContent::Katakana, 0, 0.0f, {11, 12, 13, 14}},
        {"katakana at time 2", LabelContent::Katakana, 0, 2.0f, {15, 16, 17}},
        {"katakana, negative time wraps", LabelContent::Katakana, 0, -2.0f, {17, 23, 19}},
        {"track, index 1", LabelContent::JapaneseTrack, 1, 0.0f, {5, 6}},
        {"target, index 2", LabelContent::JapaneseTarget, 2, 0.0f, {4, 5}},
        {"lock, index 1", LabelContent::ChineseLock, 1, 0.0f, {3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphWord* word = chooseGlyphWord(c.k, c.time, c.style);
        // The next line dereferences the word, so a null result has to stop the test here.
        ASSERT_NE(word, nullptr);
        // Only the first `count` entries belong to the word; the rest of the array is left out of
        // the comparison.
        EXPECT_EQ(std::vector<int>(word->glyphs.begin(), word->glyphs.begin() + word->count),
                  c.glyphs);
    }
    // A style that is written as text has no glyph words, and null is how the caller learns this.
    EXPECT_EQ(chooseGlyphWord(0, 0.0f, LabelContent::HexMemory), nullptr);
}

/// The rows, top first, that a glyph drawn at dot size 1 with its cell at (0, 0) shows.
std::vector<int> rowsDrawn(TestFrame& frame, std::int32_t width, std::int32_t height) {
    // Row 0 is the bottom of the frame, so the scan starts at height - 1 to list rows top first,
    // as the font tables do. The leftmost column ends up as the highest bit: in a cell 3 wide, ink
    // in columns 0 and 1 reads 110 = 0x06, the second row of '1'.
    std::vector<int> rows;
    for (std::int32_t y = height - 1; y >= 0; --y) {
        int bits = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            bits = bits * 2 + (frame.rgb(x, y) == kInk ? 1 : 0);
        }
        rows.push_back(bits);
    }
    return rows;
}

// Covers the hex digits, the 'X' of the 0X prefix and the colon of timecodes. Characters without a
// pattern must leave the cell blank: '-' does, so a negative field shows a gap where its sign
// stands, and 'a' is not folded to 'A' although 'x' draws the same as 'X'.
TEST(Fonts, SmallFontMatchesItsTable) {
    const std::vector<std::pair<char, std::vector<int>>> table{
        {'0', {0x07, 0x05, 0x05, 0x05, 0x07}},
        {'1', {0x02, 0x06, 0x02, 0x02, 0x07}},
        {'2', {0x07, 0x01, 0x07, 0x04, 0x07}},
        {'3', {0x07, 0x01, 0x07, 0x01, 0x07}},
        {'4', {0x05, 0x05, 0x07, 0x01, 0x01}},
        {'5', {0x07, 0x04, 0x07, 0x01, 0x07}},
        {'6', {0x07, 0x04, 0x07, 0x05, 0x07}},
        {'7', {0x07, 0x01, 0x01, 0x01, 0x01}},
        {'8', {0x07, 0x05, 0x07, 0x05, 0x07}},
        {'9', {0x07, 0x05, 0x07, 0x01, 0x07}},
        {'A', {0x02, 0x05, 0x07, 0x05, 0x05}},
        {'B', {0x06, 0x05, 0x06, 0x05, 0x06}},
        {'C', {0x03, 0x04, 0x04, 0x04, 0x03}},
        {'D', {0x06, 0x05, 0x05, 0x05, 0x06}},
        {'E', {0x07, 0x04, 0x06, 0x04, 0x07}},
        {'F', {0x07, 0x04, 0x06, 0x04, 0x04}},
        {'X', {0x05, 0x05, 0x02, 0x05, 0x05}},
        {'x', {0x05, 0x05, 0x02, 0x05, 0x05}},
        {':', {0x00, 0x02, 0x00, 0x02, 0x00}},
        {'G', {0, 0, 0, 0, 0}},
        {'-', {0, 0, 0, 0, 0}},
        {'a', {0, 0, 0, 0, 0}},
    };
    for (const auto& [character, rows] : table) {
        // A fresh frame of exactly one cell for each character, so no ink is carried over from the
        // one before.
        TestFrame frame(3, 5);
        drawSmallGlyph(frame.view(), character, 0, 0, kInk, 1);
        EXPECT_EQ(rowsDrawn(frame, 3, 5), rows) << "character " << character;
    }
}

// Each row of the table is one glyph, eight bytes from top to bottom, with 0x80 as the leftmost
// column.
TEST(Fonts, LargeGlyphsMatchTheirTable) {
    const std::vector<std::vector<int>> table{
        {0x00, 0x7E, 0x42, 0x7E, 0x42, 0x7E, 0x24, 0x42},
        {0x20, 0x7C, 0x44, 0xFE, 0x44, 0x7C, 0x44, 0x44},
        {0x10, 0x10, 0xFE, 0x10, 0x10, 0xFE, 0x10, 0x10},
        {0x00, 0x18, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x10, 0x7C, 0x54, 0x7C, 0x54, 0x7C, 0x10, 0x10},
        {0x7E, 0x40, 0x7E, 0x02, 0x02, 0x7E, 0x00, 0x00},
        {0x24, 0x7E, 0x24, 0x7E, 0x24, 0x7E, 0x24, 0x00},
        {0xFE, 0x82, 0xBA, 0xAA, 0xBA, 0x82, 0xFE, 0x00},
        {0x10, 0xFE, 0x38, 0x54, 0xFE, 0x10, 0x38, 0x54},
        {0x78, 0x48, 0x78, 0x48, 0x78, 0x0A, 0x7A, 0x0A},
        {0x40, 0x40, 0x7C, 0x40, 0x20, 0x10, 0x08, 0x00},
        {0x7E, 0x02, 0x02, 0x7E, 0x02, 0x04, 0x08, 0x30},
        {0x00, 0x24, 0x42, 0x00, 0x00, 0x08, 0x10, 0x00},
        {0x3E, 0x22, 0x02, 0x04, 0x08, 0x10, 0x20, 0x00},
        {0x7E, 0x42, 0x42, 0x7E, 0x04, 0x08, 0x10, 0x20},
        {0x7E, 0x08, 0x7E, 0x08, 0x08, 0x14, 0x22, 0x00},
        {0x7E, 0x08, 0x08, 0x08, 0x14, 0x22, 0x41, 0x00},
        {0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00},
        {0x00, 0x42, 0x42, 0x22, 0x12, 0x0A, 0x06, 0x02},
        {0x00, 0x24, 0x24, 0x24, 0x04, 0x08, 0x10, 0x00},
        {0x7E, 0x00, 0x7E, 0x10, 0x10, 0x10, 0x10, 0x10},
        {0x24, 0x00, 0x7E, 0x08, 0x08, 0x14, 0x22, 0x00},
        {0x10, 0x7E, 0x12, 0x12, 0x22, 0x42, 0x02, 0x00},
        {0x24, 0x7E, 0x24, 0x00, 0x7E, 0x42, 0x7E, 0x42},
        {0xFE, 0x10, 0x7C, 0x10, 0xFE, 0x10, 0x10, 0x10},
    };
    // Glyph numbers start at 1 and table rows at 0, hence the number - 1 below. The words in
    // GlyphWordTables use the same numbers, so moving a glyph changes what those words draw.
    for (std::int32_t number = 1; number <= 25; ++number) {
        TestFrame frame(8, 8);
        drawLargeGlyph(frame.view(), largeGlyph(number), 0, 0, kInk, 1);
        EXPECT_EQ(rowsDrawn(frame, 8, 8), table[static_cast<std::size_t>(number - 1)])
            << "glyph " << number;
    }
}

// Pins the number, order and length of the variants. Order matters because a variant is chosen by
// position: swapping two entries would change which word an object shows at a given time.
TEST(Fonts, GlyphWordTables) {
    const std::vector<std::vector<std::vector<int>>> table{
        {{1, 2}, {3, 4}, {5, 6}, {7, 8}},
        {{9, 10}, {4, 5}, {6, 3}},
        {{11, 12, 13, 14}, {15, 16, 17}, {16, 18, 19}, {12, 20, 19}, {21, 22, 17}, {17, 23, 19}},
        {{24, 25}, {5, 1}, {3, 7}},
    };
    // The glyph-word styles are the values 7 to 10, and row style - 7 of the table belongs to
    // each. Renumbering LabelContent breaks this loop.
    for (std::int32_t style = 7; style <= 10; ++style) {
        std::vector<std::vector<int>> variants;
        for (const GlyphWord& word : glyphWordVariants(static_cast<LabelContent>(style))) {
            variants.emplace_back(word.glyphs.begin(), word.glyphs.begin() + word.count);
        }
        EXPECT_EQ(variants, table[static_cast<std::size_t>(style - 7)]) << "style " << style;
    }
    // A text style gives an empty list, matching the null that chooseGlyphWord returns for it.
    EXPECT_TRUE(glyphWordVariants(LabelContent::HexMemory).empty());
}

TEST(Labels, DotsAreSquaresOfTheLabelSize) {
    TestFrame frame(20, 20);
    drawSmallGlyph(frame.view(), '1', 4, 3, kInk, 2);
    // Top row 0x02: the middle dot, columns 6..7, rows 3 + 8 .. 3 + 9.
    EXPECT_EQ(frame.rgb(6, 11), kInk);
    EXPECT_EQ(frame.rgb(7, 12), kInk);
    // Column 5 lies just left of the middle dot, so a dot that grew or shifted to the left would
    // be caught here.
    EXPECT_EQ(frame.rgb(5, 12), (ColorTriple{}));
    // Bottom row 0x07: columns 4..9, rows 3..4.
    EXPECT_EQ(frame.rgb(4, 3), kInk);
    EXPECT_EQ(frame.rgb(9, 4), kInk);
    // The five rows of '1' hold 1 + 2 + 1 + 1 + 3 = 8 dots of 2 x 2 pixels, so 32 pixels change.
    // The count catches stray ink that the single probes miss.
    EXPECT_EQ(frame.changedPixels(TestFrame(20, 20)), 4 * (1 + 2 + 1 + 1 + 3));
}

// The letters of a sequence label are not drawn from the small font, even 'X', which has a pattern
// there. Each becomes a solid square of 2s x 2s pixels, raised 2s above the baseline, while the
// digits after it are ordinary glyphs.
TEST(Labels, SequenceLettersAreSquares) {
    const std::int32_t s = 2;
    TestFrame frame(80, 30);
    drawLabel(frame.view(), 7, 0, 0.0f, 3, 5, kInk, s, LabelContent::Sequential); // "VXR001"
    TestFrame expected(80, 30);
    FrameView& view = expected.view();
    for (int i = 0; i < 3; ++i) {
        // A letter takes the same 4s step as a digit. With s = 2 the squares start at columns 3,
        // 11 and 19, each 4 pixels wide, and fill rows 9 to 12.
        const int x = 3 + 4 * i * s;
        for (int y = 5 + 2 * s; y < 5 + 4 * s; ++y) {
            for (int c = x; c < x + 2 * s; ++c) {
                float* p = view.pixels + view.offset(c, y);
                p[0] = kInk.r;
                p[1] = kInk.g;
                p[2] = kInk.b;
            }
        }
    }
    // Three letters have used 3 x 4s = 12s, so the digits "001" stand at 12s, 16s and 20s.
    drawSmallGlyph(view, '0', 3 + 12 * s, 5, kInk, s);
    drawSmallGlyph(view, '0', 3 + 16 * s, 5, kInk, s);
    drawSmallGlyph(view, '1', 3 + 20 * s, 5, kInk, s);
    EXPECT_EQ(frame.differenceFrom(expected), "");
}

// The step is the glyph width plus one empty dot: 3 + 1 = 4 dots for small characters, 8 + 1 = 9
// for large glyphs. At s = 3 that is 12 and 27 pixels.
TEST(Labels, TextAndGlyphWordsAdvanceByCell) {
    const std::int32_t s = 3;
    TestFrame text(120, 40);
    drawLabel(text.view(), 0x1234, 0, 0.0f, 2, 4, kInk, s, LabelContent::RandomHex);
    TestFrame byHand(120, 40);
    const char* characters = "0X1234";
    for (int i = 0; i < 6; ++i) {
        drawSmallGlyph(byHand.view(), characters[i], 2 + 4 * i * s, 4, kInk, s);
    }
    EXPECT_EQ(text.differenceFrom(byHand), "");

    TestFrame word(120, 40);
    drawLabel(word.view(), 0, 0, 0.0f, 2, 4, kInk, s, LabelContent::Katakana);
    TestFrame glyphs(120, 40);
    for (int i = 0; i < 4; ++i) {
        // Index 0 at time 0 selects the first Katakana variant, {11, 12, 13, 14}, so the glyph
        // number is simply 11 + i.
        drawLargeGlyph(glyphs.view(), largeGlyph(11 + i), 2 + 9 * i * s, 4, kInk, s);
    }
    EXPECT_EQ(word.differenceFrom(glyphs), "");
}

// Clipping must cut pixels and must not move or drop whole characters. At x = -11 and dot size 4
// the first character loses its left 11 columns, and a small glyph covering rows 12 to 31 loses
// its part from row 20 up.
TEST(Labels, PartlyOutsideDrawsTheInsidePart) {
    // The same label on a large frame, cropped, must equal the label on a small frame.
    const std::int32_t offset = 30;
    for (LabelContent style : {LabelContent::RandomHex, LabelContent::Sequential,
                               LabelContent::Timecode, LabelContent::ChineseLock}) {
        SCOPED_TRACE(static_cast<int>(style));
        TestFrame small(40, 20);
        drawLabel(small.view(), 99, 1, 2.5f, -11, 12, kInk, 4, style);
        TestFrame large(100, 80);
        // Shifted by 30 the label starts at column 19, inside the large frame. It may run past
        // column 99 there, which does no harm, because the crop reads columns 30 to 69 only.
        drawLabel(large.view(), 99, 1, 2.5f, -11 + offset, 12 + offset, kInk, 4, style);
        TestFrame crop(40, 20);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                float* p = crop.view().pixels + crop.view().offset(x, y);
                const ColorTriple c = large.rgb(x + offset, y + offset);
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
        EXPECT_EQ(small.differenceFrom(crop), "");
        // Two blank frames would also be equal, so this makes sure that something was drawn.
        EXPECT_GT(small.changedPixels(TestFrame(40, 20)), 0);
    }
}

// A label is shown while the object's hash lies below the density. The comparison is strict: hash
// 0 passes at 23 but not at 0, and hash 37 fails at 23. NodeShape::None and showLabels = false
// each suppress the label even at density 100.
TEST(LabelChoice, DensityAndShape) {
    struct Case {
        const char* name;
        float density;
        bool showLabels;
        NodeShape shape;
        std::uint32_t id;
        std::int32_t k;
        bool shown;
    };
    const Case cases[] = {
        {"density 23, hash 0", 23.0f, true, NodeShape::OutlinedBox, 0, 0, true},
        {"density 23, hash 37", 23.0f, true, NodeShape::OutlinedBox, 0, 1, false},
        {"density 100", 100.0f, true, NodeShape::FilledCircle, 5, 9, true},
        {"density 100 under None", 100.0f, true, NodeShape::None, 5, 9, false},
        {"density 100, labels off", 100.0f, false, NodeShape::TextOnly, 5, 9, false},
        {"density 0", 0.0f, true, NodeShape::OutlinedBox, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Starting from the defaults in each round keeps one case's settings out of the next.
        RenderSettings s = defaultRenderSettings();
        s.labelDensity = c.density;
        s.showLabels = c.showLabels;
        s.nodeShape = c.shape;
        EXPECT_EQ(labelShown(c.id, c.k, s), c.shown) << c.name;
    }
}

// Below a node the label starts at the node's left edge, 100 - 30 = 70, and drops by the half
// height plus 8 x textSize. A text-only label is centred on the object and ignores the half sizes.
// Six characters of 4 dots are 24 dots wide, so x moves back by 12 x size and y down by 5 x size /
// 2, rounded down: for size 5, 60 and 12.
TEST(LabelPlacement, BelowTheNodeOrCentredWhenTextOnly) {
    struct Case {
        const char* name;
        NodeShape shape;
        std::int32_t textSize;
        std::uint32_t id;
        std::int32_t k;
        std::int64_t x, y;
        std::int32_t size;
    };
    // Object at (100.9, 80.2): X = 100, Y = 80; node half width 30, half height 20.
    const Case cases[] = {
        {"below the node", NodeShape::OutlinedBox, 2, 0, 0, 70, 80 - 16 - 20, 2},
        {"textSize 1", NodeShape::FilledBox, 1, 0, 0, 70, 80 - 8 - 20, 1},
        {"text only, hash 0", NodeShape::TextOnly, 2, 0, 0, 100 - 60, 80 - 12, 5},
        // h = 13 x 5 = 65: (25 / 30 x 0.4 + 1) x 3 = 4 in single precision.
        {"text only, hash 65", NodeShape::TextOnly, 3, 5, 0, 100 - 48, 80 - 10, 4},
        // h = 91: (21 / 30 x 0.3 + 0.6) = 0.81, trunc(0.81) = 0, raised to 1.
        {"text only, smallest", NodeShape::TextOnly, 1, 7, 0, 100 - 12, 80 - 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = defaultRenderSettings();
        s.nodeShape = c.shape;
        s.textSize = c.textSize;
        // The fractions .9 and .2 are there to prove that the position is truncated; rounding
        // would give X = 101 and fail each row.
        const LabelPlacement place =
            labelPlacement({100.9f, 80.2f, 0.0f, 0.0f, c.id}, c.k, 30, 20, s);
        EXPECT_EQ(place.x, c.x);
        EXPECT_EQ(place.y, c.y);
        EXPECT_EQ(place.size, c.size);
    }
}

} // namespace
} // namespace vextrel
