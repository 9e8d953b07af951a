// Parsing the channel map. Lines may end in LF, CR LF or CR alone (as
// spreadsheets write them); a UTF-8 byte-order mark before the header is
// skipped; blank lines are skipped.
#include "formats/channel_map.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/error.hpp"
#include "common/numbers.hpp"

namespace atmap::formats {

namespace {

// Strips blanks, tabs and CRs from both ends; a field of nothing but these gives an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The four-iterator form of std::equal also requires equal lengths, so "chan" does not match
    // "channel".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A whole field as a positive integer, or 0.
int positive_number(std::string_view s) {
    const auto value = parse_integer(s);
    // Any field that does not parse, or parses to 0 or less, gives 0, which callers refuse.
    return value && *value > 0 ? *value : 0;
}

// A quoted field loses its quotes, and doubled quotes inside stand for one.
bool unquote(std::string_view field, std::string& out) {
    out.clear();
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') {
        // An unquoted field is taken as it stands only when it holds no quote at all.
        if (field.find('"') != std::string_view::npos) return false;
        out = field;
        return true;
    }
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        out += field[i];
        // A quote inside must be followed at once by another; `"a""b"` gives a"b, while `"a"b"`
        // fails at the quote before b.
        if (field[i] == '"' && (i + 2 >= field.size() || field[++i] != '"')) return false;
    }
    return true;
}

}  // namespace

ChannelMap parse_channel_map(std::string_view text, const std::string& name) {
    ChannelMap map;
    bool header_seen = false;
    int line_number = 0;
    auto fail = [&](const std::string& reason) -> IoError {
        return IoError(name + " line " + std::to_string(line_number), reason);
    };
    // The byte-order mark is dropped before the first line is cut, so that a header written by a
    // spreadsheet still compares equal to "channel".
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        // Each pass cuts one line: a CR LF pair is consumed as a single ending and a lone CR or LF
        // as one, so "a\r\nb" gives two lines, not three.
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = trim(text.substr(0, end));
        const bool crlf = end != std::string_view::npos && text.substr(end, 2) == "\r\n";
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + (crlf ? 2 : 1));
        // Blank lines are counted too, so the numbers in messages match the file's own lines.
        ++line_number;
        if (line.empty()) continue;
        // Only the first comma splits the row; later commas stay in the source field, where a
        // quoted label may hold them.
        const auto comma = line.find(',');
        if (comma == std::string_view::npos) throw fail("expected two fields, channel,source");
        const std::string_view first = trim(line.substr(0, comma));
        const std::string_view second = trim(line.substr(comma + 1));
        // The first non-blank row must be the header, compared without regard to case; it yields
        // no entry.
        if (!header_seen) {
            if (!equal_ignoring_case(first, "channel") || !equal_ignoring_case(second, "source"))
                throw fail("the first row must be the header channel,source");
            header_seen = true;
            continue;
        }
        ChannelSource entry;
        entry.line = line_number;
        entry.channel = positive_number(first);
        if (entry.channel < 1 || entry.channel > 72)
            throw fail("channel '" + printable(first) + "' is not a number from 1 to 72");
        // A linear scan of the earlier entries is enough, since a map holds at most 72 of them.
        for (const ChannelSource& other : map)
            if (other.channel == entry.channel)
                throw fail("channel " + std::to_string(entry.channel) + " is already mapped on line " +
                           std::to_string(other.line));
        std::string source;
        if (!unquote(second, source)) throw fail("badly quoted source " + printable(second));
        // Blanks inside the quotes are trimmed as well.
        source = std::string(trim(source));
        if (source.empty()) throw fail("channel " + std::to_string(entry.channel) + " has no source");
        // A `#` followed only by digits names a signal by number; `#` alone or `#3a` is taken as a
        // label, and `#0` is refused.
        if (source.size() > 1 && source[0] == '#' &&
            std::all_of(source.begin() + 1, source.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            entry.number = positive_number(std::string_view(source).substr(1));
            if (entry.number == 0) throw fail("signal numbers start at #1");
        } else {
            entry.label = source;
        }
        map.push_back(std::move(entry));
    }
    // A text of only blank lines (or only a byte-order mark) never reaches a header.
    if (!header_seen) throw IoError(name, "empty channel map (expected the header channel,source)");
    if (map.empty()) throw IoError(name, "the channel map maps no channel");
    return map;
}

ChannelMap read_channel_map(const std::filesystem::path& path) {
    // Binary mode keeps the CR bytes, so the parser sees each file's own line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError(path.string(), std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_channel_map(text, path.string());
}

}  // namespace atmap::formats
