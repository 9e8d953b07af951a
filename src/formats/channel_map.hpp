// The channel map of an import: which signal of a source file feeds which
// of the recording's 72 channels. A CSV file with the header row
// `channel,source`, then one row per mapped channel: the channel number
// 1..72 and the source signal's label as the file spells it (blanks
// trimmed; a label holding a comma is quoted) or `#N`, its 1-based number.
// Unmapped channels stay zero.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace atmap::formats {

struct ChannelSource {
    int channel = 0;    // 1..72
    int number = 0;     // N of `#N`, or 0 when the source is named by label
    std::string label;  // the label, when number is 0
    int line = 0;       // line of the map, for messages
};

using ChannelMap = std::vector<ChannelSource>;

// Parses the map's text; a malformed map throws IoError naming `name` and the line.
ChannelMap parse_channel_map(std::string_view text, const std::string& name);

// Reads and parses a map file. Throws IoError.
ChannelMap read_channel_map(const std::filesystem::path& path);

}  // namespace atmap::formats
