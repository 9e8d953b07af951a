// Fixed-size arrays indexed from 1, as the program counts: element i of an
// array is a(i). Zero-initialised with their owner; bounds are asserted in
// debug builds only, so the hot loops pay nothing in release.
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

namespace atmap {

template <class T, int N>
struct Array1 {
    T v[N];

    T& operator()(int i) { assert(i >= 1 && i <= N); return v[i - 1]; }
    const T& operator()(int i) const { assert(i >= 1 && i <= N); return v[i - 1]; }
    T* data() { return v; }
    const T* data() const { return v; }
    static constexpr int size() { return N; }
};

// Rows of C columns, each row contiguous: m(row, column).
template <class T, int ROWS, int COLS>
struct Rows1 {
    T v[ROWS][COLS];

    T& operator()(int row, int col) {
        assert(row >= 1 && row <= ROWS && col >= 1 && col <= COLS);
        return v[row - 1][col - 1];
    }
    const T& operator()(int row, int col) const {
        assert(row >= 1 && row <= ROWS && col >= 1 && col <= COLS);
        return v[row - 1][col - 1];
    }
    T* row(int r) { assert(r >= 1 && r <= ROWS); return v[r - 1]; }
    const T* row(int r) const { assert(r >= 1 && r <= ROWS); return v[r - 1]; }
};

// A blank-padded text of fixed length in Shift-JIS bytes (zero bytes until set).
template <int N>
struct FixedText {
    char c[N];

    static constexpr int size() { return N; }
};

// A text without its trailing blanks and zero bytes (those of an unset FixedText).
inline std::string_view trim_trailing_blanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

}  // namespace atmap
