// atmap import and atmap export as a user runs them: a recording exported
// to BDF and imported back is the same file; the clipping warning; exit
// status 2 for a bad command line and 1 for a file that cannot be used.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class FormatsCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("atmap-formats-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream map(dir / "all.csv");
        map << "channel,source\n";
        for (int c = 1; c <= 72; ++c) map << c << ",#" << c << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    Outcome run(const std::string& binary, const std::string& args) {
        const std::string cmd = "cd " + dir.string() + " && " + binary + " " + args + " >out.txt 2>err.txt";
        const int w = std::system(cmd.c_str());
        return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
    }
    Outcome atmap(const std::string& args) { return run(ATMAP_BINARY, args); }

    fs::path dir;
};

TEST_F(FormatsCli, ExportToBdfAndImportGiveTheSameRecording) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat --noise 20").status, 0);
    fs::copy_file(dir / "rec.dat", dir / "orig.dat");
    const Outcome exported = atmap("export rec.dat --to rec.bdf");
    ASSERT_EQ(exported.status, 0) << exported.err;
    fs::remove(dir / "rec.dat");
    // The default output is the source's name with .dat.
    const Outcome imported = atmap("import rec.bdf --channels all.csv --gain 1");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("gain 1 uV per unit"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(slurp(dir / "rec.dat"), slurp(dir / "orig.dat"));

    const Outcome clipped = atmap("import rec.bdf --channels all.csv --gain 0.001 --out tiny.dat");
    EXPECT_EQ(clipped.status, 0);
    EXPECT_NE(clipped.err.find("samples were beyond 16 bits at this gain and were clipped"), std::string::npos)
        << clipped.err;
    const Outcome chosen = atmap("import rec.bdf --channels all.csv --start 0 --out chosen.dat");
    EXPECT_NE(chosen.out.find("chosen from the data: peak"), std::string::npos) << chosen.out;
}

TEST_F(FormatsCli, BadCommandLinesAndUnusableFiles) {
    ASSERT_EQ(run(SYNTH_BINARY, "--out rec.dat").status, 0);
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"import --help", 0, ""},
        {"export --help", 0, ""},
        {"import rec.edf", 2, "--channels MAP.csv is required"},
        {"import --channels all.csv", 2, "name one file"},
        {"import a.edf b.edf --channels all.csv", 2, "name one file"},
        {"import rec.edf --channels all.csv --start -1", 2, "--start"},
        {"import rec.edf --channels all.csv --gain 0", 2, "--gain"},
        {"import rec.edf --channels all.csv --gain", 2, "--gain needs a value"},
        {"import rec.edf --channels all.csv --speed 2", 2, "unknown option --speed"},
        {"import rec.dat --channels all.csv", 2, "give --out"},
        {"import none.edf --channels all.csv", 1, "none.edf: No such file"},
        {"import rec.dat --channels none.csv --out x.dat", 1, "none.csv"},
        {"export rec.dat", 2, "--to"},
        {"export rec.dat --to x.edf --activations", 2, "--activations needs --at"},
        {"export rec.dat --to x.gdf", 1, "must end in .edf or .bdf"},
        {"export rec.dat --to x.edf --gain 1000", 1, "at most 305 uV per unit"},
        {"export none.dat --to x.edf", 1, "none.dat"},
        {"export rec.dat --at none.txt --to x.edf", 1, "none.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = atmap(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("usage: atmap"), std::string::npos);
        }
    }
}

}  // namespace
