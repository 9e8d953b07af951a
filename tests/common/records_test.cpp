// The record layout and number fields, as exact strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records.hpp"
#include "common/sjis.hpp"

namespace atmap {
namespace {

struct RealCase {
    float value;
    const char* field;
};

TEST(FormatReal, FixedAndExponentForms) {
    const RealCase cases[] = {
        {0.95f, "  0.9500000    "},
        {1.0f, "   1.000000    "},
        {-0.5f, " -0.5000000    "},
        {1234.5f, "   1234.500    "},
        {0.05f, "  5.0000001E-02"},
        {0.0f, "  0.0000000E+00"},
        {-0.0f, "  0.0000000E+00"},
        {0.9734567f, "  0.9734567    "},
        {0.5f, "  0.5000000    "},
        {0.1f, "  0.1000000    "},
        {9999999.0f, "   9999999.    "},
        {10000000.0f, "  1.0000000E+07"},
        {-0.05f, " -5.0000001E-02"},
        {0.099999994f, "  9.9999994E-02"},  // below 0.1 at 7 digits: exponent form
        {123456.7f, "   123456.7    "},
        {1.0e-10f, "  1.0000000E-10"},  // two-digit exponents
        {1.0e12f, "  1.0000000E+12"},
        {3.4e38f, "  3.4000000E+38"},
        {-2.5e-20f, " -2.4999999E-20"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.field) << c.value;
}

TEST(FormatInt, RightJustified) {
    EXPECT_EQ(format_int(35, 12), "          35");
    EXPECT_EQ(format_int(-2, 12), "          -2");
    EXPECT_EQ(format_int(0, 7), "      0");
    EXPECT_EQ(format_int(-32768, 7), " -32768");
}

TEST(Layout, MatchRecordOfSixtyFourColumns) {
    auto r = layout_records({"k=", int32_t{3}, "r=", 0.9734567f, ";  time_dif", int32_t{-2}, int16_t{1234}}, 80);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], " k=           3 r=  0.9734567     ;  time_dif          -2   1234");
    EXPECT_EQ(r[0].size(), 64u);
}

// Statements of 32-bit integers alone (the activation-time file's) are laid
// out as any statement: 12-column fields, a field that would pass the line's
// end starting the next record; extremes, zero, signs, lines full to the
// last column and one field over, narrow and wide destinations.
TEST(Layout, IntegerStatementsAsFieldByField) {
    const std::vector<int32_t> values = {0, 7, -7, 198, 100, -100, 2147483647, -2147483647 - 1, 123456789, -99999};
    for (const int limit : {12, 13, 23, 24, 25, 71, 72, 73, 80, 200})
        for (const size_t count : {size_t{1}, size_t{5}, size_t{6}, size_t{7}, size_t{12}, size_t{64}, size_t{65}}) {
            std::vector<Item> items;
            std::vector<std::string> want(1);
            for (size_t i = 0; i < count; ++i) {
                const int32_t v = values[(i * 7 + i / 10) % values.size()];
                items.emplace_back(v);
                std::string field = std::to_string(v);
                field.insert(0, 12 - field.size(), ' ');
                if (static_cast<int>(want.back().size() + 12) > limit) want.emplace_back();
                want.back() += field;
            }
            EXPECT_EQ(layout_records(items, limit), want) << limit << " " << count;
        }
    EXPECT_EQ(layout_records(std::vector<Item>{}, 80), std::vector<std::string>{" "});
    // A narrower destination than one field: each field alone, after an empty record.
    EXPECT_EQ(layout_records({int32_t{5}}, 10), (std::vector<std::string>{"", "           5"}));
}

// A number that ends exactly at column 80 stays on the record; one more goes to the next.
TEST(Layout, NumberEndingAtTheLastColumn) {
    const std::string text(55, 't');  // columns 1..56 with its blank
    const auto full = layout_records({text, int32_t{1}, int32_t{2}}, 80);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size(), 80u);
    EXPECT_EQ(full[0].substr(68), "           2");
    const auto over = layout_records({text, int32_t{1}, int32_t{2}, int16_t{3}}, 80);
    EXPECT_EQ(over, (std::vector<std::string>{full[0], "      3"}));
}

TEST(Layout, SingleIntegerAndEmptyStatement) {
    EXPECT_EQ(layout_records({int32_t{35}}, 80), std::vector<std::string>{"          35"});
    EXPECT_EQ(layout_records({}, 80), std::vector<std::string>{" "});
}

TEST(Layout, SixtyFourIntegersMakeElevenLines) {
    std::vector<Item> items;
    for (int i = 0; i < 64; ++i) items.emplace_back(int32_t{97});
    auto r = layout_records(items, 80);
    ASSERT_EQ(r.size(), 11u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i].size(), 72u);
    EXPECT_EQ(r[10].size(), 48u);
}

TEST(Layout, TextsJoinDirectlyAfterOneBlank) {
    std::string name = "d:\\data\\map\\abcat.txt";
    name.resize(32, ' ');
    auto r = layout_records({jp("データ"), name, jp("を保存します。yes or no?  <y/n>")}, 80);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], " " + jp("データ") + name + jp("を保存します。yes or no?  <y/n>"));
}

TEST(Layout, TextAfterNumberTakesABlank) {
    auto r = layout_records({jp("選択心拍は"), int32_t{35}, jp("拍です。")}, 80);
    EXPECT_EQ(r, std::vector<std::string>{" " + jp("選択心拍は") + "          35 " + jp("拍です。")});
}

TEST(Layout, TextThatDoesNotFitStartsANewRecord) {
    std::string a(70, 'a');
    auto r = layout_records({a, std::string(20, 'b')}, 80);
    EXPECT_EQ(r, (std::vector<std::string>{" " + a, " " + std::string(20, 'b')}));
    auto longer = layout_records({std::string(100, 'c')}, 80);
    EXPECT_EQ(longer, (std::vector<std::string>{" " + std::string(79, 'c'), std::string(21, 'c')}));
}

}  // namespace
}  // namespace atmap
