// The activation-time file: its exact bytes for one beat, its size for
// the largest table, the fields of extreme values, and the save emptying the table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/answers.hpp"
#include "common/error.hpp"
#include "output/at_file.hpp"
#include "output/save.hpp"
#include "platform/scripted_operator.hpp"
#include "platform/files.hpp"
#include "support/memory_sink.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every field is 12 characters, right-aligned, and every line ends in CRLF. The count line comes
// first, then each beat's time line and its 64 times six to a line: ten full lines and one of
// four, giving 13 lines in all.
TEST(AtFile, OneBeatAt1234AllNinetySeven) {
    auto state = make_state();
    auto& table = state->activation;
    table.BEAT_COUNT = 1;
    table.BEAT_TIMES(1) = 1234;
    for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(1, j) = 97;
    const std::string field97 = "          97";
    std::string expected = "           1\r\n        1234\r\n";
    for (int line = 0; line < 10; ++line) expected += repeat(field97, 6) + "\r\n";
    expected += repeat(field97, 4) + "\r\n";

    test::MemorySink memory;
    output::WRITE_AT_FILE(memory, table);
    EXPECT_EQ(memory.bytes(), expected);
    EXPECT_EQ(memory.lines.size(), 13u);

    // The same bytes on disk, through the program's text files.
    const test::ScratchDir dir;
    const auto path = dir / "abcat.txt";
    {
        platform::TextFile file(path, "abcat.txt");
        output::WRITE_AT_FILE(file, table);
        file.close();
    }
    EXPECT_EQ(test::read_file(path), expected);
}

// Each beat takes 14 bytes for its time line, 10 × 74 for the full lines and 50 for the line of
// four, so 804 bytes. The count line adds 14, and each beat adds 12 lines.
TEST(AtFile, LargestTableAndFieldExtremes) {
    auto state = make_state();
    auto& table = state->activation;
    table.BEAT_COUNT = 199;
    for (int b = 1; b <= 199; ++b) {
        table.BEAT_TIMES(b) = 100 + 160 * b;
        for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(b, j) = (b + j) % 199;
    }
    // Beat 5 gets 0 and 198, the ends of the range the modulo already produces, in its first and
    // last fields.
    table.AT_TABLE(5, 1) = 0;
    table.AT_TABLE(5, 64) = 198;
    test::MemorySink file;
    output::WRITE_AT_FILE(file, table);
    EXPECT_EQ(file.bytes().size(), 14u + 804u * 199u);
    EXPECT_EQ(file.lines.size(), 1u + 12u * 199u);
    // Beat 5 starts at line 1 + 12 * 4 + 1 (0-based 49); its first line of times is next.
    EXPECT_EQ(file.lines[49], "         900");
    EXPECT_EQ(file.lines[50].substr(0, 12), "           0");
    EXPECT_EQ(file.lines[60], "          66          67          68         198");
}

// With no beats there are no beat lines, only the zero count.
TEST(AtFile, EmptyTableIsTheCountAlone) {
    auto state = make_state();
    test::MemorySink file;
    output::WRITE_AT_FILE(file, state->activation);
    EXPECT_EQ(file.bytes(), "           0\r\n");
}

// The save empties the table whether the operator answers yes or no; only
// a yes writes the file, with the table as it was.
TEST(SaveAtFile, EmptiesTheTableWhateverTheAnswer) {
    // Each answer gets a fresh state and folder. Drive 'd' maps to the folder, so "d:\abcat.txt"
    // names a file inside it.
    for (const char* answer : {"y", "n"}) {
        auto state = make_state();
        test::ScratchDir folder;
        platform::testing::ScriptedOperator op;
        platform::WindowSystem ws{op};
        platform::DriveMap drives;
        drives.map('d', folder.path);
        set_text(state->names.AT_FILE_NAME, "d:\\abcat.txt");
        auto& table = state->activation;
        table.BEAT_COUNT = 3;
        for (int b = 1; b <= 3; ++b) {
            table.BEAT_TIMES(b) = 500 * b;
            for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(b, j) = 90 + j;
        }
        // These bytes are taken before the save because the save zeroes the table. They are the
        // only record of what a yes must write.
        test::MemorySink before;
        output::WRITE_AT_FILE(before, table);
        op.lines = {answer};

        output::SAVE_AT_FILE(ws.open_unit(COMMAND_UNIT), drives, state->names, table, state->control, Language::Japanese);

        EXPECT_EQ(table.BEAT_COUNT, 0) << answer;
        for (int b = 1; b <= 3; ++b) {
            EXPECT_EQ(table.BEAT_TIMES(b), 0) << answer;
            for (int j = 1; j <= LEADS; ++j) ASSERT_EQ(table.AT_TABLE(b, j), 0) << b << "," << j;
        }
        // Only the answer's first character is tested.
        if (*answer == 'y') {
            EXPECT_EQ(test::read_file(folder / "abcat.txt"), before.bytes());
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder / "abcat.txt"));
        }
    }
}

