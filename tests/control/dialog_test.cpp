// The conditions dialog and the naming of the recording and its outputs.
#include <gtest/gtest.h>

#include <deque>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "control/dialog.hpp"

namespace atmap::control {
namespace {

// Stands in for the operator's terminal as both the sink the dialog writes to and the source it
// reads from. Shown lines are converted to UTF-8, so expectations can be written as plain
// literals. Typed lines pass through `to_sjis` first, as the dialog reads that encoding.
struct Terminal : RecordSink, LineSource {
    std::deque<std::string> typed;
    std::vector<std::string> shown;  // UTF-8
    // Counts calls of the clear callback that `DialogRun` hands to the dialog; a full dialog is
    // expected to clear once.
    int clears = 0;

    void put_record(std::string_view l) override { shown.push_back(to_utf8(l)); }
    int line_limit() const override { return 80; }
    std::string next_line(Awaits) override {
        // Running out of scripted answers throws, so a dialog that asks one question too many
        // fails the test instead of waiting for input.
        if (typed.empty()) throw std::runtime_error("dialog asked more than the script holds");
        std::string l = to_sjis(typed.front());
        typed.pop_front();
        return l;
    }
};

// Runs the whole conditions dialog in its constructor, so each test only inspects `c`, `t.shown`
// and `t.typed` afterwards. `c` and `control` start value-initialised, and the dialog's prompts
// come out in Japanese.
struct DialogRun {
    Terminal t;
    Conditions c{};
    ControlState control{};
    explicit DialogRun(std::initializer_list<std::string> typed) {
        t.typed = typed;
        CONDITIONS_DIALOG(t, t, [this] { ++t.clears; }, c, control, Language::Japanese);
    }
};

// The stored channels are the shown leads plus 8: lead 13 becomes channel 21, 23 becomes 31 and 37
// becomes 45. The same offset appears in a later test, where leads 1, 2 and 64 become 9, 10 and
// 72.
TEST(ConditionsDialog, OneAcceptsAllDefaults) {
    DialogRun r({"1"});
    EXPECT_EQ(r.c.PRINT_FLAG, 1);
    EXPECT_EQ(r.c.R_RATIO, 0.5f);
    EXPECT_EQ(r.c.CORR_MIN, 0.95f);
    EXPECT_EQ(r.c.DISPLAY_LEADS(1), 21);
    EXPECT_EQ(r.c.DISPLAY_LEADS(2), 31);
    EXPECT_EQ(r.c.DISPLAY_LEADS(3), 45);
    EXPECT_EQ(r.t.clears, 1);
    // Answering "1" ends the dialog at once, so exactly the banner, the summary and the closing
    // question are shown.
    const std::vector<std::string> expected = {
        " " + std::string(55, '+'),
        " このプログラムは32秒間連続的に波形認識を行い、",
        " 60誘導点のATを多心拍同時に測定するものです。",
        " 動かす前に32秒データ＊.datがドライブd:のフォルダ\\data\\map",
        " にあることを確認してください。",
        " " + std::string(55, '+'),
        " 表示する誘導：　　　　　　　　　　13, 23, 37",
        " 波形認識の相関係数：　　　　　　　0.95以上",
        " 微分R波の振幅（最大を１とした比）：0.5以上",
        " 選択心拍の印刷： 　　　　　　　　　印刷する",
        " ",
        " 条件は以上でいいですか？ y or n  (1/0)",
    };
    EXPECT_EQ(r.t.shown, expected);
}

TEST(ConditionsDialog, WalkingThroughKeepsDefaultsAndShowsValues) {
    // "0" declines the summary, and the four "1"s accept the leads, the coefficient, the ratio and
    // printing in turn.
    DialogRun r({"0", "1", "1", "1", "1"});
    EXPECT_EQ(r.c.CORR_MIN, 0.95f);
    EXPECT_EQ(r.c.PRINT_FLAG, 1);
    // Index 12 skips the twelve lines of the first screen.
    const std::vector<std::string> tail(r.t.shown.begin() + 12, r.t.shown.end());
    const std::vector<std::string> expected = {
        " 表示する誘導は13, 23, 37です。",
        " 表示する誘導はこれでいいですか？ y or n  (1/0)",
        " 波形認識の相関係数0.95でいいですか? y or n  (1/0)",
        " 係数 :  0.9500000    ",
        " 微分R波の振幅比0.5でいいですか? y or n  (1/0)",
        " R ratio :  0.5000000    ",
        " 心拍を印刷しますか? y or n (1/0)",
        " 印刷する",
    };
    EXPECT_EQ(tail, expected);
}

TEST(ConditionsDialog, OtherLeadsCoefficientRatioAndNoPrint) {
    // A number typed for the coefficient or ratio reads by its columns: "9" becomes 0.09 and "3"
    // becomes 0.03. A print answer of 11 is stored as typed and shown as no printing.
    DialogRun r({"0", "0", "1", "2", "64", "0", "9", "0", "3", "11"});
    EXPECT_EQ(r.c.DISPLAY_LEADS(1), 9);
    EXPECT_EQ(r.c.DISPLAY_LEADS(2), 10);
    EXPECT_EQ(r.c.DISPLAY_LEADS(3), 72);
    EXPECT_EQ(r.c.CORR_MIN, 0.09f);
    EXPECT_EQ(r.c.R_RATIO, 0.03f);
    EXPECT_EQ(r.c.PRINT_FLAG, 11);
    EXPECT_EQ(r.t.shown.back(), " 印刷しない");
    const auto& s = r.t.shown;
    EXPECT_NE(std::find(s.begin(), s.end(), " enter first_lead  :"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), " 係数を入れてください(0.0 - 1.0)  :"), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), " 微分R波の振幅比を入れてください (0.0 - 1.0)  :"), s.end());
}

