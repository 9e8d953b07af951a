// The naming: any typed line becomes a name or is refused; every name
// formed resolves to a host path inside the mapped data folder, with no
// NUL and no ".." step, and every output sits beside the recording.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/answers.hpp"
#include "common/state.hpp"
#include "control/dialog.hpp"
#include "platform/files.hpp"

namespace {

const std::filesystem::path& drive_folder() {
    static const std::filesystem::path folder = "/fuzz-drive";
    return folder;
}

void check_inside(const atmap::platform::DriveMap& drives, std::string_view name) {
    const std::filesystem::path p = drives.resolve(name);
    const std::string s = p.string();
    if (s.find('\0') != std::string::npos) std::abort();
    const std::filesystem::path data = drive_folder() / "data" / "map";
    if (p.parent_path() != data) std::abort();  // one step below the data folder, no further
    const std::string leaf = p.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static atmap::platform::DriveMap drives = [] {
        atmap::platform::DriveMap d;
        d.map('d', drive_folder());
        return d;
    }();
    atmap::FileNames names{};
    atmap::read_fixed_text(std::string_view(reinterpret_cast<const char*>(data), size), names.DATA_NAME);
    if (!atmap::control::FORM_NAMES(names)) return 0;
    check_inside(drives, atmap::trimmed(names.RECORDING_PATH));
    check_inside(drives, atmap::trimmed(names.AT_FILE_NAME));
    check_inside(drives, atmap::trimmed(names.LOG_FILE_NAME));
    for (const auto& image : names.IMAGE_NAMES) check_inside(drives, atmap::trimmed(image));
    return 0;
}
