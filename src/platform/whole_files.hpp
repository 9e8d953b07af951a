// Whole files read or written in one go, for the newer outputs and inputs
// (tables, layouts, truth files) that are not records of the classic program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace atmap::platform {

// Larger than any table, layout or truth file: refused rather than read.
inline constexpr long long MAX_WHOLE_FILE_BYTES = 1LL << 30;

// The bytes of a regular file of at most MAX_WHOLE_FILE_BYTES. Anything
// else (a FIFO, a device such as /dev/zero, a folder) is refused without
// waiting or reading. Throws IoError ("cannot open PATH", "cannot read PATH").
std::string read_whole_file(const std::filesystem::path& path);

// Replaces a file whole (a temporary file renamed over it, never written
// through a link at its name): a failure leaves the old file as it was.
// Throws IoError ("cannot open PATH", "cannot write PATH").
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace atmap::platform
