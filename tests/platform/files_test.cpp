// Drive mapping of the program's names, text files opened "UNKNOWN", files
// replaced whole and the one-read binary input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "platform/files.hpp"
#include "support/scratch.hpp"

namespace atmap::platform {
namespace {

namespace fs = std::filesystem;

using atmap::test::read_file;

class Files : public ::testing::Test {
protected:
    atmap::test::ScratchDir dir;
};

// The cases sit where a comma first appears (999 to 1000) and on negatives. The smallest long long
// is written as -9223372036854775807LL - 1 because the literal 9223372036854775808 does not fit in
// a long long, and its magnitude has no positive long long either.
TEST(Grouped, CommasEveryThreeDigitsFromTheRight) {
    const struct {
        long long v;
        const char* text;
    } cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {999999, "999,999"}, {1000000, "1,000,000"},
        {123456789, "123,456,789"}, {-4608000, "-4,608,000"},
        {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(grouped(c.v), c.text) << c.v;
}

TEST(DriveMapTest, ResolvesMappedDrivesAfterDecodingShiftJis) {
    DriveMap d;
    // Before any mapping, drive d resolves to the current folder.
    EXPECT_EQ(d.folder('d'), fs::current_path());
    // The drive is mapped as 'D' but looked up as 'd' below, so drive letters match whatever their
    // case; the second case also shows trailing blanks being dropped.
    d.map('D', "/data/host");
    struct Case {
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"d:\\data\\map\\abc.dat", "/data/host/data/map/abc.dat"},
        {"D:\\data\\map\\abcat.txt                ", "/data/host/data/map/abcat.txt"},
        {"d:\\data\\map\\" + jp("表") + "at1.bmp", "/data/host/data/map/表at1.bmp"},  // 0x95 0x5C
        {"d:" + jp("ソ表") + "\\x", "/data/host/ソ表/x"},
    };
    // In the third case the character's second byte is 0x5C, a backslash, so the name must be
    // decoded as Shift JIS before it is split at backslashes, or the character would be cut into a
    // false folder.
    for (const Case& c : cases) EXPECT_EQ(d.resolve(c.name), fs::path(c.path)) << c.path;
    EXPECT_EQ(jp("表"), "\x95\x5C");
    // Drive c was never mapped, so resolving a name on it throws IoError rather than guessing a
    // folder.
    EXPECT_THROW(d.resolve("c:\\data\\x.dat"), IoError);
}

TEST(DriveMapTest, DataFolderMapsTheDataFolderAlone) {
    DriveMap d;
    d.map('d', "/drive");
    EXPECT_EQ(d.data_folder(), fs::path("/drive/data/map"));
    // Only names whose folders are exactly data\map, in any case, move to the new folder. The
    // cases show that data\mapx and data itself still go through the drive mapping, so the match
    // is by whole folder, not by string prefix.
    d.map_data_folder("/recordings/today");
    EXPECT_EQ(d.data_folder(), fs::path("/recordings/today"));
    struct Case {
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"d:\\data\\map\\abc.dat", "/recordings/today/abc.dat"},
        {"D:\\DATA\\Map\\abcat.txt      ", "/recordings/today/abcat.txt"},
        {"d:\\data\\mapx\\abc.dat", "/drive/data/mapx/abc.dat"},
        {"d:\\data\\abc.dat", "/drive/data/abc.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(d.resolve(c.name), fs::path(c.path)) << c.name;
}

// A name opened with UNKNOWN status works in three ways. If it is absent, it is created empty. If
// it exists and nothing is written, it is kept as it was. If it is written to, it is cut and
// replaced whole, so a longer old content leaves no tail.
TEST_F(Files, UnknownStatusCreatesKeepsAndReplaces) {
    const fs::path missing = dir / "new.txt";
    { TextFile f(missing, "d:\\new.txt"); }
    EXPECT_TRUE(fs::exists(missing));
    EXPECT_EQ(read_file(missing), "");

    const fs::path kept = dir / "kept.txt";
    { std::ofstream(kept) << "old content\r\n"; }
    {
        TextFile f(kept, "d:\\kept.txt");
        f.close();
    }
    EXPECT_EQ(read_file(kept), "old content\r\n");

    const fs::path replaced = dir / "replaced.txt";
    { std::ofstream(replaced) << "a much longer old content that must disappear\r\n"; }
    {
        TextFile f(replaced, "d:\\replaced.txt");
        EXPECT_EQ(f.line_limit(), 80);
        WRITE_RECORD(f, {int32_t{35}});
        f.put_record(" ok");
        f.put_record(jp("表"));
    }
    // WRITE_RECORD lays 35 right-aligned in a field of 12, ten blanks then the two digits. Each
    // record ends in CR LF, and the Shift JIS bytes are written unchanged.
    EXPECT_EQ(read_file(replaced), "          35\r\n ok\r\n\x95\x5C\r\n");
}

TEST_F(Files, OpenAndWriteFailuresNameTheFile) {
    try {
        TextFile f(dir / "no-folder" / "x.txt", "d:\\no-folder\\x.txt");
        FAIL() << "opened";
    } catch (const IoError& e) {
        // Failures name the file by the program's own name, not the host path, followed by the
        // system's reason.
        EXPECT_EQ(std::string(e.what()), "cannot open d:\\no-folder\\x.txt: No such file or directory");
    }
    // Skipped where /dev/full does not exist; writes to it fail with ENOSPC.
    if (fs::exists("/dev/full")) {
        TextFile f("/dev/full", "FULL");
        try {
            // The error may surface in put_record or in close, so both sit inside the try.
            f.put_record(std::string(70000, 'x'));  // more than a buffer: reaches the device
            f.close();
            FAIL() << "written";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write FULL: No space left on device");
        }
    }  // the destructor closes quietly after the failure
}

TEST_F(Files, ReadExactReadsOrNamesTheShortfall) {
    const fs::path file = dir / "rec.dat";
    { std::ofstream(file, std::ios::binary) << std::string("\x01\x02\x03\x04\x05", 5); }
    unsigned char buf[5] = {};
    EXPECT_EQ(read_exact(file, "d:\\rec.dat", buf, 5), 5);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[4], 5);
    unsigned char head[3] = {};
    // The return value is the file's whole length, not the count copied, which lets a caller
    // notice extra bytes.
    EXPECT_EQ(read_exact(file, "d:\\rec.dat", head, 3), 5);  // a longer file: its head, and its length told
    EXPECT_EQ(head[2], 3);

    std::vector<unsigned char> big(4608000);
    try {
        read_exact(file, "d:\\data\\map\\rec.dat", big.data(), 4608000);
        FAIL() << "read";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("d:\\data\\map\\rec.dat"), std::string::npos) << e.what();
        // The shortfall names both sizes, and the needed one is grouped with commas as grouped
        // formats it.
        EXPECT_NE(e.reason().find("holds 5 bytes of the 4,608,000 needed"), std::string::npos) << e.what();
    }
    try {
        read_exact(dir / "none.dat", "d:\\none.dat", buf, 5);
        FAIL() << "read";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open d:\\none.dat: No such file or directory");
    }
    // A failed open for reading creates no file.
    EXPECT_FALSE(fs::exists(dir / "none.dat"));
}

// The names in a folder, sorted: what a failure may have left behind.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A symbolic link at the name is refused rather than written through, so the file it points to
// keeps its content.
TEST_F(Files, TextFileRefusesALinkAtItsNameAndSaysALateFailure) {
    const fs::path target = dir / "elsewhere.txt";
    std::ofstream(target) << "kept";
    fs::create_symlink(target, dir / "log.txt");
    try {
        TextFile f(dir / "log.txt", "d:\\log.txt");
        FAIL() << "opened through the link";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open d:\\log.txt: it is a symbolic link, which is not followed");
    }
    EXPECT_EQ(read_file(target), "kept");

    if (fs::exists("/dev/full")) {
        std::vector<std::string> lost;
        {
            // The third argument receives failures that only the destructor meets, since a
            // destructor cannot throw them.
            TextFile f("/dev/full", "FULL", [&](const std::string& what) { lost.push_back(what); });
            f.put_record("buffered");  // fails only when the destructor flushes it
        }
        // The flush failure is reported exactly once, by name.
        EXPECT_EQ(lost, std::vector<std::string>{"cannot write FULL: No space left on device"});
    }
}

// A ReplacingFile writes elsewhere until commit. Readers see the old content until then, and after
// commit only the new file remains in the folder, with no temporary left behind.
TEST_F(Files, ReplacingFileShowsTheOldFileUntilCommitThenTheWholeNewOne) {
    const fs::path name = dir / "at.txt";
    std::ofstream(name) << "a much longer old content\r\n";
    {
        ReplacingFile f(name, "d:\\at.txt");
        EXPECT_EQ(f.line_limit(), 80);
        WRITE_RECORD(f, {int32_t{35}});
        f.put_record(jp("表"));
        EXPECT_EQ(read_file(name), "a much longer old content\r\n");
        f.commit();
    }
    EXPECT_EQ(read_file(name), "          35\r\n\x95\x5C\r\n");
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"at.txt"});

    // A link planted at the name is replaced; what it pointed to is untouched.
    const fs::path target = dir / "elsewhere.txt";
    std::ofstream(target) << "kept";
    fs::remove(name);
    // Committing replaces the link itself with a regular file; the link's target is not written.
    fs::create_symlink(target, name);
    {
        ReplacingFile f(name, "d:\\at.txt");
        f.put_record("new");
        f.commit();
    }
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(read_file(name), "new\r\n");
    EXPECT_EQ(read_file(target), "kept");
}

