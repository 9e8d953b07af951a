// The name to type at the name prompt for a recording file given on the
// command line or opened from the desktop. Header-only: the console and the
// desktop library both use it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/constants.hpp"
#include "common/sjis.hpp"

namespace atmap::app {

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
