// The record layout and the number fields. Conversions go through
// std::to_chars, so no locale can change a byte of the output.
#include "common/records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

std::string format_real(float value) {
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
void append_int_field(std::string& out, int64_t value, int width) {
    // The digits after a run of blanks as wide as the widest field: the
    // field is the last `width` characters of the two, one append.
    constexpr int widest = Item::INT32_FIELD;
    char buf[widest + 24];
    std::memset(buf, ' ', widest);
    const auto res = std::to_chars(buf + widest, buf + sizeof buf, value);
    const auto digits = static_cast<int>(res.ptr - (buf + widest));
    out.append(res.ptr - std::max(std::min(width, widest), digits), res.ptr);
}

constexpr int LONG_FIELD = Item::INT32_FIELD;

// A statement of 32-bit integers alone (an activation-time file's beat):
// every field is 12 wide, so a record holds as many as fit, laid in place
// in one line buffer, digits from the field's end.
template <class Items, class Emit>
void lay_out_int32(const Items& items, int line_limit, Emit emit) {
    const size_t per_line = static_cast<size_t>(line_limit / LONG_FIELD);
    std::string rec(per_line * LONG_FIELD, ' ');
    size_t n = 0;
    for (const Item& item : items) {
        if (n == per_line) {
            emit(std::string_view(rec));
            n = 0;
        }
        char* const field = rec.data() + n * LONG_FIELD;
        char* p = field + LONG_FIELD;
        const int32_t v = item.int_value();
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) *--p = '-';
        std::memset(field, ' ', static_cast<size_t>(p - field));
        ++n;
    }
    emit(std::string_view(rec.data(), n * LONG_FIELD));
}

// The records of one statement, each handed to `emit` as it is complete.
template <class Items, class Emit>
void lay_out(const Items& items, int line_limit, Emit emit) {
    if (line_limit >= LONG_FIELD && items.size() > 0 &&
        std::all_of(items.begin(), items.end(), [](const Item& item) { return item.int32(); }))
        return lay_out_int32(items, line_limit, emit);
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

}  // namespace atmap