TEST_F(Files, ReplacingFileLeavesTheOldFileAndNoTemporaryAfterAFailure) {
    const fs::path name = dir / "at.txt";
    std::ofstream(name) << "old\r\n";
    {
        ReplacingFile f(name, "d:\\at.txt");
        f.put_record("never committed");
    }  // an exception on the way, say
    // Without commit, destruction leaves the old file as it was.
    EXPECT_EQ(read_file(name), "old\r\n");

    fs::create_directory(dir / "taken");
    try {
        ReplacingFile f(dir / "taken", "d:\\taken");
        f.put_record("x");
        f.commit();
        FAIL() << "replaced a folder";
    } catch (const IoError& e) {
        // With a folder at the name, the failure comes at commit and is reported as a write
        // failure.
        EXPECT_EQ(std::string(e.what()), "cannot write d:\\taken: Is a directory");
    }
    try {
        ReplacingFile f(dir / "no-folder" / "x.txt", "d:\\no-folder\\x.txt");
        FAIL() << "opened";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open d:\\no-folder\\x.txt: No such file or directory");
    }
    // After every failure above the folder holds only what was there before, and the folder named
    // taken stays empty.
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"at.txt", "taken"}));
    EXPECT_TRUE(fs::is_empty(dir / "taken"));
}

}  // namespace
}  // namespace atmap::platform
