// The input/output layer for files: the program's DOS-style names resolved
// through drive mapping, text files written as CR LF records, files replaced
// whole, and the one-read binary input of the recording.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.hpp"

namespace atmap::platform {

// Maps drive letters to host folders ("d:" -> DIR). A name is decoded from
// Shift-JIS first and only then are its backslashes turned into '/', so a
// double-byte character whose trail byte is 0x5C stays intact.
class DriveMap {
public:
    DriveMap();  // d: is the current folder
    void map(char drive, std::filesystem::path folder);
    std::filesystem::path folder(char drive) const;
    // Maps the program's data folder d:\data\map\ alone to a host folder;
    // the rest of d: stays where the drive is.
    void map_data_folder(std::filesystem::path folder);
    // The host folder of d:\data\map\.
    std::filesystem::path data_folder() const;
    // The host path of a program name (Shift-JIS, trailing blanks not part of it).
    // A name without a drive is on d:; a drive that is not mapped throws IoError.
    std::filesystem::path resolve(std::string_view dos_name_sjis) const;

private:
    std::map<char, std::filesystem::path> drives_;
    std::filesystem::path data_folder_;  // empty: d:\data\map\ is on d:
};

// A text file opened with status "UNKNOWN": created when missing; an existing
// file keeps its content until the first record is written, which replaces it.
// A symbolic link at the name is refused, not followed. Records end with
// CR LF. Failures throw IoError naming the file by display_name, the
// program's own name of it (Shift-JIS, shown as UTF-8); a failure that only
// the destructor meets (the run ending on another error) goes to lost_error.
class TextFile : public RecordSink {
public:
    TextFile(std::filesystem::path host_path, std::string display_name,
             std::function<void(const std::string&)> lost_error = {});
    ~TextFile() override;  // closes, flushing what was written
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void put_record(std::string_view sjis_line) override;
    int line_limit() const override;
    void close();  // flushes and closes; reports a failure

private:
    std::filesystem::path path_;
    std::string name_;
    std::function<void(const std::string&)> lost_error_;
    std::unique_ptr<char[]> buffer_;  // the stream's, given so that opening asks no fstat for a size
    std::FILE* f_ = nullptr;
    bool written_ = false;
    bool failed_ = false;  // a failure already reported
};

// How a ReplacingFile treats its names.
struct Replacing {
    bool utf8_name = false;    // display_name is the host's UTF-8, not the program's Shift-JIS
    bool refuse_link = false;  // a symbolic link at the final name is refused, not replaced
};

// A file replaced whole: written to a temporary file in the same folder,
// which commit() flushes to the disk and renames over the final name. A
// reader sees the old file or the new one, never a part of it; a symbolic
// link at the final name is replaced (or refused), never followed. Without
// commit() (a failure, an exception) the temporary file is removed and the
// old file stays as it was. Failures throw IoError naming the file by display_name.
class ReplacingFile : public RecordSink {
public:
    ReplacingFile(std::filesystem::path host_path, std::string display_name, Replacing how = {});
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void write(const void* data, size_t size);
    void put_record(std::string_view sjis_line) override;  // the line and CR LF
    int line_limit() const override;
    void commit();

private:
    [[noreturn]] void fail(int err);
    void check_link() const;

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::string name_;
    Replacing how_;
    std::unique_ptr<char[]> buffer_;  // the stream's: a whole activation-time file in one write
    std::FILE* f_ = nullptr;
};

// Removes the file at the host path if it is a regular file or a symbolic
// link (never a folder); true when something was removed. Throws IoError.
bool remove_file(const std::filesystem::path& host_path, const std::string& display_name);

// Opens an existing regular file read-only and returns its descriptor, with
// its status in `st`. Anything but a regular file (a FIFO that would block,
// a device that never ends, a folder) is refused before it is opened and
// again after (O_NONBLOCK: should the name be swapped for a FIFO meanwhile,
// the open does not wait). Throws IoError "cannot open NAME: reason" or
// "cannot read NAME: it is a FIFO, not WHAT".
int open_regular(const std::filesystem::path& host_path, const std::string& name, const std::string& what,
                 struct stat& st);

// Reads the first `size` bytes of an existing regular file in one read and
// returns the file's whole length (a longer file is read as far as needed).
// The file is opened read-only and never created; anything but a regular
// file (a FIFO that would block, a device, a folder) is refused before it is
// opened for reading. Throws IoError naming the file.
long long read_exact(const std::filesystem::path& host_path, const std::string& display_name,
                     unsigned char* buffer, long size);

// The same read a chunk at a time: each chunk of `chunk` bytes (the last
// one of what is left of `size`) is read whole into `buffer` and handed to
// take(buffer, offset in the file, bytes) while it is still in the cache.
// The errors and the result are read_exact's; a short file is refused after
// its whole chunks have been handed on.
long long read_chunks(const std::filesystem::path& host_path, const std::string& display_name, unsigned char* buffer,
                      long chunk, long size, const std::function<void(const unsigned char*, long, long)>& take);

// 4608000 -> "4,608,000", for messages.
std::string grouped(long long value);

}  // namespace atmap::platform
