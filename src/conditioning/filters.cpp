// The sections follow the audio-EQ cookbook's bilinear designs; each pass
// is the transposed direct form II, whose two states start where a constant
// input of the first value would have left them.
#include "conditioning/filters.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <numbers>
#include <vector>

namespace atmap::conditioning {

namespace {

// Divides every coefficient by a0, so the difference equation in the header needs no a0 term.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// One causal pass in place; x must not be empty, since its first value sets the start state.
void pass(const Biquad& f, std::vector<double>& x) {
    const double u = x.front();
    // For a constant input u the steady output is gain * u; for the high-pass the b's sum to 0, so
    // the gain is 0, while for the notch both sums equal 2 - 2cos(w) over 1 + alpha, giving a gain
    // of 1.
    const double gain = (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);  // at 0 Hz
    const double y0 = gain * u;
    // With out = y0 and in = u held, these states reproduce themselves in the loop below, so a
    // constant start gives no transient.
    double z2 = f.b2 * u - f.a2 * y0;
    double z1 = f.b1 * u - f.a1 * y0 + z2;
    for (double& v : x) {
        const double in = v;
        const double out = f.b0 * in + z1;
        z1 = f.b1 * in - f.a1 * out + z2;
        z2 = f.b2 * in - f.a2 * out;
        v = out;
    }
}

}  // namespace

Biquad highpass(double cutoff, double q, double rate) {
    const double w = 2.0 * std::numbers::pi * cutoff / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad notch(double centre, double q, double rate) {
    const double w = 2.0 * std::numbers::pi * centre / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return normalised(1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

namespace {

// A tone's least-squares sinusoid in x: its cosine and sine coefficients.
std::pair<double, double> fit_tone(std::span<const double> x, double w) {
    // Normal equations of the two-column least-squares fit, accumulated at each sample.
    double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double ci = std::cos(w * static_cast<double>(i)), si = std::sin(w * static_cast<double>(i));
        cc += ci * ci;
        ss += si * si;
        cs += ci * si;
        xc += x[i] * ci;
        xs += x[i] * si;
    }
    const double det = cc * ss - cs * cs;
    // When det is zero or NaN, as at w = 0 where every sine is 0, the tone is treated as absent.
    if (!(det > 0.0)) return {0.0, 0.0};
    return {(xc * ss - xs * cs) / det, (xs * cc - xc * cs) / det};
}

}  // namespace

void filtfilt(const Biquad& f, std::span<double> x, std::span<const double> tones, double rate) {
    const size_t n = x.size();
    if (n < 2) return;
    // The tones' least-squares sinusoids, continued beyond the ends as they are.
    std::vector<std::array<double, 3>> fits;  // angular frequency, cosine, sine
    for (const double tone : tones) {
        const double w = 2.0 * std::numbers::pi * tone / rate;
        const auto [c, s] = fit_tone(x, w);
        fits.push_back({w, c, s});
    }
    const auto fitted = [&](double i) {
        double v = 0.0;
        for (const auto& [w, c, s] : fits) v += c * std::cos(w * i) + s * std::sin(w * i);
        return v;
    };
    const auto rest = [&](size_t i) { return x[i] - fitted(static_cast<double>(i)); };
    // Long enough for the slowest section used (0.5 Hz at 1 kHz) to settle.
    const size_t pad = std::min<size_t>(n - 1, 10000);
    std::vector<double> y(n + 2 * pad);
    for (size_t i = 0; i < pad; ++i) {
        const double before = -static_cast<double>(pad - i), after = static_cast<double>(n + i);
        // The odd reflection about each end value is applied to the signal less its tones, and the
        // tones are added back at the true indices outside the record.
        y[i] = 2.0 * rest(0) - rest(pad - i) + fitted(before);
        y[pad + n + i] = 2.0 * rest(n - 1) - rest(n - 2 - i) + fitted(after);
    }
    std::copy(x.begin(), x.end(), y.begin() + static_cast<std::ptrdiff_t>(pad));
    pass(f, y);
    // Reversing lets the same forward pass run backward, which cancels its phase; the second pass
    // starts from the steady state of the padded far end.
    std::reverse(y.begin(), y.end());
    pass(f, y);
    std::reverse(y.begin(), y.end());
    std::copy(y.begin() + static_cast<std::ptrdiff_t>(pad), y.begin() + static_cast<std::ptrdiff_t>(pad + n), x.begin());
}

double tone_amplitude(std::span<const double> x, double frequency, double rate) {
    if (x.empty()) return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    // Goertzel recurrence; after the loop, s1 and s2 give the squared magnitude of the frequency
    // bin.
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // The squared magnitude is clamped at zero against rounding; 2|X| / N turns it into the
    // sinusoid's peak amplitude.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

}  // namespace atmap::conditioning
