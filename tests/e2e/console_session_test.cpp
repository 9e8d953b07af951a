// Whole sessions of the real program in console mode, on a recording built
// here so that every output follows by hand from its construction:
//
// * Display lead 13 (channel 21) carries a pulse of 510 on rows p-2..p for
//   every beat p = 1000, 2000, ..., 31000; leads 23 and 37 stay zero. The
//   combined signal then falls steepest at p and p+1 (slope -780300), so each
//   pulse is a candidate at p, and the search ends with the earliest zero of
//   the window, row 100.
// * A pulse of 510 over three of 51 samples has mean 30 and deviation 120
//   exactly, so all sums are exact in single precision: a beat matched with
//   itself gives r = 1 exactly at lag 0. The beats at 5000 and 17000 are
//   inverted (-510): every lag where the pulses do not overlap gives exactly
//   r = 45900 / 734400 = 0.0625, first reached at lag -10.
// * Candidate 100 sees only zeros: not a number at every lag, r stays 0.
// * Every other lead j steps from 1000 down to 0 after row p - 100 + d(j),
//   d(j) = 40 + j, so its steepest fall is at window position d(j); lead 13
//   falls at 100 (its pulse), leads 23 and 37 are flat (position 3).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 32000;
constexpr int kChannels = 72;
constexpr int kDisplayChannel = 21;  // lead 13
constexpr std::streamsize RECORDING_SIZE = 4608000;
const std::vector<int> kInverted = {5000, 17000};

int step_position(int lead) { return 40 + lead; }
bool is_inverted(int p) { return std::find(kInverted.begin(), kInverted.end(), p) != kInverted.end(); }

std::vector<int> pulses() {
    std::vector<int> p;
    for (int t = 1000; t <= 31000; t += 1000) p.push_back(t);
    return p;
}

// The recording as described at the top; `flat_display` leaves lead 13 at
// zero over rows 100..1000 (the no-data case).
std::vector<unsigned char> make_recording(bool flat_display = false) {
    std::vector<int16_t> s(static_cast<size_t>(kRows) * kChannels, 0);
    auto at = [&](int channel, int row) -> int16_t& {
        return s[static_cast<size_t>(row - 1) * kChannels + (channel - 1)];
    };
    for (int p : pulses()) {
        for (int r = p - 2; r <= p; ++r) at(kDisplayChannel, r) = static_cast<int16_t>(is_inverted(p) ? -510 : 510);
        for (int lead = 1; lead <= 64; ++lead) {
            if (lead == 13 || lead == 23 || lead == 37) continue;
            const int last_high = p - 100 + step_position(lead);
            for (int r = last_high - 30; r <= last_high; ++r) at(lead + 8, r) = 1000;
        }
    }
    if (flat_display)
        for (int r = 1; r <= 1500; ++r) at(kDisplayChannel, r) = 0;
    std::vector<unsigned char> bytes;
    bytes.reserve(s.size() * 2);
    for (int16_t v : s) {
        const auto u = static_cast<uint16_t>(v);
        bytes.push_back(static_cast<unsigned char>(u >> 8));
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
    }
    return bytes;
}

// Independent field formatting: numbers right-justified in their columns.
std::string col(long v, int width) {
    std::string d = std::to_string(v);
    return std::string(static_cast<size_t>(width) - d.size(), ' ') + d;
}

const std::string kR1 = "   1.000000    ";
const std::string kRInverted = "  6.2500000E-02";
const std::string kRZero = "  0.0000000E+00";

std::string match_line(int k, const std::string& r, int lag, int time) {
    return " k=" + col(k, 12) + " r=" + r + " ;  time_dif" + col(lag, 12) + col(time, 7) + "\r\n";
}

// The activation times of a beat measured `shift` ms before its pulse.
std::array<int, 64> at_row(int shift, bool inverted) {
    std::array<int, 64> row{};
    for (int lead = 1; lead <= 64; ++lead) row[lead - 1] = step_position(lead) + shift;
    row[12] = inverted ? 107 : 100;  // lead 13: its own pulse (the inverted one falls into -510 at 107)
    row[22] = 3;                     // leads 23 and 37 are flat
    row[36] = 3;
    return row;
}

struct Beat {
    int time;
    std::array<int, 64> at;
};

