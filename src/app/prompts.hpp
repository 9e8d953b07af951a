// What the program waits for when it reads a typed line, told from the
// record that asked (the last one written to the reading window). The front
// ends use it to type a recording's name at the name prompt and to offer the
// menu letters and y/n as buttons and single keys. Header-only: the console
// and the desktop library both use it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "common/sjis.hpp"
#include "common/texts.hpp"

namespace atmap::app {

enum class Awaited { Line, Menu, YesNo, Name };

inline Awaited awaited_after(std::string_view last_record_sjis, Language language) {
    auto is = [&](Msg m) { return last_record_sjis == " " + say(language, m); };
    auto ends_with = [&](std::string_view tail) {
        return last_record_sjis.size() >= tail.size() &&
               last_record_sjis.substr(last_record_sjis.size() - tail.size()) == tail;
    };
    if (is(Msg::Menu)) return Awaited::Menu;
    if (is(Msg::NamePrompt)) return Awaited::Name;
    if (ends_with("(1/0)") || ends_with("<y/n>")) return Awaited::YesNo;
    return Awaited::Line;
}

// The last record written to each window, by unit.
class LastRecords {
public:
    void note(int unit, std::string_view sjis_line) { last_[unit] = std::string(sjis_line); }
    std::string_view of(int unit) const {
        auto it = last_.find(unit);
        return it == last_.end() ? std::string_view() : std::string_view(it->second);
    }

private:
    std::map<int, std::string> last_;
};

// The folder and the name to type at the name prompt for a recording file;
// `error` says why the file cannot be named that way (the name prompt reads
// at most six characters, and a name ends at a blank or a dot).
struct RecordingName {
    std::string folder;
    std::string stem;
};

inline std::optional<RecordingName> recording_name(const std::string& path, std::string& error) {
    const std::filesystem::path p(path);
    std::string stem = p.filename().string();
    const std::string ext = ".dat";
    if (stem.size() <= ext.size() || stem.compare(stem.size() - ext.size(), ext.size(), ext) != 0) {
        error = "cannot open " + path + ": a recording is a file NAME.dat";
        return std::nullopt;
    }
    stem.resize(stem.size() - ext.size());
    // The name prompt reads six columns, and a name ends at a blank or a dot.
    if (const size_t columns = to_sjis(stem).size(); columns > DATA_NAME_LENGTH) {
        error = "cannot open " + path + ": the name '" + stem + "' is " + std::to_string(columns) +
                " characters long, and the program reads recording names of at most six (a Japanese character "
                "counts two); rename the file, or use atmap batch, which takes long names";
        return std::nullopt;
    }
    if (stem.find_first_of(" .\\/:") != std::string::npos) {
        error = "cannot open " + path + ": the name '" + stem + "' holds a blank, a dot or a separator, which ends a name";
        return std::nullopt;
    }
    std::filesystem::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    return RecordingName{folder.string(), stem};
}

}  // namespace atmap::app
