// Reference forms of detection, matching and activation measurement.
#include "support/reference.hpp"

#include <algorithm>
#include <functional>

#include "beats/correlation.hpp"
#include "common/records.hpp"

namespace atmap::test {

// Fills the three display leads and their summed squares. It takes a five-point slope of that
// magnitude, then repeatedly picks the steepest fall between samples 100 and n-100, blanking the
// slope around each pick so that the next search finds another complex.
void reference_detect(int n, const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    for (int i = 1; i <= n; ++i) {
        beats.TIME_AXIS(i) = static_cast<float>(i);
        for (int m = 1; m <= 3; ++m)
            beats.LEAD_SIGNALS[m - 1](i) = static_cast<float>(rec.SAMPLES(conditions.DISPLAY_LEADS(m), i));
        double sum = 0.0;
        for (int m = 1; m <= 3; ++m) {
            const double v = beats.LEAD_SIGNALS[m - 1](i);
            sum += v * v;
        }
        beats.MAGNITUDE(i) = static_cast<float>(sum);
        beats.SLOPE(i) = 0.0f;
    }
    // For example, m(i-2..i+2) = 0,1,_,3,4 gives 4 + 6 - 2 - 0 = 8. The first two and last two
    // samples keep the slope 0.
    for (int i = 3; i <= n - 3; ++i) {
        const auto& m = beats.MAGNITUDE;
        beats.SLOPE(i) = static_cast<float>(static_cast<double>(m(i + 2)) + 2.0 * m(i + 1) - 2.0 * m(i - 1) -
                                            static_cast<double>(m(i - 2)));
    }
    // Samples 2 and n-2 still hold slope 0, so the minimum found is never above 0.
    beats.SLOPE_MINIMUM = 9999.0f;
    for (int i = 2; i <= n - 2; ++i)
        if (beats.SLOPE(i) < beats.SLOPE_MINIMUM) beats.SLOPE_MINIMUM = beats.SLOPE(i);
    for (int k = 1; k <= 200; ++k) beats.CANDIDATES(k) = 0;

    int k = 1;
    float last = beats.SLOPE_MINIMUM;
    while (true) {
        if (k >= 200) break;
        // The loop continues while the last slope found is below R_RATIO times the minimum. With a
        // minimum of -100 and a ratio of 0.5, it continues while that slope is below -50. The pick
        // that fails this test is still recorded before the loop stops, and k caps the list at 199
        // entries.
        if (!(static_cast<double>(conditions.R_RATIO) * beats.SLOPE_MINIMUM > static_cast<double>(last))) break;
        last = 9999.0f;
        for (int i = 100; i <= n - 100; ++i) {
            if (beats.SLOPE(i) < last) {
                last = beats.SLOPE(i);
                beats.SEARCH_POSITION = static_cast<int16_t>(i);
            }
        }
        beats.CANDIDATES(k) = beats.SEARCH_POSITION;
        // Blanks 100 samples before and 200 after, clipped to 1..n.
        for (int i = beats.SEARCH_POSITION - 100; i <= beats.SEARCH_POSITION + 200; ++i)
            if (i >= 1 && i <= n) beats.SLOPE(i) = 0.0f;
        ++k;
    }
}

// The window holds rows t-99..t+100 of channels 9..72, with window[0] unused. The strict < keeps
// the earliest steepest fall. The stored value is the window index, so the absolute time is t +
// position - 100, and 0 means no difference fell below 9999.
void reference_measure(int32_t t, int32_t b, const RecordingState& rec, ActivationState& activation) {
    for (int j = 1; j <= 64; ++j) {
        int32_t window[201];
        for (int i = 1; i <= 200; ++i) window[i] = rec.SAMPLES(j + 8, t + i - 100);
        int32_t least = 9999;
        int32_t position = 0;
        for (int i = 3; i <= 198; ++i) {
            const int32_t downstroke = 2 * window[i + 1] + window[i + 2] - 2 * window[i - 1] - window[i - 2];
            if (downstroke < least) {
                least = downstroke;
                position = i;
            }
        }
        activation.AT_TABLE(b, j) = position;
    }
}

void reference_recognise(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                         ActivationState& activation, std::vector<std::string>& log) {
    for (int b = 1; b <= 200; ++b) {
        activation.BEAT_TIMES(b) = 0;
        for (int j = 1; j <= 64; ++j) activation.AT_TABLE(b, j) = 0;
    }
    activation.BEAT_COUNT = 0;

    reference_detect(32000, rec, conditions, beats);
    for (int k = 1; k <= 200; ++k) beats.SORTED_CANDIDATES(k) = beats.CANDIDATES(k);
    // A descending sort moves the zero slots to the end, so the count is the length of the nonzero
    // prefix.
    std::sort(beats.SORTED_CANDIDATES.data(), beats.SORTED_CANDIDATES.data() + 200, std::greater<int16_t>());
    beats.CANDIDATE_COUNT = 0;
    while (beats.CANDIDATE_COUNT < 200 && beats.SORTED_CANDIDATES(beats.CANDIDATE_COUNT + 1) != 0)
        ++beats.CANDIDATE_COUNT;

    for (int k = 1; k <= beats.CANDIDATE_COUNT; ++k) {
        const int p = beats.SORTED_CANDIDATES(k);
        beats.BEST_CORRELATION = 0.0f;
        beats.TIME_DIF = 0;
        // Window i = 26 lies at p + lag. The strict > keeps the first best lag. When no r is above
        // 0, TIME_DIF stays 0 and the candidate is rejected unless CORR_MIN is at most 0.
        for (int lag = -10; lag <= 10; ++lag) {
            int32_t window[51];
            for (int i = 1; i <= 51; ++i) window[i - 1] = rec.SAMPLES(beats.TEMPLATE_CHANNEL, p + lag + i - 26);
            float r = 0.0f;
            beats::CR(beats.TEMPLATE.data(), window, r, 51);
            if (r > beats.BEST_CORRELATION) {
                beats.BEST_CORRELATION = r;
                beats.TIME_DIF = lag;
            }
        }
        beats.SORTED_CANDIDATES(k) =
            beats.BEST_CORRELATION >= conditions.CORR_MIN ? static_cast<int16_t>(p + beats.TIME_DIF) : int16_t{0};
        for (const auto& line : layout_records({"k=", int32_t{k}, "r=", beats.BEST_CORRELATION, ";  time_dif",
                                                beats.TIME_DIF, beats.SORTED_CANDIDATES(k)},
                                               80))
            log.push_back(line);
    }

    // Walking backwards through the descending list stores beats in ascending time. Rejected zeros
    // and times under 100 are skipped, which keeps the activation window's first row at 1 or
    // later.
    for (int k = beats.CANDIDATE_COUNT; k >= 1; --k) {
        const int t = beats.SORTED_CANDIDATES(k);
        if (t < 100) continue;
        ++activation.BEAT_COUNT;
        activation.BEAT_TIMES(activation.BEAT_COUNT) = t;
        reference_measure(t, activation.BEAT_COUNT, rec, activation);
    }
}

}  // namespace atmap::test
