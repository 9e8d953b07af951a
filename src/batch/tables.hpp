// The batch's CSV tables (RFC 4180: comma-separated, CR LF line ends,
// fields quoted when they hold a comma, a quote or a line end). Each table
// is a list of columns, a header and how to form its cell, so a column is
// added by adding one entry.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/analyse.hpp"

namespace atmap::batch {

// A field as RFC 4180 writes it: quoted, with quotes doubled, when needed.
std::string csv_field(std::string_view text);

template <class Row>
struct Column {
    std::string header;
    std::function<std::string(const Result&, const Row&)> cell;
};

// recording, beat, time_ms, corr, lag_ms, at_01..at_64, flags.
std::vector<Column<Beat>> beat_columns();
// The flags cell: "LEAD:edge" or "LEAD:flat" per lead in lead order, joined by ';'.
std::string beat_flags(const Beat& beat);

// One row per recording: file, status, candidates, beats, template_ms, mean_corr, min_corr, cause.
std::vector<Column<Result>> summary_columns();

// The whole table text: header, then one row per accepted beat of every result.
std::string beat_table(const std::vector<Result>& results);
// The whole summary text: header, then one row per result.
std::string summary_table(const std::vector<Result>& results);

// Writes text to a file, replacing it. Throws IoError naming the file.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace atmap::batch
