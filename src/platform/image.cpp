// BMP and PNG writers for window surfaces. Both are built whole in memory
// and then replace the file in one go (a temporary file renamed over it), so
// a failure leaves the old file and no half file; libpng's errors become a
// false result.
#include "platform/image.hpp"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "platform/files.hpp"

namespace atmap::platform {

namespace {

void put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

constexpr size_t KEPT_BMP_BYTES = 16u << 20;

// Surface pixels (0xFFRRGGBB) as BMP's blue, green, red bytes: four pixels
// in three little-endian words where the machine is little-endian.
void bgr_row(unsigned char* out, const uint32_t* in, size_t n) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= n; i += 4, out += 12) {
            const uint32_t p0 = in[i], p1 = in[i + 1], p2 = in[i + 2], p3 = in[i + 3];
            const uint32_t w0 = (p0 & 0xFFFFFFu) | (p1 << 24), w1 = ((p1 >> 8) & 0xFFFFu) | (p2 << 16),
                           w2 = ((p2 >> 16) & 0xFFu) | (p3 << 8);
            std::memcpy(out, &w0, 4);
            std::memcpy(out + 4, &w1, 4);
            std::memcpy(out + 8, &w2, 4);
        }
    }
    for (; i < n; ++i, out += 3) {
        out[0] = static_cast<unsigned char>(in[i] & 0xFF);
        out[1] = static_cast<unsigned char>((in[i] >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>((in[i] >> 16) & 0xFF);
    }
}

void replace_file(const std::filesystem::path& path, const std::string& display_name,
                  const std::vector<unsigned char>& bytes) {
    ReplacingFile f(path, display_name);
    f.write(bytes.data(), bytes.size());
    f.commit();
}

bool write_all(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    try {
        replace_file(path, path.string(), bytes);
        return true;
    } catch (const IoError&) {
        return false;
    }
}

}  // namespace

void save_bmp(const std::filesystem::path& path, const std::string& display_name, const Surface& s, int x1, int y1,
              int x2, int y2) {
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const long long w = static_cast<long long>(right) - left + 1, h = static_cast<long long>(bottom) - top + 1;
    if (w > 65536 || h > 65536) throw IoError("cannot write " + to_utf8(display_name), "the rectangle is too large");
    const size_t row_bytes = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    const size_t image_bytes = row_bytes * static_cast<size_t>(h);
    const size_t header_bytes = 14 + 40;
    // Reused by each thread: a chart page is 2.25 MB, fresh pages to fault in every time.
    thread_local std::vector<unsigned char> b;
    b.resize(header_bytes + image_bytes);  // every byte is written below
    std::memset(b.data(), 0, header_bytes);

    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, static_cast<uint32_t>(header_bytes));
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(w));
    put32(b, 22, static_cast<uint32_t>(h));  // positive: bottom row first
    put16(b, 26, 1);                          // planes
    put16(b, 28, 24);                         // bits per pixel
    put32(b, 30, 0);                          // no compression
    put32(b, 34, static_cast<uint32_t>(image_bytes));
    put32(b, 38, 3780);  // 96 dpi in pixels per metre
    put32(b, 42, 3780);

    // The part of each row on the surface is converted; the rest and the padding are black.
    const int first = std::max(left, 0), last = std::min(right, s.width - 1);
    for (long long row = 0; row < h; ++row) {
        const int y = bottom - static_cast<int>(row);
        unsigned char* out = b.data() + header_bytes + row_bytes * static_cast<size_t>(row);
        if (y < 0 || y >= s.height || first > last) {
            std::memset(out, 0, row_bytes);
            continue;
        }
        const size_t before = static_cast<size_t>(first - left) * 3, count = static_cast<size_t>(last - first + 1);
        std::memset(out, 0, before);
        bgr_row(out + before, &s.pixels[static_cast<size_t>(y) * s.width + first], count);
        std::memset(out + before + count * 3, 0, row_bytes - before - count * 3);
    }
    replace_file(path, display_name, b);
    if (b.capacity() > KEPT_BMP_BYTES) std::vector<unsigned char>().swap(b);  // a rare huge rectangle is not kept
}

bool write_bmp(const std::filesystem::path& path, const Surface& s, int x1, int y1, int x2, int y2) {
    try {
        save_bmp(path, path.string(), s, x1, y1, x2, y2);
        return true;
    } catch (const IoError&) {
        return false;
    }
}

namespace {

struct PngSink {
    std::vector<unsigned char> bytes;
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

// libpng's errors jump back to write_png (no message: the result says it);
// its warnings are of no use to the operator.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warn(png_structp, png_const_charp) {}

// The libpng calls alone, so that no object with a destructor lives in the
// frame that libpng's error jump returns to.
bool encode_png(PngSink& sink, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::filesystem::path& path, const Surface& s) {
    if (s.width <= 0 || s.height <= 0) return false;
    std::vector<unsigned char> rgb(static_cast<size_t>(s.width) * s.height * 3);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        uint32_t px = s.pixels[i];
        rgb[i * 3] = static_cast<unsigned char>((px >> 16) & 0xFF);
        rgb[i * 3 + 1] = static_cast<unsigned char>((px >> 8) & 0xFF);
        rgb[i * 3 + 2] = static_cast<unsigned char>(px & 0xFF);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(s.height));
    for (int y = 0; y < s.height; ++y) rows[static_cast<size_t>(y)] = rgb.data() + static_cast<size_t>(y) * s.width * 3;
    PngSink sink;
    if (!encode_png(sink, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), rows.data()))
        return false;
    return write_all(path, sink.bytes);
}

}  // namespace atmap::platform
