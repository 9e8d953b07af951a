// The record layout and the number fields. Conversions go through
// std::to_chars, so no locale can change a byte of the output.
#include "common/records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/numbers.hpp"

namespace atmap {

std::string format_int(int64_t value, int width) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string digits(buf, res.ptr);
    if (static_cast<int>(digits.size()) >= width) return digits;
    return std::string(width - digits.size(), ' ') + digits;
}

namespace {

std::string right(std::string s, int width) {
    if (static_cast<int>(s.size()) >= width) return s;
    return std::string(width - s.size(), ' ') + s;
}

// Exponent form: one digit, the point, `decimals` digits, E, sign, two digits.
std::string exponent_form(double v, int decimals) {
    char buf[48];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
    std::string s(buf, res.ptr);  // e.g. 5.0000001e-02
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    int exp = std::atoi(s.c_str() + e + 1);
    std::string out = mant + 'E' + (exp < 0 ? '-' : '+');
    int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
}

}  // namespace

namespace {

// The fixed form (the point always written) of a normal float whose
// magnitude rounded to 7 significant digits lies in 0.1..9999999, the
// digits taken exactly from its binary value m * 2^e (rounded half to
// even, as std::to_chars rounds): most reals of a log are correlations.
// Laid at p, returning the end; null for every other value.
char* put_fixed_real(char* p, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xffu;
    // 2^-27 * 2^24 is the least power of two above 0.1's binade: smaller
    // exponents hold nothing from 0.1, larger than 0 nothing below 2^24 > 10^7.
    if (biased < 150 - 27 || biased > 150) return nullptr;
    const uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int shift = 150 - static_cast<int>(biased);  // |value| = m / 2^shift
    // The magnitude's power of ten t (-1..6): 10^t <= |value| < 10^(t+1).
    if (10 * m < (uint64_t{1} << shift)) return nullptr;  // below 0.1
    int t = -1;
    uint64_t power = 1;  // 10^(t+1)
    while (t < 6 && m >= (power << shift)) {
        ++t;
        power *= 10;
    }
    if (m >= (power << shift)) return nullptr;  // 10^7 and above
    // Seven significant digits: |value| * 10^decimals rounded, 10^6 at least.
    const int decimals = t < 0 ? 7 : 6 - t;
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const uint64_t x = m * scale;  // below 2^24 * 10^7 < 2^48
    uint64_t n = x >> shift;
    if (shift > 0) {
        const uint64_t rest = x & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }
    if (n >= 10000000) return nullptr;  // rounded up to the next power: another form
    if (bits >> 31) *p++ = '-';
    const uint64_t whole = n / scale;
    char* q = put_digits_before(p + 8, whole);  // at most 7 digits
    const size_t whole_digits = static_cast<size_t>(p + 8 - q);
    std::memmove(p, q, whole_digits);
    p += whole_digits;
    *p++ = '.';
    uint64_t fraction = n - whole * scale;
    for (int i = decimals; i > 0; --i) {
        p[i - 1] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + decimals;
}

}  // namespace

std::string format_real(float value) {
    char laid[16];
    if (const char* end = put_fixed_real(laid, value)) {
        // Right-aligned in 11 columns, then 4 blanks: the fixed form's field.
        std::string field(15, ' ');
        const auto n = static_cast<size_t>(end - laid);
        std::memcpy(field.data() + 11 - n, laid, n);
        return field;
    }
    const double v = value;  // the exact single-precision value
    if (std::isnan(v)) return right("NaN", 15);
    if (std::isinf(v)) return right(v < 0 ? "-Infinity" : "Infinity", 15);
    if (v != 0.0) {
        // Magnitude rounded to 7 significant digits decides the form.
        char buf[48];
        auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 6);
        std::string s(buf, res.ptr);
        int exp = std::atoi(s.c_str() + s.find('e') + 1);
        if (exp >= -1 && exp <= 6) {
            int decimals = exp < 0 ? 7 : 6 - exp;
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
            std::string fixed(buf, r.ptr);
            if (decimals == 0) fixed += '.';  // the point is always written
            return right(fixed, 11) + "    ";
        }
    }
    return right(exponent_form(v == 0.0 ? 0.0 : v, 7), 15);  // zero has no sign, -0 included
}

std::string Item::field() const {
    switch (kind_) {
    case Kind::Int32:
    case Kind::Int16: return format_int(i_, int_width());
    case Kind::Real: return format_real(f_);
    case Kind::Text: return std::string(text_);
    }
    return {};
}