TEST(ConditionsDialog, LeadsOutsideTheMappingAreAskedAgain) {
    // After the two "0"s, the first three leads typed are 0, 5 and 65. The range message appears
    // once and first_lead is asked twice, so all three leads are read before any is checked, and
    // then all three are asked again.
    DialogRun r({"0", "0", "0", "5", "65", "13", "23", "37", "1", "1", "1"});
    EXPECT_EQ(r.c.DISPLAY_LEADS(1), 21);
    EXPECT_EQ(r.c.DISPLAY_LEADS(3), 45);
    const auto& s = r.t.shown;
    EXPECT_EQ(std::count(s.begin(), s.end(), " 誘導番号は1から64の範囲で入れてください。"), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), " enter first_lead  :"), 2);
}

// A y/n word at the four yes/no questions and the print question reads as
// 1 or 0; a number still reads by its columns.
TEST(ConditionsDialog, YesNoWordsAnswerTheQuestions) {
    struct Case {
        std::initializer_list<std::string> typed;
        int32_t print_flag;
        float corr_min;
        int16_t first_channel;
    };
    const Case cases[] = {
        {{"y"}, 1, 0.95f, 21},
        {{" YES "}, 1, 0.95f, 21},
        {{"n", "Yes", "Y", "yes", "N"}, 0, 0.95f, 21},
        {{"No", "no", "1", "2", "3", "NO", "9", "y", "no"}, 0, 0.09f, 9},
        {{"N", "y", "y", "y", "Yes"}, 1, 0.95f, 21},
    };
    for (const auto& c : cases) {
        DialogRun r(c.typed);
        EXPECT_EQ(r.c.PRINT_FLAG, c.print_flag);
        EXPECT_EQ(r.c.CORR_MIN, c.corr_min);
        EXPECT_EQ(r.c.DISPLAY_LEADS(1), c.first_channel);
        EXPECT_EQ(std::count(r.t.shown.begin(), r.t.shown.end(), " 数字で入れてください。"), 0);
        // An empty script shows that every answer was read, none skipped and none left over.
        EXPECT_TRUE(r.t.typed.empty());
    }
}

