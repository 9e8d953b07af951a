// Writing and reading back the beat table. Each beat's 64 activation times
// are one output statement, so the record writer breaks them into lines of
// six; reading takes the numbers whatever their lines.
#include "output/at_file.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "activation/beat_table.hpp"
#include "common/error.hpp"
#include "platform/whole_files.hpp"

namespace atmap::output {

void WRITE_AT_FILE(RecordSink& file, const ActivationState& activation) {
    write_int32_record(file, &activation.BEAT_COUNT, 1);
    for (int b = 1; b <= activation.BEAT_COUNT; ++b) {
        write_int32_record(file, &activation.BEAT_TIMES(b), 1);
        write_int32_record(file, activation.AT_TABLE.row(b), LEADS);
    }
}

void read_at_file(const std::filesystem::path& path, ActivationState& activation) {
    const std::string text = platform::read_whole_file(path);  // a regular file only: never a FIFO or a device
    const char* p = text.data();
    const char* const end = p + text.size();
    auto skip_blanks = [&] {
        while (p != end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
    };
    auto next = [&](const char* what, int32_t low, int32_t high) {
        skip_blanks();
        int32_t value = 0;
        const auto res = std::from_chars(p, end, value);
        if (res.ec != std::errc() || value < low || value > high)
            throw IoError(path.string(), std::string("not an activation-time file: expected ") + what + " at byte " +
                                             std::to_string(p - text.data()));
        p = res.ptr;
        return value;
    };
    activation::CLEAR_BEAT_TABLE(activation);
    const int32_t count = next("the beat count", 0, BEAT_SLOTS - 1);
    for (int b = 1; b <= count; ++b) {
        activation.BEAT_TIMES(b) = next("a beat time", 1, RECORDED_ROWS);
        for (int j = 1; j <= LEADS; ++j) activation.AT_TABLE(b, j) = next("an activation time", 0, AT_WINDOW_LENGTH);
    }
    activation.BEAT_COUNT = count;
    skip_blanks();
    if (p != end) throw IoError(path.string(), "not an activation-time file: more than its beats");
}

}  // namespace atmap::output
