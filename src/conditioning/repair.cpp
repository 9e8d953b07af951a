#include "conditioning/repair.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "conditioning/thin_plate.hpp"

namespace atmap::conditioning {

Repaired repair(RecordingState& rec, const BadLeads& bad, const Places& places) {
    Repaired repaired{};
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] == BadCause::None) continue;
        std::vector<int> good;
        std::vector<Point2> at;
        for (int k = 0; k < LEADS; ++k)
            if (bad[k] == BadCause::None && places[k].panel == places[j].panel) {
                good.push_back(k);
                at.push_back({places[k].x, places[k].y});
            }
        const std::optional<ThinPlate> plate = ThinPlate::fit(at);
        if (!plate) continue;
        const std::vector<double> w = plate->weights({places[j].x, places[j].y});
        // The good leads are read from `rec` as it was: bad ones are never sources.
        for (int row = 1; row <= RECORDED_ROWS; ++row) {
            double v = 0.0;
            for (size_t i = 0; i < good.size(); ++i) v += w[i] * rec.SAMPLES(good[i] + 1 + LEAD_CHANNEL_OFFSET, row);
            rec.SAMPLES(j + 1 + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
        }
        repaired[j] = true;
    }
    return repaired;
}

}  // namespace atmap::conditioning
