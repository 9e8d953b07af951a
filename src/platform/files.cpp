// Drive mapping, the program's text files and the one-read binary input.
// Failures become IoError with the program's name of the file and the
// system's reason (strerror), which the front end shows.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/fixed_array.hpp"
#include "common/sjis.hpp"

namespace atmap::platform {

namespace {

std::string system_reason(int err) { return std::strerror(err); }

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string grouped(long long v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    std::string digits(buf, res.ptr), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

// ---- DriveMap ----

DriveMap::DriveMap() { drives_['d'] = std::filesystem::current_path(); }

void DriveMap::map(char drive, std::filesystem::path folder) {
    drives_[static_cast<char>(std::tolower(static_cast<unsigned char>(drive)))] = std::move(folder);
}

std::filesystem::path DriveMap::folder(char drive) const {
    auto it = drives_.find(static_cast<char>(std::tolower(static_cast<unsigned char>(drive))));
    return it == drives_.end() ? std::filesystem::path() : it->second;
}

void DriveMap::map_data_folder(std::filesystem::path folder) { data_folder_ = std::move(folder); }

std::filesystem::path DriveMap::data_folder() const {
    return data_folder_.empty() ? folder('d') / "data" / "map" : data_folder_;
}

std::filesystem::path DriveMap::resolve(std::string_view dos_name_sjis) const {
    dos_name_sjis = trim_trailing_blanks(dos_name_sjis);
    // Decode first: a trail byte 0x5C of a double-byte character is not a separator.
    std::string name = to_utf8(dos_name_sjis);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (!data_folder_.empty()) {
        constexpr std::string_view data_prefix = "d:/data/map/";
        std::string head = name.substr(0, data_prefix.size());
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == data_prefix) return data_folder_ / std::filesystem::path(name.substr(data_prefix.size()));
    }
    char drive = 'd';  // a name without a drive is on the current drive
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        drive = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        rest.remove_prefix(2);
    }
    auto it = drives_.find(drive);
    if (it == drives_.end()) throw IoError("cannot open " + name, std::string("drive ") + drive + ": is not mapped");
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return it->second / std::filesystem::path(std::string(rest));
}

// ---- TextFile ----

TextFile::TextFile(std::filesystem::path host_path, std::string display_name)
    : path_(std::move(host_path)), name_(to_utf8(display_name)) {
    // Opened for writing without truncation: an existing file keeps its
    // content until the first record replaces it.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw IoError("cannot open " + name_, system_reason(errno));
    f_ = ::fdopen(fd, "w");
    if (!f_) {
        int err = errno;
        ::close(fd);
        throw IoError("cannot open " + name_, system_reason(err));
    }
}

TextFile::~TextFile() {
    if (f_) std::fclose(f_);
}

void TextFile::put_record(std::string_view sjis_line) {
    if (!f_) throw IoError("cannot write " + name_, "the file is closed");
    if (!written_) {
        // Only a regular file has a former content to drop (a device has none).
        struct stat st {};
        if (::fstat(::fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(::fileno(f_), 0) != 0)
            throw IoError("cannot write " + name_, system_reason(errno));
        written_ = true;
    }
    if (std::fwrite(sjis_line.data(), 1, sjis_line.size(), f_) != sjis_line.size() ||
        std::fwrite("\r\n", 1, 2, f_) != 2)
        throw IoError("cannot write " + name_, system_reason(errno));
}

int TextFile::line_limit() const { return FILE_LINE_LIMIT; }

void TextFile::close() {
    if (!f_) return;
    std::FILE* f = f_;
    f_ = nullptr;
    int flush_result = std::fflush(f);
    int err = errno;
    bool had_error = std::ferror(f) != 0;
    if (std::fclose(f) != 0 && flush_result == 0) {
        flush_result = -1;
        err = errno;
    }
    if (flush_result != 0 || had_error) throw IoError("cannot write " + name_, system_reason(err));
}

// ---- read_exact ----

long long read_exact(const std::filesystem::path& host_path, const std::string& display_name,
                     unsigned char* buffer, long size) {
    const std::string name = to_utf8(display_name);
    auto refuse_unless_regular = [&](const struct stat& st) {
        if (!S_ISREG(st.st_mode))
            throw IoError("cannot read " + name, std::string("it is ") + file_kind(st.st_mode) + ", not a recording file");
    };
    // Looked at before opening: opening a FIFO for reading would block.
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) throw IoError("cannot open " + name, system_reason(errno));
    refuse_unless_regular(st);
    // O_NONBLOCK: should the name be swapped for a FIFO meanwhile, the open
    // does not wait and the second look refuses it.
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw IoError("cannot open " + name, system_reason(errno));
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw IoError("cannot open " + name, system_reason(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse_unless_regular(st);
    }
    long got = 0;
    int err = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(size - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        got += n;
    }
    ::close(fd);
    if (err != 0) throw IoError("cannot read " + name, system_reason(err));
    if (got < size)
        throw IoError("cannot read " + name,
                      "the file holds " + grouped(got) + " bytes of the " + grouped(size) + " needed");
    return static_cast<long long>(st.st_size);
}

}  // namespace atmap::platform
