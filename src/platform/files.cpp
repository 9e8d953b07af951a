// Drive mapping, the program's text files, files replaced whole and the
// one-read binary input. Failures become IoError with the program's name of
// the file and the system's reason (strerror), which the front end shows.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/fixed_array.hpp"
#include "common/sjis.hpp"

namespace atmap::platform {

namespace {

std::string system_reason(int err) { return std::strerror(err); }

// The reason an open with O_NOFOLLOW gives for a link is no help to the operator.
std::string open_reason(int err) {
    return err == ELOOP ? "it is a symbolic link, which is not followed" : system_reason(err);
}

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
    // The magnitude unsigned: -v would overflow for the least long long.
    const auto magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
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

// Stream buffers: a log's records go out as glibc's own buffer would send
// them (a page at a time); a replaced file, written whole before its
// commit, in as few writes as its size allows.
constexpr size_t TEXT_BUFFER = 4096;
constexpr size_t REPLACING_BUFFER = 65536;

// ---- TextFile ----

TextFile::TextFile(std::filesystem::path host_path, std::string display_name,
                   std::function<void(const std::string&)> lost_error)
    : path_(std::move(host_path)), name_(to_utf8(display_name)), lost_error_(std::move(lost_error)) {
    // Opened for writing without truncation: an existing file keeps its
    // content until the first record replaces it. A link planted at the name
    // must not send the records elsewhere.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw IoError("cannot open " + name_, open_reason(errno));
    f_ = ::fdopen(fd, "w");
    if (!f_) {
        int err = errno;
        ::close(fd);
        throw IoError("cannot open " + name_, system_reason(err));
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(TEXT_BUFFER);
    std::setvbuf(f_, buffer_.get(), _IOFBF, TEXT_BUFFER);
}

TextFile::~TextFile() {
    if (!f_) return;
    try {
        close();
    } catch (const IoError& e) {
        if (lost_error_) lost_error_(e.what());
    }
}

void TextFile::put_record(std::string_view sjis_line) {
    if (!f_) throw IoError("cannot write " + name_, "the file is closed");
    if (!written_) {
        // Only a regular file has a former content to drop (a device has none).
        struct stat st {};
        if (::fstat(::fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(::fileno(f_), 0) != 0) {
            failed_ = true;
            throw IoError("cannot write " + name_, system_reason(errno));
        }
        written_ = true;
    }
    // A file is one writer's (the stream's lock would be taken for nothing).
    if (::fwrite_unlocked(sjis_line.data(), 1, sjis_line.size(), f_) != sjis_line.size() ||
        ::fwrite_unlocked("\r\n", 1, 2, f_) != 2) {
        failed_ = true;
        throw IoError("cannot write " + name_, system_reason(errno));
    }
}

int TextFile::line_limit() const { return FILE_LINE_LIMIT; }

void TextFile::close() {
    if (!f_) return;
    std::FILE* f = f_;
    f_ = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    // A write failure already reported leaves the stream's error set: said once.
    if (err != 0 && !failed_) throw IoError("cannot write " + name_, system_reason(err));
}

// ---- ReplacingFile ----

ReplacingFile::ReplacingFile(std::filesystem::path host_path, std::string display_name, Replacing how)
    : path_(std::move(host_path)), name_(how.utf8_name ? std::move(display_name) : to_utf8(display_name)), how_(how) {
    check_link();
    // A fresh name beside the final one (same file system, so the rename is
    // atomic), created exclusively so that nothing planted there is written
    // through; its mode follows the umask like any other new file.
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        const auto end = std::to_chars(suffix, suffix + sizeof suffix, random(), 36).ptr;
        temporary_ = path_;
        temporary_.replace_filename("." + path_.filename().string() + "." + std::string(suffix, end));
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw IoError("cannot open " + name_, system_reason(errno));
    f_ = ::fdopen(fd, "w");
    if (!f_) {
        const int err = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw IoError("cannot open " + name_, system_reason(err));
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(REPLACING_BUFFER);
    std::setvbuf(f_, buffer_.get(), _IOFBF, REPLACING_BUFFER);
}

ReplacingFile::~ReplacingFile() {
    if (!f_) return;
    std::fclose(f_);
    ::unlink(temporary_.c_str());
}

void ReplacingFile::fail(int err) {
    if (f_) {
        std::fclose(f_);
        f_ = nullptr;
    }
    ::unlink(temporary_.c_str());
    throw IoError("cannot write " + name_, system_reason(err));
}

void ReplacingFile::check_link() const {
    struct stat st {};
    if (how_.refuse_link && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw IoError("cannot write " + name_, open_reason(ELOOP));
}

void ReplacingFile::write(const void* data, size_t size) {
    if (!f_) throw IoError("cannot write " + name_, "the file is closed");
    // An empty view may hold no pointer; a file is one writer's (no stream lock).
    if (size > 0 && ::fwrite_unlocked(data, 1, size, f_) != size) fail(errno);
}

void ReplacingFile::put_record(std::string_view sjis_line) {
    write(sjis_line.data(), sjis_line.size());
    write("\r\n", 2);
}

int ReplacingFile::line_limit() const { return FILE_LINE_LIMIT; }

void ReplacingFile::commit() {
    if (!f_) throw IoError("cannot write " + name_, "the file is closed");
    // On the disk before the rename: after a crash the name holds the old
    // file or the whole new one.
    if (std::fflush(f_) != 0 || ::fdatasync(::fileno(f_)) != 0) fail(errno);
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) fail(errno);
    try {
        check_link();  // once more: a link may have been planted meanwhile
    } catch (const IoError&) {
        ::unlink(temporary_.c_str());
        throw;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
}

bool remove_file(const std::filesystem::path& host_path, const std::string& display_name) {
    struct stat st {};
    if (::lstat(host_path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throw IoError("cannot remove " + to_utf8(display_name), system_reason(errno));
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    if (::unlink(host_path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        throw IoError("cannot remove " + to_utf8(display_name), system_reason(errno));
    }
    return true;
}

// ---- read_exact ----

int open_regular(const std::filesystem::path& host_path, const std::string& name, const std::string& what,
                 struct stat& st) {
    auto refuse_unless_regular = [&] {
        if (!S_ISREG(st.st_mode))
            throw IoError("cannot read " + name, std::string("it is ") + file_kind(st.st_mode) + ", not " + what);
    };
    // Looked at before opening: opening a FIFO for reading would block.
    if (::stat(host_path.c_str(), &st) != 0) throw IoError("cannot open " + name, system_reason(errno));
    refuse_unless_regular();
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw IoError("cannot open " + name, system_reason(errno));
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw IoError("cannot open " + name, system_reason(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse_unless_regular();
    }
    return fd;
}

long long read_chunks(const std::filesystem::path& host_path, const std::string& display_name, unsigned char* buffer,
                      long chunk, long size, const std::function<void(const unsigned char*, long, long)>& take) {
    const std::string name = to_utf8(display_name);
    struct stat st {};
    const int fd = open_regular(host_path, name, "a recording file", st);
    long got = 0;
    int err = 0;
    while (got < size && err == 0) {
        // A chunk is filled whole (a read may return less) before it is handed on.
        const long want = std::min(chunk, size - got);
        long filled = 0;
        while (filled < want) {
            ssize_t n = ::read(fd, buffer + filled, static_cast<size_t>(want - filled));
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) break;
            filled += n;
        }
        if (filled < want) {
            got += filled;
            break;
        }
        if (take) take(buffer, got, filled);
        got += filled;
    }
    ::close(fd);
    if (err != 0) throw IoError("cannot read " + name, system_reason(err));
    if (got < size)
        throw IoError("cannot read " + name,
                      "the file holds " + grouped(got) + " bytes of the " + grouped(size) + " needed");
    return static_cast<long long>(st.st_size);
}

long long read_exact(const std::filesystem::path& host_path, const std::string& display_name,
                     unsigned char* buffer, long size) {
    return read_chunks(host_path, display_name, buffer, size, size, {});
}

}  // namespace atmap::platform
