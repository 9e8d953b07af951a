// The readers of the quality table, the electrode layout and the truth
// file, and the maps and scores drawn from what they accept. The first
// byte chooses the reader (0: table, 1: layout, 2: truth); the rest is the
// file. A reader accepts or throws FormatError; what it accepts is scored,
// and its maps' scales and isochrones computed, in bounded time (libFuzzer's
// -timeout) with a bounded number of levels. Built a second time as the
// `maps` target (ATMAP_FUZZ_RENDER), which also draws every map: a hundred
// times slower an input, so the two are run and counted apart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/quality_table.hpp"
#include "common/error.hpp"
#include "maps/draw.hpp"
#include "maps/layout.hpp"
#include "maps/score.hpp"
#include "maps/write_maps.hpp"

namespace {

using namespace atmap;

// The levels a map of these values is drawn with, and the picture itself.
void draw(const maps::Layout& layout, const maps::MapData& map, const maps::Scale& scale) {
    if (!(scale.step > 0.0) || (scale.hi - scale.lo) / scale.step > maps::MAX_LEVELS + 2) std::abort();
    for (size_t p = 0; p < layout.panels.size(); ++p) {
        std::vector<maps::Point> points;
        std::vector<double> values;
        for (int j = 0; j < LEADS; ++j)
            if (layout.panel[j] == static_cast<int>(p) && map.value[j]) {
                points.push_back(layout.position[j]);
                values.push_back(*map.value[j]);
            }
        const maps::Mesh mesh = maps::make_mesh(points, values);
        if (maps::isochrones(mesh, scale.step).size() > mesh.triangles.size() * (maps::MAX_LEVELS + 3)) std::abort();
    }
#ifdef ATMAP_FUZZ_RENDER
    (void)maps::render_map(layout, map, scale);
#endif
}

void table(std::string_view text) {
    const analysis::QualityTable t = analysis::parse_quality_table(text, "t.csv");
    for (const auto& [recording, beats] : maps::beats_by_recording(t)) {
        std::vector<maps::MapData> all;
        for (const auto& b : beats) all.push_back(maps::beat_map(b));
        all.push_back(maps::median_map(recording, beats));
        const maps::Scale times = maps::scale_for(all, 0.5, "ms");
        draw(maps::default_layout(), all.back(), times);
        draw(maps::default_layout(), all.front(), times);
        const maps::MapData spread = maps::iqr_map(recording, beats);
        draw(maps::default_layout(), spread, maps::scale_for({spread}, 1.0, "ms"));
    }
}

void layout(std::string_view text) {
    const maps::Layout l = maps::parse_layout(text, "vest.csv");
    maps::MapData m;
    for (int j = 0; j < LEADS; ++j) m.value[j] = j % 7 * 3.5 - j / 9;
    draw(l, m, maps::scale_for({m}, 0.5, "ms"));
}

void truth(std::string_view text) {
    const auto beats = maps::parse_truth(text, "truth.csv");
    analysis::QualityTable t;
    t.fractional = true;
    for (const maps::TruthBeat& b : beats) {
        analysis::BeatRecord r;
        r.recording = b.recording;
        r.time_ms = b.time_ms + 3.0;
        for (int j = 0; j < LEADS; ++j) r.atf[j] = b.instant[j] - b.time_ms;
        t.beats.push_back(r);
    }
    if (beats.empty()) return;
    const std::string report = maps::format_score(maps::score_table(beats, t));
    if (report.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 3) {
            case 0: table(text); break;
            case 1: layout(text); break;
            default: truth(text); break;
        }
    } catch (const FormatError&) {
    }
    return 0;
}
