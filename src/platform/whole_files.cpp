/*
 * Reads a regular file whole into a string, and replaces a file whole from a byte string.
 * read_whole_file opens through open_regular, which also leaves the file's stat in st. It checks
 * the size before reading, then reads in 64 KiB pieces, retries a read interrupted by a signal and
 * checks the limit again as the bytes arrive. Each failure is held in err, so the descriptor is
 * closed before anything is thrown. write_whole_file hands the bytes to a ReplacingFile and then
 * commits it.
 */
#include "platform/whole_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "platform/files.hpp"

namespace atmap::platform {

namespace {

// The message is the prefix with the path appended; strerror of the saved errno gives the cause.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int err) {
    throw IoError(what + path.string(), std::strerror(err));
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    struct stat st {};
    const int fd = open_regular(path, name, "a table, layout or truth file", st);
    std::string out;
    int err = 0;
    // A file whose stat already reports more than the limit is refused before any byte is read.
    if (st.st_size > MAX_WHOLE_FILE_BYTES) {
        err = EFBIG;
    } else {
        out.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) err = errno;
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            // The stat size can be stale, so the growing string is checked as well; reading stops
            // at the first piece that passes the limit.
            if (std::ssize(out) > MAX_WHOLE_FILE_BYTES) {  // grown since it was looked at
                err = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    // EFBIG is tested first, so a file that is too large gets the message with both byte counts
    // instead of strerror's text.
    if (err == EFBIG)
        throw IoError("cannot read " + name, "it holds more than the " + grouped(MAX_WHOLE_FILE_BYTES) +
                                                 " bytes read whole (" + grouped(st.st_size) + ")");
    if (err != 0) fail("cannot read ", path, err);
    return out;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    ReplacingFile f(path, jp(path.string()));
    f.write(bytes.data(), bytes.size());
    f.commit();
}

}  // namespace atmap::platform
