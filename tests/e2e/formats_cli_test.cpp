// atmap import and atmap export as a user runs them: a recording exported
// to BDF and imported back is the same file; the clipping warning; exit
// status 2 for a bad command line and 1 for a file that cannot be used;
// atmap batch on a BDF with a channel map gives what importing it first and
// analysing the recording gives; hostile files are refused with the field
// at fault and stop nothing else; an export is written whole or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch.hpp"

namespace fs = std::filesystem;

namespace {

using atmap::test::Outcome;

class FormatsCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the process id and the test name, for example
        // atmap-formats-1234-BadCommandLinesAndUnusableFiles, so concurrent runs of the suite and
        // the tests within one run never share files.
        dir = fs::temp_directory_path() / ("atmap-formats-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears leftovers from an earlier run with the same pid and test name; the
        // directory listing in ExportWritesTheFileWholeOrLeavesTheOldOne depends on starting
        // empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // all.csv maps channels 1 to 72 to the sources "#1" to "#72", and most imports and batches
        // here pass it as --channels.
        std::ofstream map(dir / "all.csv");
        map << "channel,source\n";
        for (int c = 1; c <= 72; ++c) map << c << ",#" << c << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string slurp(const fs::path& p) { return atmap::test::read_file(p); }

    // The command runs through the shell after a cd into the scratch directory, so every relative
    // path in args resolves there; the later listing test expects stdout.txt and stderr.txt in
    // that directory too.
    Outcome run(const std::string& binary, const std::string& args) {
        return atmap::test::run_shell("cd " + dir.string() + " && " + binary + " " + args, dir);
    }
    // ATMAP_BINARY and SYNTH_BINARY are macros given at build time, naming the programs under
    // test.
    Outcome atmap(const std::string& args) { return run(ATMAP_BINARY, args); }

    fs::path dir;
};

TEST_F(FormatsCli, ExportToBdfAndImportGiveTheSameRecording) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat --noise 20").status, 0);
    // orig.dat keeps the synthesized recording so the re-imported one can be compared byte for
    // byte.
    fs::copy_file(dir / "rec.dat", dir / "orig.dat");
    const Outcome exported = atmap("export rec.dat --to rec.bdf");
    ASSERT_EQ(exported.status, 0) << exported.err;
    // With rec.dat gone, the rec.dat compared at the end can only be the one this import wrote.
    fs::remove(dir / "rec.dat");
    // The default output is the source's name with .dat.
    const Outcome imported = atmap("import rec.bdf --channels all.csv --gain 1");
    ASSERT_EQ(imported.status, 0) << imported.err;
    // A gain of 1 must be reported on stdout and must bring back exactly the original samples,
    // with nothing on stderr.
    EXPECT_NE(imported.out.find("gain 1 uV per unit"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(slurp(dir / "rec.dat"), slurp(dir / "orig.dat"));

    // At 0.001 uV per unit each microvolt needs a thousand units, so values overflow 16 bits;
    // clipping only warns, and the status stays 0.
    const Outcome clipped = atmap("import rec.bdf --channels all.csv --gain 0.001 --out tiny.dat");
    EXPECT_EQ(clipped.status, 0);
    EXPECT_NE(clipped.err.find("samples were beyond 16 bits at this gain and were clipped"), std::string::npos)
        << clipped.err;
    // With no --gain the import picks one from the data and reports the peak it used; --out keeps
    // rec.dat untouched.
    const Outcome chosen = atmap("import rec.bdf --channels all.csv --start 0 --out chosen.dat");
    EXPECT_NE(chosen.out.find("chosen from the data: peak"), std::string::npos) << chosen.out;
}

// Exit status 0 is help, 2 a bad command line, and 1 a file that cannot be used.
TEST_F(FormatsCli, BadCommandLinesAndUnusableFiles) {
    // rec.edf is never created, so cases naming it expect 2 and not 1: the command line is checked
    // before the file is opened, as none.edf shows.
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat").status, 0);
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    // An empty message always matches, since find("") returns 0, so help cases check only the
    // status and usage on stdout; "import rec.dat" fails because its default output would be the
    // source itself.
    const Case cases[] = {
        {"import --help", 0, ""},
        {"export --help", 0, ""},
        {"import rec.edf", 2, "--channels MAP.csv is required"},
        {"import --channels all.csv", 2, "name one file"},
        {"import a.edf b.edf --channels all.csv", 2, "name one file"},
        {"import rec.edf --channels all.csv --start -1", 2, "--start"},
        {"import rec.edf --channels all.csv --gain 0", 2, "--gain"},
        {"import rec.edf --channels all.csv --start nan", 2, "--start expects a time in seconds"},
        {"import rec.edf --channels all.csv --start=-inf", 2, "--start expects a time in seconds"},
        {"import rec.edf --channels all.csv --gain", 2, "--gain needs a value"},
        {"import rec.edf --channels all.csv --speed 2", 2, "unknown option --speed"},
        {"import rec.dat --channels all.csv", 2, "give --out"},
        {"import none.edf --channels all.csv", 1, "none.edf: No such file"},
        {"import rec.dat --channels none.csv --out x.dat", 1, "none.csv"},
        {"export rec.dat", 2, "--to"},
        {"export rec.dat --to x.edf --activations", 2, "--activations needs --at"},
        {"export rec.dat --to x.edf --gain inf", 2, "--gain expects a positive number"},
        {"export rec.dat --to x.edf --gain=1e999", 2, "--gain expects a positive number"},
        {"export rec.dat --to x.gdf", 1, "must end in .edf or .bdf"},
        {"export rec.dat --to x.edf --gain 1000", 1, "at most 305 uV per unit"},
        {"export none.dat --to x.edf", 1, "none.dat"},
        {"export rec.dat --at none.txt --to x.edf", 1, "none.txt"},
    };
    for (const Case& c : cases) {
        // Each failure is tagged with the command line that caused it.
        SCOPED_TRACE(c.args);
        const Outcome r = atmap(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("usage: atmap"), std::string::npos);
        }
        if (c.status == 2) {
            // The leading newline requires the usage text to follow the error message rather than
            // replace it.
            EXPECT_NE(r.err.find("\nusage: atmap"), std::string::npos) << r.err;
        }
    }
}

// A recording cut short is refused with its length and the length needed,
// both grouped by thousands.
TEST_F(FormatsCli, AShortRecordingSaysHowShort) {
    // The sizes straddle each thousands boundary, and 4,607,999 is one byte short of the 4,608,000
    // a recording needs.
    const struct {
        size_t bytes;
        const char* told;
    } cases[] = {
        {999, "999"}, {1000, "1,000"}, {999999, "999,999"}, {1000000, "1,000,000"}, {4607999, "4,607,999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        // The temporary stream truncates the file, writes zero bytes and closes at the end of the
        // statement, so the file is complete before atmap reads it.
        std::ofstream(dir / "short.dat", std::ios::binary) << std::string(c.bytes, '\0');
        const Outcome r = atmap("export short.dat --to x.edf");
        EXPECT_EQ(r.status, 1);
        // The leading ": " follows the file name, and the trailing newline shows nothing more is
        // appended.
        EXPECT_NE(r.err.find(": the file holds " + std::string(c.told) + " bytes of the 4,608,000 needed\n"),
                  std::string::npos)
            << r.err;
    }
}

// A BDF whose import is not the identity (another gain, one chosen from the
// data on the way back): batch imports it in memory exactly as atmap import does.
TEST_F(FormatsCli, BatchOnABdfGivesWhatImportingFirstGives) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat --noise 10 --seed 3").status, 0);
    fs::create_directories(dir / "imported");
    fs::create_directories(dir / "direct");
    // A gain of 0.37 on export, with none given on import, makes the import choose its own gain,
    // so the values change.
    ASSERT_EQ(atmap("export rec.dat --to direct/rec.bdf --gain 0.37").status, 0);
    const Outcome imported = atmap("import direct/rec.bdf --channels all.csv --out imported/rec.dat");
    ASSERT_EQ(imported.status, 0) << imported.err;
    // If the import reproduced rec.dat, the comparison below could not tell batch's in-memory
    // import from simply reading the original.
    ASSERT_NE(slurp(dir / "imported" / "rec.dat"), slurp(dir / "rec.dat")) << "the import must change the values";

    const Outcome first = atmap("batch --jobs 1 --table imported.csv imported/rec.dat");
    ASSERT_EQ(first.status, 0) << first.err;
    // --channels lets batch read the BDF directly; its outputs land beside the input, in direct/.
    const Outcome direct = atmap("batch --jobs 1 --table direct.csv --channels all.csv direct/rec.bdf");
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_NE(direct.out.find("ok"), std::string::npos) << direct.out;
    for (const char* name : {"recat.txt", "reclog.txt", "recat1.bmp"}) {
        SCOPED_TRACE(name);
        const std::string expected = slurp(dir / "imported" / name);
        // This guards against both files being empty or missing and so comparing equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(slurp(dir / "direct" / name), expected);
    }
    // The beat tables differ only in the recording's name.
    std::string table = slurp(dir / "imported.csv");
    // The 16 is the length of "imported/rec.dat"; the loop ends because the replacement never
    // contains the searched text.
    for (size_t at; (at = table.find("imported/rec.dat")) != std::string::npos;)
        table.replace(at, 16, "direct/rec.bdf");
    EXPECT_EQ(slurp(dir / "direct.csv"), table);
    // This confirms the substitution happened, so the equality above means something.
    EXPECT_NE(table.find("direct/rec.bdf"), std::string::npos);

    // Imports in parallel give the same.
    fs::create_directories(dir / "many");
    for (const char* name : {"a.bdf", "b.bdf", "c.bdf"}) fs::copy_file(dir / "direct" / "rec.bdf", dir / "many" / name);
    // Three identical copies are imported at once; each writes its own <name>at.txt, and all must
    // match the serial result.
    const Outcome parallel = atmap("batch --jobs 3 --no-charts --channels all.csv many/a.bdf many/b.bdf many/c.bdf");
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    for (const char* name : {"aat.txt", "bat.txt", "cat.txt"})
        EXPECT_EQ(slurp(dir / "many" / name), slurp(dir / "imported" / "recat.txt")) << name;

    // A map naming no signal of the file fails that recording with the reason, and only it.
    std::ofstream(dir / "bad.csv") << "channel,source\n21,Fp1\n";
    // bad.csv maps channel 21 to a label the BDF lacks, so only the BDF fails; the .dat recording
    // still reports ok.
    const Outcome bad = atmap("batch --no-charts --channels bad.csv direct/rec.bdf imported/rec.dat");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("no signal labelled 'Fp1'"), std::string::npos) << bad.err;
    const size_t row = bad.out.find("imported/rec.dat");
    ASSERT_NE(row, std::string::npos) << bad.out;
    // The row's last four characters before its newline must read "  ok".
    EXPECT_EQ(bad.out.substr(bad.out.find('\n', row) - 4, 4), "  ok") << bad.out;
    const Outcome no_map = atmap("batch --channels none.csv direct/rec.bdf");
    // A map file that does not exist is a command-line error, status 2, unlike a map that fits no
    // file's signals.
    EXPECT_EQ(no_map.status, 2);
    EXPECT_NE(no_map.err.find("none.csv"), std::string::npos) << no_map.err;
}

