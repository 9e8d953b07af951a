// Recovery times on hand-built T waves whose steepest upstroke is known:
// the T waves are made of logistic steps, whose slope is symmetric about
// the step's centre, so the fitted instant must be the centre itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "activation/fiducials.hpp"
#include "activation/recovery.hpp"

namespace atmap::activation {
namespace {

double step(double t, double centre, double k) { return 1.0 / (1.0 + std::exp(-(t - centre) / k)); }

struct Case {
    const char* name;
    double rise;      // the upstroke's centre, index
    double fall;      // the other side's centre
    double amplitude; // positive: upright T (rise then fall); negative: inverted (fall then rise)
    double k;         // the steps' time constant, samples
};

TEST(Recovery, SteepestUpstrokeOfUprightAndInvertedT) {
    const Case cases[] = {
        {"upright", 180.4, 290.0, 300.0, 12.0},
        {"upright, narrow and small", 150.75, 215.0, 40.0, 6.0},
        {"inverted", 251.3, 160.0, -250.0, 15.0},
        {"inverted, broad", 265.0, 140.0, -500.0, 25.0},
    };
    for (const Case& c : cases) {
        std::vector<double> x(420);
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i);
            const double up = step(t, c.rise, c.k), down = step(t, c.fall, c.k);
            x[i] = 100.0 + (c.amplitude > 0 ? c.amplitude * (up - down) : -c.amplitude * (up - down) - 50.0);
        }
        // The true instant: the largest slope of the continuous wave, on a fine grid
        // (the neighbouring step's tail moves it off the centre a little).
        const auto wave = [&](double t) { return std::abs(c.amplitude) * (step(t, c.rise, c.k) - step(t, c.fall, c.k)); };
        double steepest = c.rise, most = -1.0;
        for (double t = c.rise - 10.0; t <= c.rise + 10.0; t += 0.001) {
            const double slope = wave(t + 0.0005) - wave(t - 0.0005);
            if (slope > most) {
                most = slope;
                steepest = t;
            }
        }
        const SteepestUpstroke u = steepest_upstroke(x, 70, 350);
        ASSERT_EQ(u.kind, Upstroke::Found) << c.name;
        EXPECT_NEAR(u.at, steepest, 0.5) << c.name << " centre " << c.rise;
    }
}

TEST(Recovery, FlatTAndUpstrokeAtTheEdgeHaveNone) {
    std::vector<double> flat(420, 37.0);
    EXPECT_EQ(steepest_upstroke(flat, 70, 350).kind, Upstroke::NoUpstroke);
    // Only the rounding of a clean recording: a ripple of one unit.
    std::vector<double> ripple(420);
    for (size_t i = 0; i < ripple.size(); ++i) ripple[i] = static_cast<double>((i * 7) % 3 == 0);
    EXPECT_EQ(steepest_upstroke(ripple, 70, 350).kind, Upstroke::NoUpstroke);
    // The upstroke's centre lies past the window's end: the slope still grows at the last instant.
    std::vector<double> late(420);
    for (size_t i = 0; i < late.size(); ++i) late[i] = 300.0 * step(static_cast<double>(i), 365.0, 12.0);
    EXPECT_EQ(steepest_upstroke(late, 70, 350).kind, Upstroke::AtEdge);
    // A falling T wave (only a downstroke in the window) has its largest slope at an edge too.
    std::vector<double> falling(420);
    for (size_t i = 0; i < falling.size(); ++i) falling[i] = -300.0 * step(static_cast<double>(i), 200.0, 12.0);
    EXPECT_NE(steepest_upstroke(falling, 70, 350).kind, Upstroke::Found);
}

// The window follows the lead's activation: an upstroke 60 ms after it (in
// the QRS's tail) is not searched, one 250 ms after it is; the next beat's
// approach ends the window.
TEST(Recovery, WindowFromTheLeadsActivationToBeforeTheNextBeat) {
    auto st = make_state();
    RecordingState& rec = st->recording;
    const int t = 2000, lead = 3;
    const double activation = -12.5;
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        const double since = row - t - activation;
        const double v = 2000.0 * step(since, 60.0, 3.0) + 300.0 * step(since, 250.0, 12.0);
        rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(v));
    }
    const RecoveryTime r = recovery_time(rec, t, lead, activation, std::nullopt);
    ASSERT_EQ(r.kind, Upstroke::Found);
    EXPECT_NEAR(r.ms, activation + 250.0, 0.5);
    // A next beat 400 ms later ends the window at +200 ms, before that upstroke's centre.
    EXPECT_NE(recovery_time(rec, t, lead, activation, t + 400).kind, Upstroke::Found);
}

}  // namespace
}  // namespace atmap::activation

