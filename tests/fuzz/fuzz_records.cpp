// The record writer: random statements of integers, reals and texts laid
// out for a random line limit. Properties: no record exceeds the limit; no
// byte is lost, added (except blanks) or reordered; each number stands in
// its full field (12, 7 or 15 columns) and reads back as its value.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.hpp"

namespace {

std::string without_blanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// Copies up to sizeof(T) bytes into a zeroed value, so near the end of the input fewer bytes fill
// it and the rest stay zero; p advances by the count copied.
template <class T>
T take(const uint8_t*& p, const uint8_t* end) {
    T v{};
    const size_t n = std::min(sizeof v, static_cast<size_t>(end - p));
    std::memcpy(&v, p, n);
    p += n;
    return v;
}

// Leading blanks are dropped here; for reals, trailing blanks are trimmed too before parsing.
void check_number_field(const std::string& field, size_t width, double value, bool real) {
    if (field.size() != width) std::abort();
    const std::string_view digits = std::string_view(field).substr(field.find_first_not_of(' '));
    if (!real) {
        long long v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // An integer field must parse in full and equal the value exactly.
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v != static_cast<long long>(value))
            std::abort();
        return;
    }
    // NaN and infinity fields are checked only for width.
    if (!std::isfinite(value)) return;
    std::string t(digits);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) std::abort();
    // The relative bound 1e-6 allows for about seven significant digits: 1234.5678 may read back
    // up to about 0.0012 off. The tiny absolute term covers zero.
    if (std::fabs(v - value) > 1e-6 * std::fabs(value) + 1e-45) std::abort();  // 7 or 8 digits shown
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // 255 % 185 = 70, so the limit runs from 16 to 200. A 16-column line holds the widest field of
    // 15 columns.
    const int limit = 16 + take<uint8_t>(p, end) % 185;  // every number field fits a line
    std::vector<std::string> texts;
    // Text items hold views into these strings, so the vector must never reallocate. Each text
    // consumes at least its selector byte, so size is enough.
    texts.reserve(size);
    std::vector<atmap::Item> items;
    std::string expected;
    while (p < end && items.size() < 64) {
        switch (take<uint8_t>(p, end) % 4) {
        case 0: {
            const auto v = take<int32_t>(p, end);
            items.emplace_back(v);
            check_number_field(items.back().field(), 12, v, false);
            break;
        }
        case 1: {
            const auto v = take<int16_t>(p, end);
            items.emplace_back(v);
            check_number_field(items.back().field(), 7, v, false);
            break;
        }
        case 2: {
            const auto v = take<float>(p, end);
            items.emplace_back(v);
            check_number_field(items.back().field(), 15, v, true);
            break;
        }
        default: {
            // The length byte is clamped to the bytes left.
            const size_t n = std::min<size_t>(take<uint8_t>(p, end), static_cast<size_t>(end - p));
            texts.emplace_back(reinterpret_cast<const char*>(p), n);
            p += n;
            items.emplace_back(std::string_view(texts.back()));
        }
        }
        // Each field's non-blank bytes are collected in statement order, for the comparison after
        // layout.
        expected += without_blanks(items.back().field());
    }
    const auto records = atmap::layout_records(items, limit);
    std::string joined;
    for (const auto& r : records) {
        // Each record must be non-empty and within the limit.
        if (r.empty() || static_cast<int>(r.size()) > limit) std::abort();
        joined += r;
    }
    if (without_blanks(joined) != expected) std::abort();
    return 0;
}
