#include "platform/whole_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error.hpp"

namespace atmap::platform {

namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int err) {
    throw IoError(what + path.string(), std::strerror(err));
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) fail("cannot open ", path, EISDIR);
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) fail("cannot open ", path, errno);
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    if (std::ferror(f.get())) fail("cannot read ", path, errno ? errno : EIO);
    return out;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot open ", path, errno);
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    const int err = written == bytes.size() ? 0 : errno;
    if (std::fclose(f) != 0 || err != 0) fail("cannot write ", path, err ? err : errno);
}

}  // namespace atmap::platform