namespace atmap::activation {
namespace {

// A lead whose upstroke moves from beat to beat by a known amount, under
// noise: each beat's instant follows its own upstroke, not the mean's; a
// beat whose T wave is flat keeps no recovery time.
TEST(Recovery, AlignedToTheLeadsMeanTWaveFollowsEachBeat) {
    auto st = make_state();
    RecordingState& rec = st->recording;
    const int lead = 7, beats = 12, rr = 800, first = 1000;
    std::vector<LeadBeat> table;
    std::vector<double> truth;
    uint32_t noise = 12345;
    std::vector<double> signal(RECORDED_ROWS + 1, 0.0);
    for (int b = 0; b < beats; ++b) {
        const int t = first + b * rr;
        const double shift = 6.0 * std::sin(b * 1.3) + 0.37 * b;  // ms, between samples
        const double rise = t + 230.0 + shift;
        truth.push_back(rise - t);
        table.push_back({t, 0.0, b + 1 < beats ? std::optional<int32_t>(t + rr) : std::nullopt, std::nullopt});
        if (b == 5) continue;  // a flat T wave
        for (int row = t + 50; row < t + rr - 100; ++row)
            signal[static_cast<size_t>(row)] += 250.0 * (step(row, rise, 10.0) - step(row, rise + 90.0, 14.0));
    }
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        noise = noise * 1664525u + 1013904223u;
        const double n = 12.0 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);  // uniform, SD 3.5
        rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(signal[static_cast<size_t>(row)] + n));
    }
    const std::vector<RecoveryTime> rts = aligned_recovery_times(rec, lead, table);
    ASSERT_EQ(rts.size(), table.size());
    for (int b = 0; b < beats; ++b) {
        if (b == 5) {
            EXPECT_EQ(rts[5].kind, Upstroke::NoUpstroke);
            continue;
        }
        ASSERT_EQ(rts[static_cast<size_t>(b)].kind, Upstroke::Found) << b;
        EXPECT_NEAR(rts[static_cast<size_t>(b)].ms, truth[static_cast<size_t>(b)], 0.5) << "beat " << b;
    }
    // Too few beats for a mean T wave: each beat's own instant.
    const std::vector<RecoveryTime> own = aligned_recovery_times(rec, lead, std::span(table).first(3));
    for (size_t b = 0; b < 3; ++b)
        EXPECT_EQ(own[b].ms, recovery_time(rec, table[b].t, lead, table[b].activation, table[b].next_beat).ms);
}

// The measures' loops run in vectors and share their fits' terms; each sum
// keeps the order of the plain loops, so every value keeps its bits. The
// digests below are those of the plain loops on 64 leads of QRS and T waves
// varying from lead to lead and beat to beat over a wandering, noisy
// baseline: an operation reordered changes them.
uint64_t digest(uint64_t h, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        h ^= (bits >> (8 * i)) & 0xFF;
        h *= 1099511628211ULL;
    }
    return h;
}

TEST(Recovery, MeasuresKeepTheirBitsOnVariedBeats) {
    auto st = make_state();
    RecordingState& rec = st->recording;
    const int first = 1000, rr = 850, beats = 12;
    uint32_t noise = 2024;
    for (int row = 1; row <= RECORDED_ROWS; ++row)
        for (int lead = 1; lead <= LEADS; ++lead) {
            double v = 40.0 * std::sin(row / 1500.0 + lead);
            for (int b = 0; b < beats; ++b) {
                const double t = first + b * rr + 3.0 * std::sin(lead * 0.7);
                const double q = (row - t - 0.4 * lead) / (6.0 + lead % 5);
                const double tw = (row - t - 260.0 - 15.0 * std::sin(b * 1.1 + lead)) / (35.0 + lead % 7);
                v += (800.0 - 7.0 * lead) * std::exp(-q * q) * (lead % 3 == 0 ? -1.0 : 1.0);
                v += (150.0 + 2.0 * lead) * std::exp(-tw * tw) * (lead % 11 == 0 ? -1.0 : 1.0);
            }
            noise = noise * 1664525u + 1013904223u;
            v += 10.0 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(v));
        }
    const auto next = [&](int b) { return b + 1 < beats ? std::optional<int32_t>(first + (b + 1) * rr) : std::nullopt; };
    uint64_t rts = 1469598103934665603ULL;
    int found = 0;
    for (int lead = 1; lead <= LEADS; lead += 3) {
        std::vector<LeadBeat> table;
        for (int b = 0; b < beats; ++b) table.push_back({first + b * rr, 0.0, next(b), std::nullopt});
        for (const RecoveryTime& r : aligned_recovery_times(rec, lead, table)) {
            rts = digest(digest(rts, r.ms), static_cast<double>(r.kind));
            found += r.kind == Upstroke::Found;
        }
    }
    EXPECT_EQ(found, 264);
    EXPECT_EQ(rts, 0x14eeb47011c8ed22ULL);
    // Each beat's own upstroke with its width and its clarity above the noise.
    const int margin = SLOPE_HALF_WIDTH + PEAK_HALF_WIDTH;
    uint64_t upstrokes = 1469598103934665603ULL;
    int clear = 0;
    for (int lead = 2; lead <= LEADS; lead += 5)
        for (int b = 0; b < beats; b += 2) {
            const int t = first + b * rr;
            std::vector<double> x;
            for (int row = t + 100 - margin; row <= t + 450 + margin; ++row)
                x.push_back(rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row));
            const SteepestUpstroke u = steepest_upstroke(x, margin, static_cast<int>(x.size()) - 1 - margin);
            upstrokes = digest(digest(digest(upstrokes, u.at), u.width), u.clarity);
            clear += u.kind == Upstroke::Found;
        }
    EXPECT_EQ(clear, 78);
    EXPECT_EQ(upstrokes, 0x74e897a195ad4da4ULL);
    uint64_t fiducials = 1469598103934665603ULL;
    int seen = 0;
    for (int b = 0; b < beats; ++b) {
        const Fiducials f = beat_fiducials(rec, first + b * rr, next(b));
        for (const std::optional<double>& v : {f.qrs_onset, f.qrs_end, f.t_end, f.another_qrs}) {
            fiducials = digest(fiducials, v.value_or(-1e300));
            seen += v.has_value();
        }
    }
    EXPECT_EQ(seen, 35);
    EXPECT_EQ(fiducials, 0xbe2934bb3ab9b6ffULL);
}

}  // namespace
}  // namespace atmap::activation
