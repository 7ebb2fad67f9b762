// Index rows of any text, as a hand edit leaves them: each input line is the file
// of a row (first byte 'a': an asset's own file, else a paired movie, render or other
// resource of the saved photo). The library opened over them hands out only files
// inside its folder, and deleting every asset it lists leaves the file beside the
// library ("outside/victim.JPG", also behind the links "out/" and "link.JPG") as it
// was. "{root}" in a line stands for the fuzzer's folder (absolute rows); a row that
// would reach beyond that folder is never written. The folders live on a memory file
// system where there is one.

#include <Platform/Photos/Photos.h>

#include <sqlite3.h>

#include <Testing/FuzzFolder.h>

#include "../tests/TestFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::photos;

namespace {

const std::string kVictim = "the test's own file";

const fs::path &root()
{
    static const fs::path made = [] {
        const fs::path folder = testing_support::makeFuzzFolder("index-fuzz");
        fs::create_directories(folder / "outside");
        std::ofstream(folder / "outside" / "victim.JPG", std::ios::binary) << kVictim;
        return folder;
    }();
    return made;
}

std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool inside(const fs::path &folder, const fs::path &file)
{
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    const fs::path resolved = fs::weakly_canonical(file, ec);
    const auto [end, at] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    return !ec && end == base.end() && at != resolved.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // A library folder of its own each time, the last one's removed.
    static int run = 0;
    std::error_code ec;
    fs::remove_all(root() / ("Library-" + std::to_string(run)), ec);
    const fs::path folder = root() / ("Library-" + std::to_string(++run));
    fs::create_directories(folder);
    fs::create_directory_symlink(root() / "outside", folder / "out");
    fs::create_symlink(root() / "outside" / "victim.JPG", folder / "link.JPG");
    // One saved photo (a whole JPEG), then the rows.
    const auto &jpeg = photos_test::kJpeg;
    std::ofstream(folder / "IMG_0001.JPG", std::ios::binary)
        .write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    fs::path index;
    {
        auto made = Library::open(folder);
        if (!made)
            std::abort();
        index = (*made)->indexPath();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(index.c_str(), &db) != SQLITE_OK)
        std::abort();
    std::string_view text(reinterpret_cast<const char *>(data), size);
    int row = 0;
    while (!text.empty() && row < 16) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty())
            continue;
        const bool own = line[0] == 'a';
        std::string file = line.substr(1);
        if (const auto at = file.find("{root}"); at != std::string::npos)
            file.replace(at, 6, root().string());
        // Never a row that could reach a file of this machine's beyond the fuzzer's
        // own folder, should the library ever follow one.
        if (file.find('\0') != std::string::npos || !inside(root(), folder / file))
            continue;
        sqlite3_stmt *insert = nullptr;
        const std::string id = "fuzz-" + std::to_string(row++);
        if (own) {
            sqlite3_prepare_v2(db, "INSERT INTO assets(local_identifier, media_type, creation_date, filename) "
                                   "VALUES(?, 1, 0, ?)", -1, &insert, nullptr);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, file.data(), int(file.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_finalize(insert);
            sqlite3_prepare_v2(db, "INSERT INTO resources(asset_id, type, original_filename, file) "
                                   "VALUES(last_insert_rowid(), 1, 'x.JPG', ?)", -1, &insert, nullptr);
        } else {
            sqlite3_prepare_v2(db, "INSERT INTO resources(asset_id, type, original_filename, file) "
                                   "SELECT id, ?, 'x.MOV', ? FROM assets ORDER BY id LIMIT 1", -1, &insert, nullptr);
            sqlite3_bind_int(insert, 1, 2 + (static_cast<unsigned char>(line[0]) % 8));
        }
        sqlite3_bind_text(insert, own ? 1 : 2, file.data(), int(file.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);

    auto opened = Library::open(folder);
    if (!opened)
        std::abort();
    auto &library = **opened;
    library.setAuthorizationStatus(AuthorizationStatus::authorized);
    auto all = library.fetchAssets();
    if (!all)
        std::abort();
    std::vector<std::string> ids;
    for (const auto &asset : all->objects) {
        ids.push_back(asset.localIdentifier);
        for (const auto &resource : library.assetResources(asset))
            if (!inside(folder, resource.fileURL))
                std::abort();  // a file outside the library handed out
    }
    library.performChangesAndWait([&](ChangeRequests &changes) { changes.deleteAssets(ids); });
    if (readAll(root() / "outside" / "victim.JPG") != kVictim)
        std::abort();  // deleted or changed with an asset
    return 0;
}
