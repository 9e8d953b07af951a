// Image files of window surfaces: the 24-bit Windows bitmap of SAVEIMAGE and
// PNG snapshots. Each file is replaced whole (never left half written).
// save_bmp throws IoError; the others report failure by their result.
#pragma once

#include <filesystem>
#include <string>

#include "platform/window.hpp"

namespace atmap::platform {

// The rectangle (x1, y1)-(x2, y2), corners included, as a 24-bit bottom-up
// BMP (14-byte file header, 40-byte information header, rows padded to four
// bytes). Pixels outside the surface are written black. An existing file is
// replaced. Throws IoError naming the file by display_name (Shift-JIS).
void save_bmp(const std::filesystem::path& path, const std::string& display_name, const Surface& s, int x1, int y1,
              int x2, int y2);

// The same, false when the file cannot be written.
bool write_bmp(const std::filesystem::path& path, const Surface& s, int x1, int y1, int x2, int y2);

// The whole surface as an 8-bit RGB PNG. False when the file cannot be written.
bool write_png(const std::filesystem::path& path, const Surface& s);

}  // namespace atmap::platform
