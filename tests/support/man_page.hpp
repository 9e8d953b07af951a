// What the manual page (doc/atmap.1) lists: the options of each command, so
// tests can hold it in step with the commands' declarations.
#pragma once

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace atmap::test {

// The options named on a troff line ("\-\-out" is "--out").
inline std::set<std::string> options_named(std::string line) {
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    std::set<std::string> names;
    for (size_t at = 0; (at = line.find("--", at)) != std::string::npos;) {
        size_t end = at + 2;
        while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
        if (end > at + 2 && line[at + 2] != '-') names.insert(line.substr(at, end - at));
        at = end;
    }
    return names;
}

struct ManPage {
    std::map<std::string, std::set<std::string>> listed;  // command -> the options its entries (.TP) name
    std::set<std::string> mentioned;                     // every option named anywhere
};

// The program's entries are under .SH OPTIONS, each other command's under .SS "NAME".
inline ManPage read_man_page(const std::string& text) {
    ManPage page;
    std::istringstream in(text);
    std::string line, section;
    bool tag = false;
    while (std::getline(in, line)) {
        const std::set<std::string> names = options_named(line);
        page.mentioned.insert(names.begin(), names.end());
        if (line.rfind(".SH", 0) == 0) {
            section = line == ".SH OPTIONS" ? "atmap" : "";
        } else if (line.rfind(".SS ", 0) == 0) {
            section = line.substr(4);
            std::erase(section, '"');
        } else if (tag && !section.empty()) {
            page.listed[section].insert(names.begin(), names.end());
        }
        tag = line == ".TP";
    }
    return page;
}

}  // namespace atmap::test
