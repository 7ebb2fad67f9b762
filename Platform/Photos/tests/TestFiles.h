#pragma once
// Small file and shell helpers of the photo library's tests.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace photos_test {

inline std::string run(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

inline std::string quoted(const std::filesystem::path &p)
{
    std::string text = "'";
    text += p.string();
    text += '\'';
    return text;
}

// The sqlite3 tool's answer to `query` on the index (the query in double quotes).
inline std::string sqlite(const std::filesystem::path &index, const std::string &query)
{
    return run("sqlite3 -cmd \".timeout 10000\" " + quoted(index) + " \"" + query + "\" 2>&1");
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when missing.
inline long long procStatusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::char_traits<char>::length(field)));
    return -1;
}

// A folder of the case's own temporary folder, removed with what the case made in it.
struct ScratchFolder {
    std::filesystem::path root;
    explicit ScratchFolder(const std::string &name) : root(std::filesystem::temp_directory_path() / name)
    {
        std::filesystem::create_directories(root);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
};

inline std::vector<std::uint8_t> readAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path &p, const std::vector<std::uint8_t> &data)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

// The folder cannot be written: its mode, and for root (whom modes do not stop) the
// immutable attribute. False when neither holds.
inline bool makeReadOnly(const std::filesystem::path &folder, bool readOnly)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (readOnly)
        fs::permissions(folder, fs::perms(0555), ec);
    bool ok = true;
    if (::geteuid() == 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = readOnly ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
    }
    if (!readOnly)
        fs::permissions(folder, fs::perms(0755), ec);
    return ok && !ec;
}

// The smallest files of their kinds whose structure is whole (a start marker, a
// header segment, a scan and an end marker; a file-type box and the box that
// describes the content), as a library finding them in its folder requires.
inline const std::vector<std::uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
                                                0,    0,    0xFF, 0xDA, 0, 0x08, 1,   1,   0,   0,   0x3F, 0, 0x12, 0xFF, 0xD9};
inline const std::vector<std::uint8_t> kHeif = {0, 0, 0, 0x10, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                                0, 0, 0, 0,    0,   0,   0,   8,   'm', 'e', 't', 'a'};
inline const std::vector<std::uint8_t> kMovie = {0, 0, 0, 0x10, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ',
                                                 0, 0, 0, 0,    0,   0,   0,   8,   'm', 'o', 'o', 'v'};

}  // namespace photos_test
