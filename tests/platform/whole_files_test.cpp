// Files read whole: anything but a regular file of a sane size is refused
// at once with the cause, where reading it would never end or never start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.hpp"
#include "platform/whole_files.hpp"
#include "support/scratch.hpp"

namespace atmap::platform {
namespace {

TEST(WholeFiles, OnlyRegularFilesOfASaneSizeAreRead) {
    const test::ScratchDir dir;
    write_whole_file(dir / "t.csv", std::string("a,b\r\n\0x", 7));
    EXPECT_EQ(read_whole_file(dir / "t.csv"), std::string("a,b\r\n\0x", 7));

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    write_whole_file(dir / "huge", "");
    std::filesystem::resize_file(dir / "huge", MAX_WHOLE_FILE_BYTES + 1);  // sparse: no disk taken
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {"/dev/zero", "cannot read /dev/zero: it is a device, not a table, layout or truth file"},
        {dir / "fifo", "cannot read " + (dir / "fifo").string() + ": it is a FIFO, not a table, layout or truth file"},
        {dir / "folder", "cannot read " + (dir / "folder").string() + ": it is a folder, not a table, layout or truth file"},
        {dir / "none", "cannot open " + (dir / "none").string() + ": No such file or directory"},
        {dir / "huge", "cannot read " + (dir / "huge").string() +
                           ": it holds more than the 1,073,741,824 bytes read whole (1,073,741,825)"},
    };
    for (const auto& c : cases) {
        try {
            read_whole_file(c.path);
            ADD_FAILURE() << "read " << c.path;
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace atmap::platform
