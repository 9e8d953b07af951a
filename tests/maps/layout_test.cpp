// Electrode layouts: the shipped default grid, and the clear errors that a
// lab's own file gets when something is wrong with it.
#include <gtest/gtest.h>

#include <string>

#include "maps/layout.hpp"
#include "analysis/quality_table.hpp"
#include "support/scratch.hpp"

namespace atmap::maps {
namespace {

// Builds the default grid of leads, eight to a row, all on panel "front": lead j sits at column
// (j-1)%8 and row 7-(j-1)/8, so lead 1 is at (0, 7), lead 9 at (0, 6) and lead 57 at (0, 0).
std::string grid_csv() {
    std::string s = "lead,x,y,panel\n";
    for (int j = 1; j <= LEADS; ++j)
        s += std::to_string(j) + "," + std::to_string((j - 1) % 8) + "," + std::to_string(7 - (j - 1) / 8) + ",front\n";
    return s;
}

// grid_csv() with line `line` (1-based, header = 1) replaced.
std::string with_line(int line, const std::string& replacement) {
    std::string s = grid_csv();
    size_t start = 0;
    for (int i = 1; i < line; ++i) start = s.find('\n', start) + 1;
    const size_t end = s.find('\n', start);
    return s.replace(start, end - start, replacement);
}

TEST(ElectrodeLayout, DefaultGridIsTheShippedFile) {
    const Layout d = default_layout();
    EXPECT_EQ(d.position[0].x, 0.0);
    EXPECT_EQ(d.position[0].y, 7.0);   // lead 1 top left
    EXPECT_EQ(d.position[7].x, 7.0);   // lead 8 top right
    EXPECT_EQ(d.position[56].y, 0.0);  // lead 57 bottom left
    // The shipped file must parse to the default layout, and layout_csv must write the default
    // back to those exact bytes.
    const std::string shipped = test::read_file(std::string(ATMAP_SOURCE_DIR) + "/data/layouts/grid8x8.csv");
    const Layout file = parse_layout(shipped, "grid8x8.csv");
    EXPECT_EQ(file.panels, d.panels);
    for (int j = 0; j < LEADS; ++j) {
        EXPECT_EQ(file.position[j].x, d.position[j].x) << j + 1;
        EXPECT_EQ(file.position[j].y, d.position[j].y) << j + 1;
    }
    EXPECT_EQ(layout_csv(d), shipped);
}

TEST(ElectrodeLayout, PanelsInOrderOfAppearance) {
    std::string s = "lead,x,y,panel\r\n";
    for (int j = 1; j <= LEADS; ++j)
        s += std::to_string(j) + "," + std::to_string(j % 8) + ".5," + std::to_string(j / 8) + "e0," +
             (j % 2 ? "posterior" : "\"anterior, left\"") + "\r\n";
    const Layout l = parse_layout(s, "vest.csv");
    EXPECT_EQ(l.panels, (std::vector<std::string>{"posterior", "anterior, left"}));
    EXPECT_EQ(l.panel[0], 0);
    EXPECT_EQ(l.panel[1], 1);
    EXPECT_EQ(l.position[2].x, 3.5);
}

TEST(ElectrodeLayout, ErrorsNameTheProblem) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "vest.csv:1: the header must be lead,x,y,panel"},
        {with_line(1, "lead,x,y"), "vest.csv:1: the header must be lead,x,y,panel"},
        {with_line(13, ""), "vest.csv: leads missing: 12"},
        {with_line(13, "5,9,9,front"), "vest.csv:13: lead 5 is already on line 6"},
        {with_line(4, "65,1,1,front"), "vest.csv:4: lead must be a whole number 1..64, not '65'"},
        {with_line(4, "3.0,1,1,front"), "vest.csv:4: lead must be a whole number 1..64, not '3.0'"},
        {with_line(4, "3,one,1,front"), "vest.csv:4: x of lead 3 is not a number: 'one'"},
        {with_line(4, "3,1,nan,front"), "vest.csv:4: y of lead 3 is not a number: 'nan'"},
        {with_line(4, "3,1e300,1,front"), "vest.csv:4: x of lead 3 is beyond +-1000000: '1e300'"},
        {with_line(4, "3,1,-1000001,front"), "vest.csv:4: y of lead 3 is beyond +-1000000: '-1000001'"},
        {with_line(4, "3,1,1"), "vest.csv:4: 3 fields, expected 4 (lead,x,y,panel)"},
        {with_line(4, "3,1,1,"), "vest.csv:4: lead 3 has no panel name"},
        {with_line(4, "3,0,7,front"), "vest.csv:4: lead 3 is at the same place as lead 1 in panel front"},
        {with_line(4, "3,\"1,1,front"), "vest.csv: record 4: a quoted field is never closed"},
    };
    // Each case must throw a FormatError with exactly this text; if parse_layout returns normally,
    // the case fails.
    for (const auto& c : cases) {
        try {
            parse_layout(c.text, "vest.csv");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Two leads at one place on different panels are fine.
    EXPECT_NO_THROW(parse_layout(with_line(4, "3,0,7,back"), "vest.csv"));
    // Coordinates at the limit are fine.
    EXPECT_NO_THROW(parse_layout(with_line(4, "3,-1000000,1e6,front"), "vest.csv"));
}

}  // namespace
}  // namespace atmap::maps