// Any other non-number, at any numeric answer, writes the plea and the
// question once more and reads again: the run goes on.
TEST(ConditionsDialog, TyposAreAskedAgain) {
    // The order is: "abc" gets the plea, "0" declines the summary, "x" gets the plea, "0" declines
    // the leads, and "y" at first_lead gets the plea. The leads are then 13, 23 and 37. "0"
    // declines the coefficient, "q" gets the plea, "5" reads as 0.05, "1" accepts the ratio, "y?"
    // gets the plea and "1" prints.
    DialogRun r({"abc", "0", "x", "0", "y", "13", "23", "37", "0", "q", "5", "1", "y?", "1"});
    EXPECT_EQ(r.c.CORR_MIN, 0.05f);
    EXPECT_EQ(r.c.PRINT_FLAG, 1);
    EXPECT_EQ(r.t.clears, 1);
    // Index 11 keeps the first screen's closing question, so the first plea is seen repeating it.
    const std::vector<std::string> tail(r.t.shown.begin() + 11, r.t.shown.end());
    const std::string plea = " 数字で入れてください。";
    const std::vector<std::string> expected = {
        " 条件は以上でいいですか？ y or n  (1/0)",
        plea,
        " 条件は以上でいいですか？ y or n  (1/0)",
        " 表示する誘導は13, 23, 37です。",
        " 表示する誘導はこれでいいですか？ y or n  (1/0)",
        plea,
        " 表示する誘導はこれでいいですか？ y or n  (1/0)",
        " enter first_lead  :",
        plea,  // a y/n word is no lead number
        " enter first_lead  :",
        " enter second_lead  :",
        " enter third_lead  :",
        " 波形認識の相関係数0.95でいいですか? y or n  (1/0)",
        " 係数を入れてください(0.0 - 1.0)  :",
        plea,
        " 係数を入れてください(0.0 - 1.0)  :",
        " 係数 :  5.0000001E-02",
        " 微分R波の振幅比0.5でいいですか? y or n  (1/0)",
        " R ratio :  0.5000000    ",
        " 心拍を印刷しますか? y or n (1/0)",
        plea,
        " 心拍を印刷しますか? y or n (1/0)",
        " 印刷する",
    };
    EXPECT_EQ(tail, expected);
}

// Both helpers compare whole fixed-width fields. `name` takes all 32 bytes, padding included, and
// `padded` blank-fills a string to `n` bytes, returning it through the comma operator.
std::string name(const FixedText<32>& t) { return std::string(t.c, 32); }
std::string padded(std::string s, size_t n) { return s.resize(n, ' '), s; }

TEST(NameFiles, NamesFormedFromTheTypedName) {
    struct Case {
        const char* typed;
        const char* recording;
        const char* base;
    };
    // The base name is the typed text up to its first blank or '.'. A leading blank therefore
    // gives an empty base and the path "d:\data\map\.dat". `DATA_NAME` instead keeps the first six
    // typed bytes as they are.
    const Case cases[] = {
        {"abc", "d:\\data\\map\\abc.dat", "abc"},
        {"12345", "d:\\data\\map\\12345.dat", "12345"},
        {"ab cd", "d:\\data\\map\\ab.dat", "ab"},
        {"", "d:\\data\\map\\.dat", ""},
        {" abc", "d:\\data\\map\\.dat", ""},
        {"ABC", "d:\\data\\map\\ABC.dat", "ABC"},
        {"abc.dat", "d:\\data\\map\\abc.dat", "abc"},
        {"abcdef.dat", "d:\\data\\map\\abcdef.dat", "abcdef"},
        // "abcdefgh" once read as "abcdef": a longer name is now refused (see below).
    };
    for (const auto& c : cases) {
        Terminal t;
        t.typed = {c.typed};
        FileNames n{};
        NAME_FILES(t, t, n, Language::Japanese);
        const std::string folder = std::string("d:\\data\\map\\") + c.base;
        EXPECT_EQ(std::string(n.RECORDING_PATH.c, 30), padded(c.recording, 30)) << c.typed;
        EXPECT_EQ(name(n.AT_FILE_NAME), padded(folder + "at.txt", 32)) << c.typed;
        EXPECT_EQ(name(n.LOG_FILE_NAME), padded(folder + "log.txt", 32)) << c.typed;
        EXPECT_EQ(name(n.IMAGE_NAMES[0]), padded(folder + "at1.bmp", 32)) << c.typed;
        EXPECT_EQ(name(n.IMAGE_NAMES[4]), padded(folder + "at5.bmp", 32)) << c.typed;
        EXPECT_EQ(std::string(n.DATA_NAME.c, 6), padded(std::string(c.typed).substr(0, 6), 6));
        // A single prompt shows that none of these names was refused.
        EXPECT_EQ(t.shown, std::vector<std::string>{" 解析するfile名をいれてください (xxx.dat) :"});
    }
}