namespace {

// An integer's field written into `out`, without a string of its own: the
// activation-time file is thousands of them a recording.
// An integer's field as a view into buf: the digits after a run of blanks
// as wide as the widest field, the field the last `width` characters of the two.
std::string_view int_field(char (&buf)[32], int64_t value, int width) {
    constexpr int widest = Item::INT32_FIELD;
    static_assert(sizeof buf >= widest + 20);  // a sign and 19 digits
    std::memcpy(buf, "                                ", sizeof buf);
    const uint64_t u = value < 0 ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* const end = buf + sizeof buf;
    char* digits = put_digits_before(end, u);
    if (value < 0) *--digits = '-';
    const auto n = static_cast<int>(end - digits);
    const int size = std::max(std::min(width, widest), n);
    return {end - size, static_cast<size_t>(size)};
}

void append_int_field(std::string& out, int64_t value, int width) {
    char buf[32];
    out += int_field(buf, value, width);
}

// The same field laid at p; returns its end.
char* put_int_field(char* p, int64_t value, int width) {
    char buf[32];
    const std::string_view field = int_field(buf, value, width);
    std::memcpy(p, field.data(), field.size());
    return p + field.size();
}

constexpr int LONG_FIELD = Item::INT32_FIELD;

// A statement of n 32-bit integers alone (an activation-time file's beat),
// value(i) the i-th: every field is 12 wide, so a record holds as many as
// fit, laid in place in one line buffer.
template <class Value, class Emit>
void lay_out_int32(size_t n, Value value, int line_limit, Emit emit) {
    const size_t per_line = static_cast<size_t>(line_limit / LONG_FIELD);
    char small[8 * LONG_FIELD];  // a file's line holds 6
    std::string large;
    char* rec = small;
    if (per_line * LONG_FIELD > sizeof small) {
        large.resize(per_line * LONG_FIELD);
        rec = large.data();
    }
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (k == per_line) {
            emit(std::string_view(rec, per_line * LONG_FIELD));
            k = 0;
        }
        put_int_field(rec + k * LONG_FIELD, value(i), LONG_FIELD);
        ++k;
    }
    emit(std::string_view(rec, k * LONG_FIELD));
}

// The records of one statement, each handed to `emit` as it is complete.
template <class Items, class Emit>
void lay_out(const Items& items, int line_limit, Emit emit) {
    if (line_limit >= LONG_FIELD && items.size() > 0 &&
        std::all_of(items.begin(), items.end(), [](const Item& item) { return item.int32(); }))
        return lay_out_int32(
            items.size(), [&items](size_t i) { return items.begin()[i].int_value(); }, line_limit, emit);
    std::string rec;
    std::string f;
    bool last_numeric = false;
    bool emitted = false;
    const auto put = [&] {
        emit(std::string_view(rec));
        emitted = true;
        rec.clear();
    };
    for (const Item& item : items) {
        if (const int width = item.int_width()) {
            const size_t before = rec.size();
            append_int_field(rec, item.int_value(), width);
            // Too long for the rest of the line: the field starts the next one.
            if (static_cast<int>(rec.size()) > line_limit) {
                f.assign(rec, before);
                rec.resize(before);
                put();
                rec = f;
            }
            last_numeric = true;
            continue;
        }
        f = item.field();
        const int remaining = line_limit - static_cast<int>(rec.size());
        if (item.numeric()) {
            if (remaining < static_cast<int>(f.size())) put();
            rec += f;
            last_numeric = true;
            continue;
        }
        const bool blank = rec.empty() || last_numeric;
        const int need = static_cast<int>(f.size()) + (blank ? 1 : 0);
        if (need > remaining && !rec.empty()) put();
        if (rec.empty() || last_numeric) rec += ' ';
        // A text longer than the rest of the line continues on new lines.
        std::string_view rest = f;
        while (static_cast<int>(rec.size() + rest.size()) > line_limit) {
            size_t take = static_cast<size_t>(line_limit) - rec.size();
            rec.append(rest.substr(0, take));
            rest.remove_prefix(take);
            put();
        }
        rec.append(rest);
        last_numeric = false;
    }
    if (!rec.empty() || !emitted) {
        if (rec.empty()) rec = " ";
        put();
    }
}

template <class Items>
std::vector<std::string> layout(const Items& items, int line_limit) {
    std::vector<std::string> records;
    lay_out(items, line_limit, [&records](std::string_view r) { records.emplace_back(r); });
    return records;
}

}  // namespace

std::vector<std::string> layout_records(std::initializer_list<Item> items, int line_limit) {
    return layout(items, line_limit);
}

std::vector<std::string> layout_records(const std::vector<Item>& items, int line_limit) {
    return layout(items, line_limit);
}

void WRITE_RECORD(RecordSink& destination, std::initializer_list<Item> items) {
    lay_out(items, destination.line_limit(), [&destination](std::string_view r) { destination.put_record(r); });
}

void WRITE_RECORD(RecordSink& destination, const std::vector<Item>& items) {
    lay_out(items, destination.line_limit(), [&destination](std::string_view r) { destination.put_record(r); });
}

void write_int32_record(RecordSink& destination, const int32_t* values, size_t count) {
    const int line_limit = destination.line_limit();
    const auto emit = [&destination](std::string_view r) { destination.put_record(r); };
    if (line_limit >= LONG_FIELD && count > 0)
        return lay_out_int32(count, [values](size_t i) { return values[i]; }, line_limit, emit);
    std::vector<Item> items(values, values + count);
    lay_out(items, line_limit, emit);
}

}  // namespace atmap
