// Writing the beat table. Each beat's 64 activation times are
// one output statement, so the record writer breaks them into lines of six.
#include "output/at_file.hpp"

#include <vector>

namespace atmap::output {

void WRITE_AT_FILE(RecordSink& file, const ActivationState& activation) {
    WRITE_RECORD(file, {activation.BEAT_COUNT});
    std::vector<Item> times;
    times.reserve(LEADS);
    for (int b = 1; b <= activation.BEAT_COUNT; ++b) {
        WRITE_RECORD(file, {activation.BEAT_TIMES(b)});
        times.clear();
        for (int j = 1; j <= LEADS; ++j) times.emplace_back(activation.AT_TABLE(b, j));
        WRITE_RECORD(file, times);
    }
}

}  // namespace atmap::output
