#include "platform/whole_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "platform/files.hpp"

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
    ReplacingFile f(path, jp(path.string()));
    f.write(bytes.data(), bytes.size());
    f.commit();
}

}  // namespace atmap::platform
