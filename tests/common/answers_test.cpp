// Free-form words and fixed-column fields of typed answers.
#include <gtest/gtest.h>

#include <deque>

#include "common/answers.hpp"
#include "common/error.hpp"

namespace atmap {
namespace {

// next_line hands out the given lines in order and throws once they run out, so a read wanting
// more lines than a case supplies fails, and left() shows how many were never taken.
class Lines : public LineSource {
public:
    Lines(std::initializer_list<std::string> l) : lines_(l) {}
    std::string next_line(Awaits) override {
        if (lines_.empty()) throw std::runtime_error("no more lines");
        std::string l = lines_.front();
        lines_.pop_front();
        return l;
    }
    size_t left() const { return lines_.size(); }

private:
    std::deque<std::string> lines_;
};

// The whole ten-character buffer is compared, so the blank padding after a word is checked too.
std::string text(const FixedText<10>& t) { return std::string(t.c, 10); }

// Blank lines are passed over until one holds a word; blanks, commas and slashes end an unquoted
// word, quotes keep blanks inside it, and a fourteen-letter word is cut to its first ten.
TEST(ReadAnswer, FirstWordOfFirstLineThatHoldsOne) {
    struct Case {
        std::initializer_list<std::string> lines;
        const char* expected;
    };
    const Case cases[] = {
        {{"  s"}, "s         "},
        {{"s,x"}, "s         "},
        {{"x y"}, "x         "},
        {{"'a b' c"}, "a b       "},
        {{"\"it's\""}, "it's      "},
        {{"'it''s' x"}, "it's      "},  // a doubled quote stands for one
        {{"''''"}, "'         "},
        {{"", "   ", "c"}, "c         "},
        {{"select"}, "select    "},
        {{"abcdefghijklmn"}, "abcdefghij"},
        {{"s/x"}, "s         "},
    };
    for (const auto& c : cases) {
        Lines in(c.lines);
        FixedText<10> t{};
        READ_ANSWER(in, t);
        EXPECT_EQ(text(t), c.expected) << *c.lines.begin();
        // Zero lines left shows the reader consumes any blank lines before the word.
        EXPECT_EQ(in.left(), 0u);
    }
}

TEST(ReadAnswer, CommaOrSlashFirstKeepsThePreviousWord) {
    FixedText<10> t{};
    set_text(t, "c");
    // A comma or slash before any word leaves the target's earlier word in place.
    for (const char* line : {",", "  /x", ",c"}) {
        Lines in{line};
        READ_ANSWER(in, t);
        EXPECT_EQ(text(t), "c         ") << line;
    }
}

TEST(ReadAnswer, CommandComparesTheWholeWord) {
    FixedText<10> t{};
    set_text(t, "x");
    EXPECT_TRUE(is_answer(t, 'x'));
    set_text(t, "exit");
    EXPECT_FALSE(is_answer(t, 'x'));
    set_text(t, "ss");
    EXPECT_FALSE(is_answer(t, 's'));
    FixedText<10> never_read{};  // zero bytes until the first answer
    EXPECT_FALSE(is_answer(never_read, 'c'));
}

// A blank line is passed over to reach 2.5, while a word that is no number leaves the value as it
// was.
TEST(ReadAnswer, RealTargetIgnoresAWordThatIsNoNumber) {
    float v = 1.0f;
    Lines a{"", "2.5"};
    READ_ANSWER(a, v);
    EXPECT_EQ(v, 2.5f);
    Lines b{"hello"};
    READ_ANSWER(b, v);
    EXPECT_EQ(v, 2.5f);
    Lines plus{"+3.5"};  // a leading plus is part of the number
    READ_ANSWER(plus, v);
    EXPECT_EQ(v, 3.5f);
}

TEST(FixedColumns, Integers) {
    struct Case {
        const char* line;
        int columns;
        int32_t value;
    };
    // Only the first columns characters count and blanks among them are dropped: with 3 columns,
    // 1000 reads as 100, 1 2 as 12, and three blanks or an empty line as 0.
    const Case cases[] = {
        {"1", 3, 1},     {"  1", 3, 1}, {"   1", 3, 0}, {"1000", 3, 100}, {"", 3, 0},
        {"-5", 3, -5},   {"1 2", 3, 12}, {"01", 2, 1},  {" 1", 2, 1},     {"11", 2, 11},
        {"+7", 3, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(read_fixed_int(c.line, c.columns), c.value) << c.line;
}

TEST(FixedColumns, RealsWithTwoImpliedDecimals) {
    struct Case {
        const char* line;
        float value;
    };
    // Without a point the digits are hundredths, so 95 reads 0.95 and 100 reads 1.0; a written
    // point overrides that, and only four columns are read, so 0.955 becomes 0.95.
    const Case cases[] = {
        {"0.9", 0.9f}, {"95", 0.95f}, {"1", 0.01f}, {"0.955", 0.95f}, {".975", 0.975f},
        {"", 0.0f},    {"9 5", 0.95f}, {"-.5", -0.5f}, {"100", 1.0f}, {"+.5", 0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(read_fixed_real(c.line, 4, 2), c.value) << c.line;
}

TEST(FixedColumns, NonNumbersReadAsNothing) {
    for (const char* line : {"y", "1a", "-", "1.2.3"}) {
        EXPECT_EQ(read_fixed_int(line, 3), std::nullopt) << line;
    }
    for (const char* line : {"y", "ab", ".", "1.2."}) {
        EXPECT_EQ(read_fixed_real(line, 4, 2), std::nullopt) << line;
    }
}

// Blanks and tabs around the word are ignored, but yES is rejected because only all lower, all
// upper or capitalised spellings count.
TEST(YesNoWords, TheFiveSpellingsOfEachAndNothingElse) {
    for (const char* w : {"y", "Y", "yes", "Yes", "YES", "  yes ", "y\t"}) EXPECT_EQ(yes_no_word(w), true) << w;
    for (const char* w : {"n", "N", "no", "No", "NO", " n"}) EXPECT_EQ(yes_no_word(w), false) << w;
    for (const char* w : {"", "yES", "ye", "nope", "y y", "1", "oui", "NO!"}) EXPECT_EQ(yes_no_word(w), std::nullopt) << w;
}

}  // namespace
}  // namespace atmap
