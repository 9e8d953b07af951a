// Paths known by their folder, resolved once: the same identity as
// resolving each path whole, also through links and for names not there yet.
#include <gtest/gtest.h>

#include <fstream>

#include "app/batch_outputs.hpp"
#include "support/scratch.hpp"

namespace atmap::app {
namespace {

namespace fs = std::filesystem;

TEST(PathIdentities, AsResolvingEachPathWhole) {
    const test::ScratchDir dir;
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "a.dat") << "x";
    fs::create_directory_symlink(dir / "real", dir / "folder-link");
    fs::create_symlink(dir / "real" / "a.dat", dir / "real" / "link.dat");
    PathIdentities ids;
    for (const fs::path& p : {dir / "real" / "a.dat", dir / "real" / "missing.txt", dir / "folder-link" / "a.dat",
                              dir / "folder-link" / "new.csv", dir / "real" / "link.dat", dir / "no" / "such" / "x",
                              dir / "real" / ".." / "real" / "a.dat", dir / "real" / "."}) {
        SCOPED_TRACE(p);
        for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(ids.of(p), fs::weakly_canonical(p));
    }
    EXPECT_EQ(ids.of(dir / "real" / "link.dat"), ids.of(dir / "folder-link" / "a.dat")) << "a link is its target";
}

}  // namespace
}  // namespace atmap::app
