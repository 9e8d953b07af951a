// The catalogue: both languages of every text usable in a window, the same
// placeholders in both, and the README's table in step with it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/sjis.hpp"
#include "common/texts.hpp"

namespace atmap {
namespace {

TEST(Catalogue, EveryTextFitsAWindowInBothLanguages) {
    for (const CatalogueEntry& e : CATALOGUE) {
        const std::string ja(e.ja), en(e.en);
        EXPECT_EQ(to_utf8(to_sjis(ja)), ja) << "no Shift-JIS form: " << ja;
        for (unsigned char c : en) EXPECT_LT(c, 0x80) << en;
        EXPECT_EQ(ja.find("{}") == std::string::npos, en.find("{}") == std::string::npos) << en;
        EXPECT_LE(to_sjis(ja).size(), 72u) << ja;
        EXPECT_LE(en.size(), 72u) << en;
    }
}

TEST(Catalogue, SayFillsTheValueAndConverts) {
    EXPECT_EQ(say(Language::Japanese, Msg::LeadsAre, "13, 23, 37"), to_sjis("表示する誘導は13, 23, 37です。"));
    EXPECT_EQ(say(Language::English, Msg::LeadsAre, "1, 2, 3"), "The display leads are 1, 2, 3.");
    EXPECT_EQ(say(Language::English, Msg::TypeANumber), "Please type a number.");
    // A value written into a Japanese text goes in before the conversion.
    EXPECT_EQ(say(Language::Japanese, Msg::SummaryPrint, "印刷する"), to_sjis("選択心拍の印刷： 　　　　　　　　　印刷する"));
}

TEST(Catalogue, TheReadmeTableHoldsEveryText) {
    std::ifstream f(ATMAP_README);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string readme = ss.str();
    ASSERT_FALSE(readme.empty());
    for (const CatalogueEntry& e : CATALOGUE) {
        const std::string row = "| `" + std::string(e.ja) + "` | `" + std::string(e.en) + "` |\n";
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
}

}  // namespace
}  // namespace atmap
