#include "conditioning/bad_leads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyse.hpp"
#include "analysis/quality_table.hpp"
#include "conditioning/condition.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace atmap::conditioning {
namespace {

std::unique_ptr<RecordingState> recording_of(const recording::SynthOptions& o) {
    auto rec = std::make_unique<RecordingState>();
    const auto synth = recording::make_synthetic(o);
    std::memcpy(rec->RAW_BYTES, synth.bytes.data(), RECORDING_BYTES);
    recording::CONVERT_RECORDING(*rec);
    return rec;
}

TEST(BadLeads, GridNeighboursAreTheEightAround) {
    const Neighbours near = neighbours(grid_places());
    EXPECT_EQ(near[0], (std::vector<int>{1, 8, 9}));                  // a corner
    EXPECT_EQ(near[9].size(), 8u);                                    // inside
    EXPECT_EQ(near[4], (std::vector<int>{3, 5, 11, 12, 13}));         // an edge
}

struct Planted {
    const char* name;
    recording::SynthOptions options;
    int lead;  // 0: none planted
    BadCause cause;
};

recording::SynthOptions with(void (*plant)(recording::SynthOptions&)) {
    recording::SynthOptions o;
    o.seed = 7;
    plant(o);
    return o;
}

// Each cause planted on one lead of a demo-like recording is found, as that
// cause, and nothing else is flagged.
TEST(BadLeads, EachPlantedCauseIsFound) {
    const Planted cases[] = {
        {"clean", with([](recording::SynthOptions&) {}), 0, BadCause::None},
        {"flat", with([](recording::SynthOptions& o) { o.flat_leads = {10}; }), 10, BadCause::Flat},
        {"saturated", with([](recording::SynthOptions& o) { o.saturated_leads = {40}; }), 40, BadCause::Saturated},
        {"hum", with([](recording::SynthOptions& o) { o.hum_leads = {20}; }), 20, BadCause::Hum},
        {"noisy", with([](recording::SynthOptions& o) { o.noisy_leads = {30}; }), 30, BadCause::Noisy},
        {"swapped far", with([](recording::SynthOptions& o) { o.swapped_leads = {{1, 60}}; }), 1, BadCause::Unlike},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = recording_of(c.options);
        const BadLeads bad = detect_bad(*rec, *rec, grid_places(), 0);
        for (int lead = 1; lead <= LEADS; ++lead) {
            const bool swapped_partner = std::string(c.name) == "swapped far" && lead == 60;
            const BadCause expected = lead == c.lead || swapped_partner ? c.cause : BadCause::None;
            EXPECT_EQ(bad[lead - 1], expected) << "lead " << lead;
        }
    }
}

// With the places, a lead swapped with one whose complexes come at another
// time is found by its timing, whatever its polarity; T waves that differ
// from lead to lead, and a strong mains field on every lead of a recording
// with small complexes, are no lead's fault.
TEST(BadLeads, TimingAndHumAgainstTheNeighbours) {
    const Places places = grid_places();
    struct Case {
        const char* name;
        recording::SynthOptions options;
        std::vector<int> bad;
        BadCause cause;
    };
    const Case cases[] = {
        {"swapped 32 ms apart, broad and inverted complexes",
         with([](recording::SynthOptions& o) {
             o.r_width = 6.0;
             o.varied_leads = true;
             o.swapped_leads = {{27, 63}};
         }),
         {27, 63}, BadCause::Unlike},
        {"T waves of their own on every lead, a quarter inverted, after brief complexes",
         with([](recording::SynthOptions& o) {
             o.seed = 139;
             o.noise = 8.0;
             o.rate_bpm = 62.0;
             o.r_width = 2.9;
             o.recovery = true;
         }),
         {}, BadCause::None},
        {"hum on every lead", with([](recording::SynthOptions& o) {
             o.hum = 150.0;
             o.amplitude = 0.6;
             o.r_width = 7.0;
         }),
         {}, BadCause::None},
        {"hum only on one of them", with([](recording::SynthOptions& o) {
             o.hum = 150.0;
             o.amplitude = 0.6;
             o.r_width = 7.0;
             o.hum_leads = {44};
         }),
         {44}, BadCause::Hum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = recording_of(c.options);
        const BadLeads bad = detect_bad(*rec, *rec, places, 50);
        for (int lead = 1; lead <= LEADS; ++lead) {
            const bool planted = std::find(c.bad.begin(), c.bad.end(), lead) != c.bad.end();
            EXPECT_EQ(bad[lead - 1], planted ? c.cause : BadCause::None) << "lead " << lead;
        }
    }
}

// Strong hum on every lead of a recording whose leads vary in size, and
// two leads that carry only hum: the smallest leads' power is mostly the
// line's too, but once the line is removed their complexes are still like
// their neighbours', which hum and noise alone are like none. Measured as
// the batch measures it (baseline and mains removed first), only the two
// are flagged; leads 29, 35 and 51 were taken for hum as well.
TEST(BadLeads, SmallComplexesUnderStrongHumAreNoHum) {
    const recording::SynthOptions o = with([](recording::SynthOptions& s) {
        s.seed = 2201010;
        s.noise = 3.4;
        s.amplitude = 0.69;
        s.rate_bpm = 65.0;
        s.wander = 34.0;
        s.drift = 84.0;
        s.drift_hz = 0.21;
        s.hum = 140.0;
        s.ectopic_every = 0;
        s.r_width = 6.8;
        s.varied_leads = true;
        s.fractional_timing = true;
        s.hum_leads = {17, 15};
    });
    const auto raw = recording_of(o);
    auto conditioned = std::make_unique<RecordingState>(*raw);
    Options clean;
    clean.baseline = true;
    clean.mains = 50;
    condition(*conditioned, clean);
    const BadLeads bad = detect_bad(*raw, *conditioned, grid_places(), 50);
    for (int lead = 1; lead <= LEADS; ++lead)
        EXPECT_EQ(bad[lead - 1], lead == 15 || lead == 17 ? BadCause::Hum : BadCause::None) << "lead " << lead;
}

// On a torso the complexes change shape from lead to lead (R waves on one
// side, RS between, QS on the other). A clean one with sharp complexes
// flags nothing; a lead swapped with one whose complex is another shape, at
// the same time, is found by its shape, and the leads around it are not
// flagged.
TEST(BadLeads, TorsoShapesAgainstTheNeighbours) {
    struct Case {
        const char* name;
        recording::SynthOptions options;
        std::vector<int> found;  // swapped leads that must be found
    };
    const auto torso = [](uint32_t seed, double width, double noise, void (*more)(recording::SynthOptions&)) {
        recording::SynthOptions o;
        o.seed = seed;
        o.torso = true;
        o.r_width = width;
        o.noise = noise;
        o.ectopic_every = 0;
        more(o);
        return o;
    };
    const Case cases[] = {
        {"clean, sharp", torso(31037, 0.0, 8.0, [](recording::SynthOptions&) {}), {}},
        // Two leads 5 steps apart activating within 2 ms, one with an R
        // wave, the other a QS-like one: lead 16, with the QS-like wave
        // among R waves, is found by its shape; its partner is not found
        // here (an R wave among QS waves is too nearly their inverse, which
        // an inverted lead also is: see the README).
        {"swapped within 2 ms, broad", torso(1, 7.0, 6.0, [](recording::SynthOptions& o) { o.swapped_leads = {{16, 61}}; }),
         {16}},
    };
    const Neighbours near = neighbours(grid_places());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = recording_of(c.options);
        const BadLeads bad = detect_bad(*rec, *rec, grid_places(), 0);
        // The clean ones' every lead; the swapped ones and the leads around them.
        std::vector<int> judged;
        for (int lead = 1; lead <= LEADS; ++lead)
            if (c.found.empty()) judged.push_back(lead);
        for (const int lead : c.found) {
            judged.push_back(lead);
            for (const int k : near[lead - 1]) judged.push_back(k + 1);
        }
        for (const int lead : judged) {
            const bool planted = std::find(c.found.begin(), c.found.end(), lead) != c.found.end();
            EXPECT_EQ(bad[lead - 1], planted ? BadCause::Unlike : BadCause::None) << "lead " << lead;
        }
    }
}

// Detection on the recording `o` makes: its swapped leads flagged unlike,
// every other lead clean.
void expect_only_swapped_flagged(const recording::SynthOptions& o) {
    const auto rec = recording_of(o);
    const BadLeads bad = detect_bad(*rec, *rec, grid_places(), 0);
    for (int lead = 1; lead <= LEADS; ++lead) {
        const bool planted = std::any_of(o.swapped_leads.begin(), o.swapped_leads.end(),
                                         [&](const auto& p) { return p.first == lead || p.second == lead; });
        EXPECT_EQ(bad[lead - 1], planted ? BadCause::Unlike : BadCause::None) << "lead " << lead;
    }
}

// On a torso a broad complex is an R wave here, RS there and QS further on:
// the energy of each lead's complex lies early or late by its shape, and
// where the shape turns from RS to QS the steepest fall jumps by a lobe's
// width between neighbours. Timed by their downstrokes, clean recordings
// flag no lead (timed by their envelopes, 7 and 8 leads); a lead
// swapped with a distant one is still found by its timing, and only it and
// its partner.
TEST(BadLeads, TorsoBroadComplexesTimedByTheirDownstrokes) {
    struct Case {
        const char* name;
        uint32_t seed;
        std::vector<std::pair<int, int>> swapped;
    };
    const Case cases[] = {
        {"clean", 2, {}},
        {"clean, another torso", 4, {}},
        {"swapped 40 ms apart", 2, {{10, 55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o;
        o.seed = c.seed;
        o.torso = true;
        o.r_width = 10.0;
        o.noise = 8.0;
        o.ectopic_every = 0;
        o.swapped_leads = c.swapped;
        expect_only_swapped_flagged(o);
    }
}

// Two leads swapped whose activations differ by only about 5 ms on the
// grid: the timing alone leaves them under its limit, but neither complex
// matches its neighbours' interpolated at its place (a sharp complex a few
// ms early or late). On a torso with broad complexes, clean recordings
// whose falls jump near the layout's border (7, 16 and 56 flagged 5, 6 and 6
// leads at and beside it when the timing alone decided there) flag nothing,
// while a corner swapped with an edge lead is still found, alone or as the
// partner of the other.
TEST(BadLeads, InterpolatedNeighboursAtCloseSwapsAndTheBorder) {
    struct Case {
        const char* name;
        uint32_t seed;
        bool torso;
        std::vector<std::pair<int, int>> swapped;
    };
    const Case cases[] = {
        {"sharp, swapped 5 ms apart", 3, false, {{12, 50}}},
        {"sharp, swapped 5 ms apart, another", 31, false, {{12, 50}}},
        {"torso, broad, clean", 7, true, {}},
        {"torso, broad, clean, another", 16, true, {}},
        {"torso, broad, clean, a third", 56, true, {}},
        {"torso, broad, a corner swapped with an edge lead", 11, true, {{1, 60}}},
        // Only the edge lead stands out here; the corner is found as its
        // partner, each one's complex fitting the other's place.
        {"torso, broad, a corner swapped with an edge lead, found as a pair", 3, true, {{1, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o;
        o.seed = c.seed;
        o.noise = 8.0;
        o.ectopic_every = 0;
        o.torso = c.torso;
        o.r_width = c.torso ? 10.0 : 0.0;
        o.swapped_leads = c.swapped;
        expect_only_swapped_flagged(o);
    }
}

// A repaired lead is measured on its neighbours' interpolation: flagged
// repaired, at about the time its own signal gave before it was lost (a
// broad complex: sharp ones shifted between neighbours blend worse, see
// the README).
TEST(BadLeads, RepairedLeadIsMeasuredAndFlagged) {
    recording::SynthOptions o;
    o.seed = 11;
    o.r_width = 6.0;
    const auto clean = analysis::analyse(*recording_of(o), analysis::Settings{});
    o.flat_leads = {20};
    o.noisy_leads = {45};
    analysis::Settings repair;
    repair.repair = true;
    const analysis::Analysis a = analysis::analyse(*recording_of(o), repair);
    ASSERT_EQ(a.beats.size(), clean.beats.size());
    EXPECT_EQ(a.bad[19], BadCause::Flat);
    EXPECT_EQ(a.bad[44], BadCause::Noisy);
    for (size_t b = 0; b < a.beats.size(); ++b)
        for (const int lead : {20, 45}) {
            EXPECT_EQ(a.beats[b].flags[lead - 1], analysis::LeadFlag::Repaired);
            ASSERT_TRUE(a.beats[b].map_time(lead));
            EXPECT_NEAR(*a.beats[b].map_time(lead), *clean.beats[b].map_time(lead), 3.0) << "lead " << lead;
        }
}

// The table carries the causes as LEAD:bad-<cause> and reads them back;
// the classic flags keep their text.
TEST(BadLeads, FlagsInTheTable) {
    analysis::LeadFlags flags{};
    flags[1] = analysis::LeadFlag::Edge;
    flags[2] = analysis::LeadFlag::Flat;
    flags[4] = analysis::LeadFlag::BadFlat;
    flags[5] = analysis::LeadFlag::BadSaturated;
    flags[6] = analysis::LeadFlag::BadHum;
    flags[7] = analysis::LeadFlag::BadNoisy;
    flags[62] = analysis::LeadFlag::Repaired;
    flags[63] = analysis::LeadFlag::BadUnlike;
    const std::string text =
        "2:edge;3:flat;5:bad-flat;6:bad-saturated;7:bad-hum;8:bad-noisy;63:repaired;64:bad-unlike";
    EXPECT_EQ(analysis::format_flags(flags), text);
    EXPECT_EQ(analysis::parse_flags(text), flags);
    EXPECT_THROW(analysis::parse_flags("3:bad-"), std::invalid_argument);
}

}  // namespace
}  // namespace atmap::conditioning