// An empty table asks nothing and leaves the file of an earlier save as it was.
TEST(SaveAtFile, AnEmptyTableAsksNothingAndWritesNoFile) {
    // A "y" is queued but must stay unused. The earlier file is written in binary so its bytes
    // compare exactly.
    auto state = make_state();
    test::ScratchDir folder;
    std::ofstream(folder / "abcat.txt", std::ios::binary) << "earlier results";
    platform::testing::ScriptedOperator op;
    platform::WindowSystem ws{op};
    platform::DriveMap drives;
    drives.map('d', folder.path);
    set_text(state->names.AT_FILE_NAME, "d:\\abcat.txt");
    op.lines = {"y"};

    output::SAVE_AT_FILE(ws.open_unit(COMMAND_UNIT), drives, state->names, state->activation, state->control,
                         Language::Japanese);

    EXPECT_TRUE(op.line_kinds.empty());
    EXPECT_EQ(test::read_file(folder / "abcat.txt"), "earlier results");
}

// The times include 0: for beat 3, lead 8, (111 + 88) % 199 = 0. That value must come back as 0,
// not as a missing field.
TEST(ReadAtFile, GivesBackTheTableItWasWrittenFrom) {
    auto written = make_state();
    auto& table = written->activation;
    table.BEAT_COUNT = 3;
    for (int b = 1; b <= 3; ++b) {
        table.BEAT_TIMES(b) = 1000 * b + 7;
        for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(b, j) = (b * 37 + j * 11) % 199;  // 0 (none found) included
    }
    const test::ScratchDir dir;
    {
        platform::TextFile file(dir / "abcat.txt", "abcat.txt");
        output::WRITE_AT_FILE(file, table);
        file.close();
    }
    auto read = make_state();
    // Reading must clear the whole table, not only the beats it reads. A stale fourth beat time
    // would otherwise remain.
    read->activation.BEAT_TIMES(4) = 99;  // left over from an earlier table: cleared
    output::read_at_file(dir / "abcat.txt", read->activation);
    ASSERT_EQ(read->activation.BEAT_COUNT, 3);
    EXPECT_EQ(read->activation.BEAT_TIMES(4), 0);
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(read->activation.BEAT_TIMES(b), table.BEAT_TIMES(b));
        for (int j = 1; j <= LEADS; ++j)
            ASSERT_EQ(read->activation.AT_TABLE(b, j), table.AT_TABLE(b, j)) << b << "," << j;
    }
}

TEST(ReadAtFile, RefusesWhatIsNotATable) {
    // All 64 times sit on one line rather than six to a line. Each case below changes one_beat, or
    // the count in front of it, in a single way. The last two carry a time of 32001 and positions
    // of 201, both beyond what the reader takes.
    const std::string one_beat = "           1\r\n        1234\r\n" + repeat("          97", 64) + "\r\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a word", "hello\r\n"},
        {"a beat short", "           2\r\n" + one_beat.substr(14)},
        {"one time short", one_beat.substr(0, one_beat.size() - 14) + "\r\n"},
        {"a trailing number", one_beat + "           5\r\n"},
        {"a time past the recording", "           1\r\n       32001\r\n" + repeat("          97", 64)},
        {"a position past the window", "           1\r\n        1234\r\n" + repeat("         201", 64)},
    };
    const test::ScratchDir dir;
    // Each case overwrites at.txt in binary mode, so the CRLFs reach the reader as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "at.txt", std::ios::binary) << c.text;
        auto state = make_state();
        EXPECT_THROW(output::read_at_file(dir / "at.txt", state->activation), IoError);
    }
    auto state = make_state();
    EXPECT_THROW(output::read_at_file(dir / "missing.txt", state->activation), IoError);
}

}  // namespace
}  // namespace atmap
