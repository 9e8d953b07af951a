// The record layout and number fields, as exact strings.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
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

// The field as std::to_chars makes it: the exponent of the magnitude
// rounded to 7 significant digits chooses the form, fixed with the
// decimals that leave 7 digits, or the exponent form.
std::string reference_real(float value) {
    const double v = value;
    const auto right = [](std::string s, size_t width) { return std::string(width > s.size() ? width - s.size() : 0, ' ') + s; };
    char buf[64];
    if (std::isfinite(v) && v != 0.0) {
        const std::string sci(buf, std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 6).ptr);
        const int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
        if (exp >= -1 && exp <= 6) {
            const int decimals = exp < 0 ? 7 : 6 - exp;
            std::string fixed(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr);
            if (decimals == 0) fixed += '.';
            return right(fixed, 11) + "    ";
        }
    }
    return format_real(value);  // the exponent form and the words: one path only
}

// The fixed form is laid from the float's binary value: the same field as
// std::to_chars gives over every power of ten of the form (floats beside
// each power, beside each rounding point of the 7th digit, exact ties of
// the digit after it) and at random over every exponent.
TEST(FormatReal, FixedFormAsToCharsMakesIt) {
    std::vector<float> values;
    const auto around = [&values](float f, int ulps) {
        for (int i = 0; i < ulps; ++i) {
            values.push_back(f);
            values.push_back(-f);
            f = std::nextafter(f, 0.0f);
        }
    };
    std::mt19937 random(7);
    for (int t = -2; t <= 7; ++t) {
        const double power = std::pow(10.0, t);
        around(std::nextafter(static_cast<float>(power), INFINITY), 2000);
        // Halfway between two 7-digit texts (and a tenth of a unit beside), rounded to a float.
        for (int i = 0; i < 3000; ++i) {
            const double n = 1000000.0 + static_cast<double>(random() % 9000000u);
            for (const double off : {0.5, 0.4, 0.6}) around(static_cast<float>((n + off) * power / 1e6), 3);
        }
        around(static_cast<float>(9.9999995 * power), 50);
    }
    // Exact ties: floats whose digit after the 7th is a 5 and the last.
    for (const float f : {0.50390625f, 0.12890625f, 1.0078125f, 3.9921875f, 1234.0625f, 4321.9375f, 12345.125f,
                          54321.875f, 123456.25f, 654321.75f, 1234567.5f, 2345678.5f})
        around(f, 3);
    for (int i = 0; i < 300000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    for (const float f : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                          INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN()})
        values.push_back(f);
    size_t differing = 0;
    for (const float f : values)
        if (format_real(f) != reference_real(f) && ++differing <= 5)
            ADD_FAILURE() << f << ": " << format_real(f) << " against " << reference_real(f);
    EXPECT_EQ(differing, 0u);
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

// The records write_int32_record hands to a destination of `limit` columns.
std::vector<std::string> int32_records(const std::vector<int32_t>& values, int limit) {
    struct Sink : RecordSink {
        int limit = 0;
        std::vector<std::string> records;
        void put_record(std::string_view line) override { records.emplace_back(line); }
        int line_limit() const override { return limit; }
    } sink;
    sink.limit = limit;
    write_int32_record(sink, values.data(), values.size());
    return sink.records;
}

// Statements of 32-bit integers alone (the activation-time file's) are laid
// out as any statement: 12-column fields, a field that would pass the line's
// end starting the next record; extremes, zero, signs, lines full to the
// last column and one field over, narrow and wide destinations; the same
// records from the integers alone, without items.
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
            std::vector<int32_t> plain;
            for (const Item& item : items) plain.push_back(item.int_value());
            EXPECT_EQ(int32_records(plain, limit), want) << limit << " " << count;
        }
    EXPECT_EQ(layout_records(std::vector<Item>{}, 80), std::vector<std::string>{" "});
    EXPECT_EQ(int32_records({}, 80), std::vector<std::string>{" "});
    // A narrower destination than one field: each field alone, after an empty record.
    EXPECT_EQ(layout_records({int32_t{5}}, 10), (std::vector<std::string>{"", "           5"}));
    EXPECT_EQ(int32_records({5}, 10), (std::vector<std::string>{"", "           5"}));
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
