#pragma once
// The file of one export while it is written: a hidden partial file beside the
// final name (".<final name>.partial" in the same folder), so that a process
// killed mid-export (a crash, power loss) never leaves a torn movie under the
// final name.
//
// Claim. claim() creates the partial exclusively and holds a lock on it (flock)
// for as long as the object lives; a name is taken while a file has the final
// name or a live export holds its partial. A partial whose lock is free belongs
// to an export that died: it is stale, removed by claim() and removeStale(), and
// never keeps its name taken.
//
// Commit. commit() syncs the partial's data, renames it to the final name
// (never over an existing file: cannotCreateFile) and syncs the folder, so that
// once it returns the finished movie is on the disk under its name. An object
// destroyed without a commit removes its partial.
//
// Thread rules: one thread at a time per object; claims and stale removals may
// run in any number of threads and processes at once.

#include <expected>
#include <filesystem>
#include <memory>

#include <VantorAppKit/CompositionExport.h>

namespace appkit {

class ExportFile {
public:
    // The partial that stands for `url` while it is written.
    static std::filesystem::path partialPath(const std::filesystem::path &url);
    // Claims `url`. A name already taken fails with cannotCreateFile and sets
    // `*taken` (when given); any other failure leaves it false.
    static std::expected<std::shared_ptr<ExportFile>, ExportFailure> claim(const std::filesystem::path &url,
                                                                          bool *taken = nullptr);
    // Removes the partials of dead exports in `folder`; the count removed.
    static int removeStale(const std::filesystem::path &folder);

    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    const std::filesystem::path &url() const { return url_; }
    const std::filesystem::path &partialURL() const { return partial_; }
    bool committed() const { return committed_; }
    std::expected<void, ExportFailure> commit();

private:
    ExportFile(std::filesystem::path url, std::filesystem::path partial, int fd)
        : url_(std::move(url)), partial_(std::move(partial)), fd_(fd)
    {
    }

    std::filesystem::path url_, partial_;
    int fd_ = -1;  // the partial, locked
    bool committed_ = false;
};

}  // namespace appkit
