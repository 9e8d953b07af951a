// Text records: how one output statement lays out its items (32-bit integers
// in 12 columns, 16-bit integers in 7, reals in 15, texts as held) as one or
// more records. The layout is byte-exact: the activation-time file, the log
// and every line the operator sees follow from it. Texts are Shift-JIS bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixed_array.hpp"

namespace atmap {

class Item {
public:
    enum class Kind { Int32, Int16, Real, Text };

    Item(int32_t v) : kind_(Kind::Int32), i_(v) {}
    Item(int16_t v) : kind_(Kind::Int16), i_(v) {}
    Item(float v) : kind_(Kind::Real), f_(v) {}
    Item(std::string_view sjis_text) : kind_(Kind::Text), text_(sjis_text) {}
    Item(const char* ascii_text) : kind_(Kind::Text), text_(ascii_text) {}
    Item(const std::string& sjis_text) : kind_(Kind::Text), text_(sjis_text) {}
    template <int N>
    Item(const FixedText<N>& t) : kind_(Kind::Text), text_(t.c, N) {}

    // The fields of the integers: wider than their longest texts (11 and 6).
    static constexpr int INT32_FIELD = 12, INT16_FIELD = 7;

    bool numeric() const { return kind_ != Kind::Text; }
    bool int32() const { return kind_ == Kind::Int32; }
    // The item as it stands in a record (numbers in their full field).
    std::string field() const;
    // An integer's field width (0: not an integer) and its value.
    int int_width() const { return kind_ == Kind::Int32 ? INT32_FIELD : kind_ == Kind::Int16 ? INT16_FIELD : 0; }
    int32_t int_value() const { return i_; }

private:
    Kind kind_;
    int32_t i_ = 0;
    float f_ = 0.0f;
    std::string_view text_;
};

// Field formatters, exposed for the few places that need a field alone.
std::string format_int(int64_t value, int width);
std::string format_real(float value);  // 15 columns

// The records of one output statement for a destination whose lines hold at
// most line_limit characters. An empty statement gives one record " ".
std::vector<std::string> layout_records(std::initializer_list<Item> items, int line_limit);
std::vector<std::string> layout_records(const std::vector<Item>& items, int line_limit);

// A destination of records: a window or an open text file.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void put_record(std::string_view sjis_line) = 0;
    virtual int line_limit() const = 0;
};

// One output statement to a sink.
void WRITE_RECORD(RecordSink& destination, std::initializer_list<Item> items);
void WRITE_RECORD(RecordSink& destination, const std::vector<Item>& items);
// The statement of `count` 32-bit integers alone, without an item each (an
// activation-time file's beat): the records WRITE_RECORD writes of them.
void write_int32_record(RecordSink& destination, const int32_t* values, size_t count);

}  // namespace atmap