// A name longer than six columns would be cut and name another recording:
// refused and asked again, before the character check. A Japanese character
// counts two columns; what follows the first blank or '.' does not count.
TEST(NameFiles, NamesLongerThanSixColumnsAreAskedAgain) {
    struct Case {
        const char* typed;
        bool refused;
        const char* at_file;  // formed from the typed name, or from "ok" after a refusal
    };
    const Case cases[] = {
        {"pat0012", true, "d:\\data\\map\\okat.txt"},
        {"abcdefg.dat", true, "d:\\data\\map\\okat.txt"},
        {"abcdefg/", true, "d:\\data\\map\\okat.txt"},  // too long first, not a forbidden character
        {"表表表x", true, "d:\\data\\map\\okat.txt"},
        {"表表表", false, "d:\\data\\map\\表表表at.txt"},
        {"pat001.dat", false, "d:\\data\\map\\pat001at.txt"},
        {"abc defghij", false, "d:\\data\\map\\abcat.txt"},
        {"abc.defghij", false, "d:\\data\\map\\abcat.txt"},
    };
    for (const auto& c : cases) {
        Terminal t;
        // The second answer "ok" satisfies the retry, so every refused case ends with names formed
        // from "ok".
        t.typed = {c.typed, "ok"};
        FileNames n{};
        NAME_FILES(t, t, n, Language::Japanese);
        const std::vector<std::string> refused = {" 解析するfile名をいれてください (xxx.dat) :",
                                                  " ファイル名は6文字以内で入れてください。",
                                                  " 解析するfile名をいれてください (xxx.dat) :"};
        EXPECT_EQ(t.shown, c.refused ? refused : std::vector<std::string>{refused[0]}) << c.typed;
        // Names are stored as the converted bytes, so the expected path goes through `to_sjis` as
        // well.
        EXPECT_EQ(std::string(n.AT_FILE_NAME.c, 32), padded(to_sjis(c.at_file), 32)) << c.typed;
    }
}

TEST(NameFiles, NamesThatWouldLeaveTheFolderAreAskedAgain) {
    Terminal t;
    t.typed = {"../x", "a\\b", "c:x", "表x"};  // 表 ends in byte 0x5C: no backslash
    FileNames n{};
    NAME_FILES(t, t, n, Language::Japanese);
    // "../x", "a\b" and "c:x" are refused, and "表x" is accepted, so the character check reads a
    // two-byte character as a whole.
    EXPECT_EQ(std::count(t.shown.begin(), t.shown.end(), " ファイル名に使えない文字があります。"), 3);
    EXPECT_EQ(std::string(n.AT_FILE_NAME.c, 32), padded(to_sjis("d:\\data\\map\\表xat.txt"), 32));
}

TEST(NameFiles, NamesHoldingControlBytesAreAskedAgain) {
    Terminal t;
    // A NUL would end the host path early ("x" for "x<NUL>.dat"); a trail byte is checked too.
    t.typed = {std::string("x\0", 2), "a\tb", "\x1b", "z\x7f", std::string("\x81\0", 2), "ok"};
    FileNames n{};
    NAME_FILES(t, t, n, Language::Japanese);
    // All five scripted names before "ok" are refused, including "x" with a NUL after it and a
    // lead byte followed by a NUL.
    EXPECT_EQ(std::count(t.shown.begin(), t.shown.end(), " ファイル名に使えない文字があります。"), 5);
    EXPECT_EQ(std::string(n.LOG_FILE_NAME.c, 32), padded("d:\\data\\map\\oklog.txt", 32));
}

}  // namespace
}  // namespace atmap::control
