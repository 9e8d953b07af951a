// The CSV tables. Numbers are written with std::to_chars: a correlation in
// its shortest form that reads back as the same single-precision value.
#include "batch/tables.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "common/error.hpp"

namespace atmap::batch {
namespace {

inline constexpr int EDGE_FIRST = 3;    // stored position at the start of the search
inline constexpr int EDGE_LAST = 198;   // stored position at the end of the search
inline constexpr int BEAT_POSITION = 100;  // stored position of the beat time

template <class T>
std::string number(T v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string two_digits(int j) { return (j < 10 ? "0" : "") + number(j); }

template <class Row>
void add_row(std::string& out, const std::vector<Column<Row>>& columns, const Result& r, const Row& row) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        out += csv_field(columns[c].cell(r, row));
    }
    out += "\r\n";
}

template <class Row>
std::string header(const std::vector<Column<Row>>& columns) {
    std::string out;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        out += csv_field(columns[c].header);
    }
    return out + "\r\n";
}

}  // namespace

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

std::string beat_flags(const Beat& beat) {
    std::string flags;
    for (int j = 1; j <= LEADS; ++j) {
        const auto i = static_cast<size_t>(j - 1);
        const int32_t p = beat.position[i];
        const char* item = beat.flat[i] ? ":flat" : (p == EDGE_FIRST || p == EDGE_LAST) ? ":edge" : nullptr;
        if (!item) continue;
        if (!flags.empty()) flags += ';';
        flags += number(j) + item;
    }
    return flags;
}

std::vector<Column<Beat>> beat_columns() {
    std::vector<Column<Beat>> c;
    c.push_back({"recording", [](const Result& r, const Beat&) { return r.file.string(); }});
    c.push_back({"beat", [](const Result& r, const Beat& b) { return number(&b - r.beats.data() + 1); }});
    c.push_back({"time_ms", [](const Result&, const Beat& b) { return number(b.time); }});
    c.push_back({"corr", [](const Result&, const Beat& b) { return number(b.correlation); }});
    c.push_back({"lag_ms", [](const Result&, const Beat& b) { return number(b.lag); }});
    for (int j = 1; j <= LEADS; ++j) {
        const auto i = static_cast<size_t>(j - 1);
        c.push_back({"at_" + two_digits(j), [i](const Result&, const Beat& b) {
                         const int32_t p = b.position[i];
                         return p == 0 ? std::string() : number(p - BEAT_POSITION);
                     }});
    }
    c.push_back({"flags", [](const Result&, const Beat& b) { return beat_flags(b); }});
    return c;
}

std::vector<Column<Result>> summary_columns() {
    const auto correlations = [](const Result& r) {
        std::vector<float> v;
        for (const Beat& b : r.beats) v.push_back(b.correlation);
        return v;
    };
    std::vector<Column<Result>> c;
    c.push_back({"file", [](const Result& r, const Result&) { return r.file.string(); }});
    c.push_back({"status", [](const Result& r, const Result&) { return std::string(r.ok ? "ok" : "failed"); }});
    c.push_back({"candidates", [](const Result& r, const Result&) { return r.ok ? number(r.candidates) : ""; }});
    c.push_back({"beats", [](const Result& r, const Result&) { return r.ok ? number(r.beats.size()) : ""; }});
    c.push_back({"template_ms",
                 [](const Result& r, const Result&) { return r.template_time ? number(r.template_time) : ""; }});
    c.push_back({"mean_corr", [correlations](const Result& r, const Result&) {
                     const std::vector<float> v = correlations(r);
                     if (v.empty()) return std::string();
                     double sum = 0.0;
                     for (float x : v) sum += x;
                     return number(static_cast<float>(sum / static_cast<double>(v.size())));
                 }});
    c.push_back({"min_corr", [correlations](const Result& r, const Result&) {
                     const std::vector<float> v = correlations(r);
                     return v.empty() ? std::string() : number(*std::min_element(v.begin(), v.end()));
                 }});
    c.push_back({"cause", [](const Result& r, const Result&) { return r.cause; }});
    return c;
}

std::string beat_table(const std::vector<Result>& results) {
    const std::vector<Column<Beat>> columns = beat_columns();
    std::string out = header(columns);
    for (const Result& r : results)
        for (const Beat& b : r.beats) add_row(out, columns, r, b);
    return out;
}

std::string summary_table(const std::vector<Result>& results) {
    const std::vector<Column<Result>> columns = summary_columns();
    std::string out = header(columns);
    for (const Result& r : results) add_row(out, columns, r, r);
    return out;
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw IoError("cannot open " + path.string(), std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !written)
        throw IoError("cannot write " + path.string(), std::strerror(written ? errno : err));
}

}  // namespace atmap::batch