std::string at_file(const std::vector<Beat>& beats) {
    std::string f = col(static_cast<long>(beats.size()), 12) + "\r\n";
    for (const auto& b : beats) {
        f += col(b.time, 12) + "\r\n";
        for (int i = 0; i < 64; ++i) {
            f += col(b.at[i], 12);
            if (i % 6 == 5 || i == 63) f += "\r\n";
        }
    }
    return f;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("atmap-e2e-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        fs::remove_all(root);
        folder = root / "data" / "map";
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(root);
    }

    void write_recording(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }

    Result run(const std::vector<std::string>& script, const std::string& extra = "") {
        const fs::path in = root / "script.txt", out = root / "stdout.txt", err = root / "stderr.txt";
        std::ofstream s(in, std::ios::binary);
        for (const auto& l : script) s << l << "\n";
        s.close();
        const std::string cmd = std::string(ATMAP_BINARY) + " --console --drive d=" + root.string() + " " + extra +
                                " <" + in.string() + " >" + out.string() + " 2>" + err.string();
        Result r;
        const int w = std::system(cmd.c_str());
        r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    static std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> v;
        std::stringstream ss(text);
        for (std::string l; std::getline(ss, l);) v.push_back(l);
        return v;
    }

    static int count(const std::vector<std::string>& v, const std::string& line) {
        return static_cast<int>(std::count(v.begin(), v.end(), line));
    }

    fs::path root, folder;
};

// The first lines of every session: accept the defaults, name the recording.
const std::vector<std::string> kDefaults = {"1", "abc"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The click at pixel 150 lands near 1000 ms: the beat at 1000 is selected.
const std::vector<std::string> kSelect1000 = {"s", "@click 150 150", "y", "x"};

std::string expected_match_log(bool accept_inverted) {
    std::string log;
    auto ps = pulses();
    int k = 0;
    for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
        ++k;
        if (!is_inverted(*it)) log += match_line(k, kR1, 0, *it);
        else log += match_line(k, kRInverted, -10, accept_inverted ? *it - 10 : 0);
    }
    log += match_line(k + 1, kRZero, 0, 0);
    return log;
}

std::vector<Beat> expected_beats(bool accept_inverted) {
    std::vector<Beat> beats;
    for (int p : pulses()) {
        if (!is_inverted(p)) beats.push_back({p, at_row(0, false)});
        else if (accept_inverted) beats.push_back({p - 10, at_row(10, true)});
    }
    return beats;
}

// The chart records of beats numbered from `first` on the running tile grid.
std::string chart_log(const std::vector<Beat>& beats, int tiles_before) {
    std::string log;
    int count_in_table = 0;
    for (const auto& b : beats) {
        ++count_in_table;
        const int tile = tiles_before + count_in_table - 1;  // 0-based since start-up
        const int in_page = tile % 32;
        int off_x = 50 + 105 * (in_page / 4), off_y = 80 + 110 * (in_page % 4);
        if (in_page % 4 == 0 && tile > 0) {
            // The record shows the position before the column change.
            if (in_page == 0) off_x = 785;
            else off_x -= 105;
            off_y = 520;
        }
        log += " print on time" + col(b.time, 7) + col(count_in_table, 12) + "\r\n";
        log += " off_x" + col(off_x, 7) + " off_y" + col(off_y, 7) + "\r\n";
    }
    return log;
}