// Writes `text` over a file's bytes at `offset`.
void patch(const fs::path& file, long offset, const std::string& text) {
    // Opening for both input and output keeps the file's contents; the text overwrites bytes in
    // place, and the size is unchanged while it fits.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f << text;
}

TEST_F(FormatsCli, AHostileHeaderFailsItsFileAloneNamingTheField) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat --noise 10 --seed 5").status, 0);
    ASSERT_EQ(atmap("export rec.dat --to g1.edf").status, 0);
    // Per the EDF standard, offset 184 is the 8-byte header-bytes field and 236 the 8-byte
    // data-record count, both space-padded ASCII, hence the 8-character patches.
    fs::copy_file(dir / "g1.edf", dir / "g2.edf");
    fs::copy_file(dir / "g1.edf", dir / "zero.edf");
    patch(dir / "zero.edf", 184, "0       ");  // header bytes
    fs::copy_file(dir / "g1.edf", dir / "long.edf");
    patch(dir / "long.edf", 236, "99999999");  // data records
    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case c : {Case{"zero.edf", "zero.edf: the header bytes are 0"},
                         Case{"long.edf", "long.edf: the number of data records is 99,999,999"}}) {
        SCOPED_TRACE(c.file);
        const Outcome imported = atmap(std::string("import ") + c.file + " --channels all.csv --out x.dat");
        EXPECT_EQ(imported.status, 1) << imported.err;
        EXPECT_NE(imported.err.find(c.message), std::string::npos) << imported.err;
        // A refused import leaves no output file behind.
        EXPECT_FALSE(fs::exists(dir / "x.dat"));
    }
    // Two hostile files sit among byte-identical copies g1 and g2; both bad files must be reported
    // and both good ones analysed identically.
    const Outcome batch = atmap("batch --jobs 2 --no-charts --channels all.csv g1.edf zero.edf long.edf g2.edf");
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_NE(batch.err.find("the header bytes are 0"), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find("the number of data records is 99,999,999"), std::string::npos) << batch.err;
    for (const char* name : {"g1at.txt", "g2at.txt"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(slurp(dir / "g1at.txt"), slurp(dir / "g2at.txt"));
}

TEST_F(FormatsCli, ExportWritesTheFileWholeOrLeavesTheOldOne) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat").status, 0);
    // A known older content lets the test prove the failed export left it alone.
    std::ofstream(dir / "out.edf") << "the older file";
    // A file size limit (its signal ignored) makes the writes fail part-way.
    const Outcome limited = run("(trap '' XFSZ; ulimit -f 1000; " + std::string(ATMAP_BINARY) +
                                " export rec.dat --to out.edf)", "");
    EXPECT_EQ(limited.status, 1) << limited.err;
    // The expected text comes from the same C library's strerror, so it matches whatever wording
    // the platform uses.
    EXPECT_NE(limited.err.find("out.edf: " + std::string(std::strerror(EFBIG))), std::string::npos) << limited.err;
    EXPECT_EQ(slurp(dir / "out.edf"), "the older file");

    std::ofstream(dir / "target.txt") << "kept";
    // Unlike import, which replaces a link at --out, export refuses a link at --to, and the file
    // it points at stays intact.
    fs::create_symlink("target.txt", dir / "link.edf");
    const Outcome linked = atmap("export rec.dat --to link.edf");
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("link.edf: it is a symbolic link"), std::string::npos) << linked.err;
    EXPECT_EQ(slurp(dir / "target.txt"), "kept");

    // A gain too small to represent is refused with status 1, after argument parsing.
    const Outcome tiny = atmap("export rec.dat --to tiny.edf --gain 1e-12");
    EXPECT_EQ(tiny.status, 1);
    EXPECT_NE(tiny.err.find("--gain 1e-12 is below"), std::string::npos) << tiny.err;

    std::vector<std::string> names;
    // After three failed exports the directory must hold only the files the test made plus
    // captured output, with no temporary file left behind.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"all.csv", "link.edf", "out.edf", "rec.dat", "stderr.txt", "stdout.txt",
                                                "target.txt"}))
        << "no temporary file is left";
}

}  // namespace

