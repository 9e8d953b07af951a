// The fixed header (256 bytes) and one 256-byte header per signal, whose
// fields are stored field by field for all signals in turn.
#include "formats/edf_header.hpp"

#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "common/error.hpp"
#include "formats/import.hpp"
#include "platform/files.hpp"

namespace atmap::formats {

namespace {

// Offsets in the fixed header.
constexpr size_t HEADER_BYTES_AT = 184, RECORDS_AT = 236, DURATION_AT = 244, SIGNALS_AT = 252;
// The signals' headers: each field for every signal in turn, the labels
// first and the samples per record 216 bytes per signal further.
constexpr size_t SIGNAL_HEADERS_AT = 256, LABEL_FIELD = 16, SAMPLES_FIELDS_AT = 216, SAMPLES_FIELD = 8;

// A field without the blanks around it (and the NULs some writers pad with).
std::string_view field(std::string_view head, size_t at, size_t width) {
    constexpr std::string_view blanks(" \0", 2);
    std::string_view f = head.substr(at, width);
    const auto first = f.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return f.substr(first, f.find_last_not_of(blanks) - first + 1);
}

template <class T>
std::optional<T> number_in(std::string_view f) {
    if (f.starts_with('+')) f.remove_prefix(1);
    T value{};
    const auto res = std::from_chars(f.data(), f.data() + f.size(), value);
    if (f.empty() || res.ec != std::errc() || res.ptr != f.data() + f.size()) return std::nullopt;
    return value;
}

std::string quoted(std::string_view f) { return "'" + shown_label(f) + "'"; }

}  // namespace

bool looks_like_edf(std::string_view first_bytes) {
    return first_bytes.starts_with(std::string_view("0       ", 8)) ||
           first_bytes.starts_with(std::string_view("\xFF" "BIOSEMI", 8));
}

EdfLayout check_edf_header(std::string_view head, long long file_size, const std::string& name) {
    using platform::grouped;
    EdfLayout layout;
    layout.bdf = head.starts_with('\xFF');
    const std::string kind = layout.bdf ? "BDF" : "EDF";
    auto refuse = [&](const std::string& reason) { return IoError(name, reason); };
    if (file_size < EDF_FIXED_HEADER || static_cast<long long>(head.size()) < EDF_FIXED_HEADER)
        throw refuse("the file holds " + grouped(file_size) + " bytes, less than the 256 of an " + kind + " header");

    const std::string_view signals_text = field(head, SIGNALS_AT, 4);
    const auto signals = number_in<long long>(signals_text);
    if (!signals) throw refuse("the number of signals " + quoted(signals_text) + " is not a number");
    if (*signals < 1) throw refuse("the number of signals is " + std::to_string(*signals) + ", not 1 or more");
    const long long needed = EDF_FIXED_HEADER * (1 + *signals);
    if (needed > file_size)
        throw refuse("the number of signals is " + std::to_string(*signals) + ", but the file holds " +
                     grouped(file_size) + " bytes (that many signals need a header of " + grouped(needed) + ")");
    if (*signals > EDF_MAX_SIGNALS)
        throw refuse("the number of signals is " + std::to_string(*signals) + ", more than the " +
                     std::to_string(EDF_MAX_SIGNALS) + " this program reads");
    layout.signals = static_cast<int>(*signals);

    const std::string_view header_text = field(head, HEADER_BYTES_AT, 8);
    const auto header_bytes = number_in<long long>(header_text);
    if (!header_bytes) throw refuse("the header bytes " + quoted(header_text) + " are not a number");
    if (*header_bytes != needed)
        throw refuse("the header bytes are " + std::to_string(*header_bytes) + ", but " +
                     std::to_string(*signals) + " signals need " + std::to_string(needed));
    layout.header_bytes = needed;
    if (static_cast<long long>(head.size()) < needed) throw refuse("the header could not be read whole");

    const std::string_view records_text = field(head, RECORDS_AT, 8);
    const auto records = number_in<long long>(records_text);
    if (!records) throw refuse("the number of data records " + quoted(records_text) + " is not a number");
    if (*records != -1 && *records < 1)
        throw refuse("the number of data records is " + std::to_string(*records) + ", not -1 (unknown) or 1 or more");
    layout.records = *records;

    const std::string_view duration_text = field(head, DURATION_AT, 8);
    const auto duration = number_in<double>(duration_text);
    if (!duration || !std::isfinite(*duration) || !(*duration > 0))
        throw refuse("the duration of a data record " + quoted(duration_text) + " is not a positive number of seconds");

    // BioSig reads every record at the least common multiple of the signals'
    // samples per record, a slower signal's samples repeated: that multiple,
    // and the common rate it gives, bound the memory a read takes whatever
    // the file holds.
    long long samples = 0, common = 1;
    const auto count = static_cast<size_t>(layout.signals);
    for (size_t s = 0; s < count; ++s) {
        const std::string_view label = field(head, SIGNAL_HEADERS_AT + LABEL_FIELD * s, LABEL_FIELD);
        const std::string_view text =
            field(head, SIGNAL_HEADERS_AT + SAMPLES_FIELDS_AT * count + SAMPLES_FIELD * s, SAMPLES_FIELD);
        const auto n = number_in<long long>(text);
        if (!n || *n < 1)
            throw refuse("signal #" + std::to_string(s + 1) + " " + quoted(label) + ": the samples per record " +
                         quoted(text) + " are not a number of 1 or more");
        samples += *n;  // at most 4096 x 99,999,999: no overflow
        if (label == "EDF Annotations" || label == "BDF Annotations") continue;  // not read as samples
        common = std::lcm(common, *n);  // at most 10^7 x 10^8: no overflow
        if (common > EDF_MAX_COMMON_SAMPLES)
            throw refuse("the signals' samples per record have no common multiple up to " +
                         grouped(EDF_MAX_COMMON_SAMPLES) + ", which this program needs to read them");
    }
    if (static_cast<double>(common) / *duration > static_cast<double>(EDF_MAX_RATE))
        throw refuse("the signals' samples per record and the duration of a data record give a common rate above " +
                     grouped(EDF_MAX_RATE) + " Hz, more than this program reads");
    layout.record_bytes = samples * (layout.bdf ? 3 : 2);

    // Refused rather than shortened: a file shorter than its header says is
    // damaged, and what it does hold is not known to be the recording.
    const long long data = file_size - needed;
    const long long held = data / layout.record_bytes;
    if (layout.records > held)
        throw refuse("the number of data records is " + grouped(layout.records) + " of " +
                     grouped(layout.record_bytes) + " bytes, but the file holds " + grouped(held) + " (" +
                     grouped(data) + " bytes after the header)");
    return layout;
}

}  // namespace atmap::formats
