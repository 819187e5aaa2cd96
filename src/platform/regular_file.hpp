#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tolvane::platform {

// A document file the user named, opened for reading. Opening never waits (a named pipe would wait
// for a writer for ever), follows links to their target and keeps only a regular file, so a pipe or a
// device is refused by what the opened descriptor is, not by what the path was when looked at; a
// socket, which cannot be opened at all, is named by what the path is when its open fails. Reading
// stops at the size the file had when it was opened: a file that grows meanwhile, or a device behind a
// swapped link, cannot make the read endless. Used by one thread at a time.
class RegularFile {
public:
    // The error is a text the page can show: the system's text ("No such file or directory
    // (os error 2)", "Is a directory (os error 21)"), or for anything else that is not a regular
    // file "Not a regular file (a named pipe)" and the like.
    static std::expected<RegularFile, std::string> open(const std::filesystem::path& file);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    ~RegularFile();

    // The size in bytes when the file was opened.
    std::uint64_t size() const { return m_size; }

    // The file's bytes from the start, at most size() of them (fewer when it shrank meanwhile).
    std::expected<std::string, std::string> read_all();

    // A name that opens this same file again while this object lives, whatever its path names by
    // then (the descriptor's entry under /proc), for a library that reads a file only by its name.
    std::string reopen_name() const;

private:
    RegularFile(int fd, std::uint64_t size);

    int m_fd;
    std::uint64_t m_size;
};

} // namespace tolvane::platform