// The source under another spelling is still the source; a link at --out is
// replaced by the recording, and what it pointed at stays as it was.
TEST_F(FormatsCli, ImportNeverOverwritesItsSourceNorWritesThroughALink) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat").status, 0);
    ASSERT_EQ(atmap("export rec.dat --to src.edf").status, 0);
    const std::string source = slurp(dir / "src.edf");
    // alias.edf and "./src.edf" both name src.edf under another spelling; each is refused with
    // status 2 before anything is written.
    fs::create_symlink("src.edf", dir / "alias.edf");
    for (const char* out : {"./src.edf", "alias.edf"}) {
        const Outcome r = atmap(std::string("import src.edf --channels all.csv --out ") + out);
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_NE(r.err.find("the recording would replace src.edf"), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(dir / "src.edf"), source);
    { std::ofstream(dir / "victim.txt") << "keep"; }
    fs::create_symlink("victim.txt", dir / "link.dat");
    const Outcome r = atmap("import src.edf --channels all.csv --out link.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "victim.txt"), "keep");
    // The link itself is replaced by a regular file; 4608000 is the full recording size also
    // reported when a file is short.
    EXPECT_FALSE(fs::is_symlink(dir / "link.dat"));
    EXPECT_EQ(fs::file_size(dir / "link.dat"), static_cast<uintmax_t>(4608000));
}

// The formats and the map drawing are modules that atmap loads when a command
// first needs them: a program without them still starts and analyses, and a
// command that needs one fails naming it, as does a module of another build.
TEST_F(FormatsCli, AMissingOrForeignModuleFailsOnlyTheCommandsThatNeedIt) {
    const fs::path built = fs::path(ATMAP_BINARY).parent_path();
    // The modules are looked for beside the program, so a build without them has nothing to test
    // here.
    if (!fs::exists(built / "atmap-formats.so")) GTEST_SKIP() << "built without modules";
    fs::create_directories(dir / "bin");
    // Only the binary is copied, so bin/ starts with no modules beside it.
    fs::copy_file(ATMAP_BINARY, dir / "bin/atmap");
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat").status, 0);

    // Neither --version nor a batch without --maps needs a module.
    const Outcome version = run("bin/atmap", "--version");
    EXPECT_EQ(version.status, 0) << version.err;
    const Outcome batch = run("bin/atmap", "batch --no-charts --out . rec.dat");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(fs::exists(dir / "recat.txt"));

    struct Case {
        const char* planted;  // copied into bin/ under the formats module's name, or none
        const char* reason;
    };
    // The second case plants the maps module under the formats module's name, a real module that
    // must be refused as being of another build.
    for (const Case& c : {Case{nullptr, "not found beside the program"},
                          Case{"atmap-maps.so", "is of another build"}}) {
        SCOPED_TRACE(c.planted ? c.planted : "none");
        if (c.planted) fs::copy_file(built / c.planted, dir / "bin/atmap-formats.so", fs::copy_options::overwrite_existing);
        const Outcome exported = run("bin/atmap", "export rec.dat --to rec.bdf");
        EXPECT_EQ(exported.status, 1);
        EXPECT_NE(exported.err.find("the module atmap-formats.so"), std::string::npos) << exported.err;
        EXPECT_NE(exported.err.find(c.reason), std::string::npos) << exported.err;
        // A failed module load writes no partial output.
        EXPECT_FALSE(fs::exists(dir / "rec.bdf"));
    }

    // The maps module is still absent from bin/, so --maps fails while the formats case no longer
    // matters.
    const Outcome maps = run("bin/atmap", "batch --no-charts --out . --maps maps rec.dat");
    EXPECT_EQ(maps.status, 1);
    EXPECT_NE(maps.err.find("the module atmap-maps.so"), std::string::npos) << maps.err;

    // Beside the program again, both load.
    for (const char* m : {"atmap-formats.so", "atmap-maps.so"})
        fs::copy_file(built / m, dir / "bin" / m, fs::copy_options::overwrite_existing);
    EXPECT_EQ(run("bin/atmap", "export rec.dat --to rec.bdf").status, 0);
    const Outcome drawn = run("bin/atmap", "batch --no-charts --out . --maps maps rec.dat");
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(fs::exists(dir / "maps/rec_median.png"));
}
