// Whether a file asks for MATLAB: apart from the writer, so that a command
// decides without loading libmatio.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "formats/mat_export.hpp"

namespace atmap::formats {

bool is_mat(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mat";
}

}  // namespace atmap::formats