TEST_F(Session, DefaultsSelectComputeSaveExit) {
    write_recording("abc.dat", make_recording());
    auto r = run(kDefaults + kSelect1000 + std::vector<std::string>{"c", "d", "y", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto beats = expected_beats(false);
    EXPECT_EQ(slurp(folder / "abcat.txt"), at_file(beats));
    EXPECT_EQ(slurp(folder / "abclog.txt"),
              " selected time" + col(800, 12) + "\r\n" + expected_match_log(false) + chart_log(beats, 0));

    const auto out = lines(r.out);
    EXPECT_EQ(count(out, " d:\\data\\map\\abc.dat" + std::string(11, ' ') + "を読み込み中です。"), 1);
    EXPECT_EQ(count(out, " d:\\data\\map\\abc.dat" + std::string(11, ' ') + "ecg dataを表示"), 1);
    EXPECT_EQ(count(out, " 選択した点（msec）" + col(1000, 12)), 1);
    EXPECT_EQ(count(out, " 計算中"), 1);
    EXPECT_EQ(count(out, " 選択心拍は" + col(29, 12) + " 拍です。"), 1);
    EXPECT_EQ(count(out, " ACT_fileを作成保存しました。"), 1);
    EXPECT_EQ(count(out, " 波形選択(s), 全波形計算(c),保存(d), 戻る(o), 終了(x)"), 4);
    // Each charted beat writes one blank record to its page, and the compute one to the command window.
    EXPECT_EQ(count(out, " "), 1 + 29 + 1);  // the dialog's empty line, the tiles, the compute's end
    EXPECT_TRUE(fs::exists(folder / "abcat1.bmp"));
    EXPECT_EQ(fs::file_size(folder / "abcat1.bmp"), 54u + 1000u * 750u * 3u);
    EXPECT_FALSE(fs::exists(folder / "abcat2.bmp"));
}

TEST_F(Session, WalkedDialogOtherLeadsLowCoefficientNoPrint) {
    write_recording("abc.dat", make_recording());
    // Leads 13, 23, 23: the same combined signal; coefficient 0.05 accepts the
    // inverted beats at lag -10; ratio 0.50; no charts.
    auto r = run(std::vector<std::string>{"0", "0", "13", "23", "23", "0", "5", "0", "50", "0", "abc"} + kSelect1000 +
                 std::vector<std::string>{"c", "d", "Y", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto beats = expected_beats(true);
    EXPECT_EQ(slurp(folder / "abcat.txt"), at_file(beats));
    EXPECT_EQ(slurp(folder / "abclog.txt"), " selected time" + col(800, 12) + "\r\n" + expected_match_log(true));
    const auto out = lines(r.out);
    EXPECT_EQ(count(out, " 係数 :  5.0000001E-02"), 1);
    EXPECT_EQ(count(out, " R ratio :  0.5000000    "), 1);
    EXPECT_EQ(count(out, " 印刷しない"), 1);
    EXPECT_FALSE(fs::exists(folder / "abcat1.bmp"));
}

TEST_F(Session, CancelledRefusedAndAcceptedSelections) {
    write_recording("abc.dat", make_recording());
    // Cancel, then a click at pixel 10 (66 ms: candidate 100 is nearest, refused),
    // then a right press (3333 ms: the beat at 3000, accepted), compute before and after.
    auto r = run(kDefaults + std::vector<std::string>{"c", "s", "@click 300 100", "n", "s", "@click 10 100", "no",
                                                      "s", "@rclick 5 5", "yes", "anything", "c", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    EXPECT_EQ(count(out, " 波形選択(s)で心拍を選んでから計算してください。"), 1);
    EXPECT_EQ(count(out, " エラー、200から3000msecの範囲にしてください。"), 1);
    EXPECT_EQ(count(out, " 選択した点（msec）" + col(3000, 12)), 1);
    EXPECT_EQ(count(out, " 計算中"), 1);
    const auto beats = expected_beats(false);
    EXPECT_EQ(slurp(folder / "abclog.txt"),
              " selected time" + col(2800, 12) + "\r\n" + expected_match_log(false) + chart_log(beats, 0));
}

TEST_F(Session, SixComputationsFillFivePagesAndASixth) {
    write_recording("abc.dat", make_recording());
    std::vector<std::string> script = kDefaults + kSelect1000;
    for (int i = 0; i < 6; ++i) script.push_back("c");
    script.push_back("x");
    auto r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto beats = expected_beats(false);
    std::string log = " selected time" + col(800, 12) + "\r\n";
    for (int i = 0; i < 6; ++i) log += expected_match_log(false) + chart_log(beats, 29 * i);
    EXPECT_EQ(slurp(folder / "abclog.txt"), log);
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(fs::exists(folder / ("abcat" + std::to_string(p) + ".bmp"))) << p;
    EXPECT_FALSE(fs::exists(folder / "abcat6.bmp"));
    // 174 tiles: pages 1..5 hold 160, the sixth the last 14; each tile's page got one blank record.
    EXPECT_EQ(count(lines(r.out), " "), 1 + 174 + 6);
}

TEST_F(Session, SavesAnsweredYesNoAndTwice) {
    write_recording("abc.dat", make_recording());
    const auto full = at_file(expected_beats(false));
    struct Case {
        std::vector<std::string> answers;
        std::string file;
    };
    const Case cases[] = {
        {{"c", "d", "yes"}, full},                          // the word yes saves too
        // Declining empties the table; saving an empty table writes no file (it once wrote "0"),
        // and the y is then read at the menu.
        {{"c", "d", "No", "d", "y"}, ""},
        {{"c", "d", "sure", "YES"}, full},                  // other words are asked again
        {{"c", "d", "n"}, ""},
        {{"c", "d", "y", "d", "y"}, full},  // the second save (an empty table) keeps the first's file
        {{"c", "c", "d", "y"}, full},
    };
    for (const auto& c : cases) {
        fs::remove(folder / "abcat.txt");
        auto r = run(kDefaults + kSelect1000 + c.answers + std::vector<std::string>{"x"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.file.empty()) EXPECT_FALSE(fs::exists(folder / "abcat.txt"));
        else EXPECT_EQ(slurp(folder / "abcat.txt"), c.file);
    }
}

// Leaving with results no save took is noted on stderr; the transcript is the same.
TEST_F(Session, ExitAfterAnUnsavedComputeIsNoted) {
    write_recording("abc.dat", make_recording());
    const std::string note = "atmap: note: the computed activation times were not saved";
    struct Case {
        std::vector<std::string> commands;
        bool noted;
    };
    const Case cases[] = {
        {{"c", "x"}, true},
        {{"c", "d", "y", "c", "x"}, true},
        {{"c", "d", "y", "x"}, false},
        {{"c", "d", "n", "x"}, false},  // declined: discarded on purpose
        {{"x"}, false},
    };
    for (const auto& c : cases) {
        const auto r = run(kDefaults + kSelect1000 + c.commands);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << r.err;
        EXPECT_EQ(r.out.find("not saved"), std::string::npos);
    }
}

TEST_F(Session, NoDataStopEndsTheRunOnTheNextWord) {
    write_recording("abc.dat", make_recording(true));
    auto r = run(kDefaults + std::vector<std::string>{"", "whatever"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    EXPECT_EQ(out.back(), " d:\\data\\map\\abc.dat" + std::string(11, ' ') + "No data!  Hit");
    EXPECT_TRUE(fs::exists(folder / "abclog.txt"));
    EXPECT_EQ(fs::file_size(folder / "abclog.txt"), 0u);
}

TEST_F(Session, MissingOrShortRecordingEndsWithStatusOne) {
    auto r = run(kDefaults);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("abc.dat"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder / "abc.dat"));  // never created
    auto bytes = make_recording();
    bytes.pop_back();
    write_recording("abc.dat", bytes);
    r = run(kDefaults);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("abc.dat"), std::string::npos) << r.err;
}

TEST_F(Session, SaveThatCannotWriteEndsWithStatusOneAndKeepsTheLog) {
    write_recording("abc.dat", make_recording());
    fs::create_directory(folder / "abcat.txt");  // the file cannot be opened for writing
    auto r = run(kDefaults + kSelect1000 + std::vector<std::string>{"c", "d", "y", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("d:\\data\\map\\abcat.txt"), std::string::npos) << r.err;
    const auto beats = expected_beats(false);
    EXPECT_EQ(slurp(folder / "abclog.txt"),
              " selected time" + col(800, 12) + "\r\n" + expected_match_log(false) + chart_log(beats, 0));
}

TEST_F(Session, EndOfInputMidRunKeepsTheLog) {
    write_recording("abc.dat", make_recording());
    auto r = run(kDefaults + kSelect1000 + std::vector<std::string>{"c"});
    EXPECT_EQ(r.status, 3);
    const auto beats = expected_beats(false);
    EXPECT_EQ(slurp(folder / "abclog.txt"),
              " selected time" + col(800, 12) + "\r\n" + expected_match_log(false) + chart_log(beats, 0));
}

// The first line where two transcripts part, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got) {
    std::stringstream w(want), g(got);
    std::string a, b;
    for (int line = 1;; ++line) {
        const bool more_w = static_cast<bool>(std::getline(w, a)), more_g = static_cast<bool>(std::getline(g, b));
        if (!more_w && !more_g) return "the same lines (the line ends differ)";
        if (!more_w || !more_g || a != b)
            return "line " + std::to_string(line) + ":\n  expected: " + (more_w ? "'" + a + "'" : "(end)") +
                   "\n  actual:   " + (more_g ? "'" + b + "'" : "(end)");
    }
}

// Whole transcripts: each folder of tests/e2e/sessions holds a recording
// recipe (the pulses above, or the same with lead 13 flat at the start), the
// script of answers, the whole expected stdout, written by hand from the
// dialog, the commands and the recording's construction, and optionally the
// options of the run (one line) and an earlier activation-time abcat.txt.
TEST_F(Session, WholeTranscripts) {
    const fs::path sessions = E2E_SESSIONS;
    // save_declined_then_yes_in_words: its second save, of an empty table, once wrote a file of
    // 0 beats on the YES; it now says there is nothing to save and the YES is read at the menu.
    const char* const names[] = {"defaults_select_compute_save_exit", "refused_then_accepted_selection", "no_data",
                                 "walked_dialog_no_print", "typo_at_the_dialog_words_at_the_save",
                                 "save_declined_then_yes_in_words", "english_walked_dialog_typos_refusal",
                                 "long_name_refused_then_good", "save_with_nothing_computed_keeps_the_earlier_file"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path dir = sessions / name;
        std::string recipe = slurp(dir / "recording");
        while (!recipe.empty() && recipe.back() == '\n') recipe.pop_back();
        ASSERT_TRUE(recipe == "pulses" || recipe == "pulses-flat-start") << recipe;
        write_recording("abc.dat", make_recording(recipe == "pulses-flat-start"));
        // An earlier activation-time file beside the recording, which the run must leave as it was.
        const bool earlier = fs::exists(dir / "abcat.txt");
        fs::remove(folder / "abcat.txt");
        if (earlier) fs::copy_file(dir / "abcat.txt", folder / "abcat.txt");
        std::string options = fs::exists(dir / "options") ? slurp(dir / "options") : "";
        while (!options.empty() && options.back() == '\n') options.pop_back();
        const auto r = run(lines(slurp(dir / "script.txt")), options);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string want = slurp(dir / "expected_stdout.txt");
        EXPECT_TRUE(r.out == want) << first_difference(want, r.out);
        if (earlier) {
            EXPECT_TRUE(slurp(folder / "abcat.txt") == slurp(dir / "abcat.txt"));
        }
    }
}

// Files are never translated: an English session leaves the same bytes.
TEST_F(Session, EnglishSessionWritesTheSameFiles) {
    write_recording("abc.dat", make_recording());
    const std::vector<std::string> outputs = {"abcat.txt", "abclog.txt", "abcat1.bmp"};
    const auto script = kDefaults + kSelect1000 + std::vector<std::string>{"c", "d", "y", "x"};
    ASSERT_EQ(run(script).status, 0);
    std::vector<std::string> japanese;
    for (const auto& f : outputs) japanese.push_back(slurp(folder / f));
    for (const auto& f : outputs) fs::remove(folder / f);
    const auto r = run(script, "--lang en");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" ACT_file written and saved."), std::string::npos);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(slurp(folder / outputs[i]) == japanese[i]) << outputs[i];
}

// A recording named on the command line: its folder is the data folder and
// its name is typed at the name prompt; --data-folder maps the folder alone.
TEST_F(Session, RecordingOpenedFromTheCommandLineOrDataFolder) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "abc.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(make_recording().data()), RECORDING_SIZE);
    const auto commands = kSelect1000 + std::vector<std::string>{"c", "d", "y", "x"};
    const std::string at = at_file(expected_beats(false));

    auto r = run(std::vector<std::string>{"1"} + commands, (elsewhere / "abc.dat").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" d:\\data\\map\\abc.dat" + std::string(11, ' ') + "を読み込み中です。"), std::string::npos);
    EXPECT_EQ(slurp(elsewhere / "abcat.txt"), at);
    EXPECT_FALSE(fs::exists(folder / "abcat.txt"));

    fs::remove(elsewhere / "abcat.txt");
    r = run(kDefaults + commands, "--data-folder " + elsewhere.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(elsewhere / "abcat.txt"), at);

    r = run({}, (elsewhere / "abcdefg.dat").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'abcdefg' is 7 characters long, and the program reads recording names of at most six"), std::string::npos)
        << r.err;
}

TEST_F(Session, ScriptErrorsNameTheLine) {
    write_recording("abc.dat", make_recording());
    struct Case {
        std::vector<std::string> script;
        const char* line;
    };
    const Case cases[] = {
        {{"@click 1 1"}, "line 1"},
        {{"1", "abc", "s", "y"}, "line 4"},
        {{"1", "abc", "s", "@click 1"}, "line 4"},
        {{"1", "abc", "s", "@click 5000 5"}, "line 4"},
    };
    for (const auto& c : cases) {
        auto r = run(c.script);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({}, "--bogus").status, 2);
}

}  // namespace
