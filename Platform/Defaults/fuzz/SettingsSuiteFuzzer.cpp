// A settings suite file of any bytes, as a hand edit or another program leaves it:
// the suite reads it (corrupt contents set aside, entries that cannot be stored
// left out), every entry it then hands out can be written back, and a change made
// right after is saved to a file that reads back with that change and the entries
// kept. The file as found is kept byte for byte whenever the suite changed it.
// The files live on a memory file system where there is one (their syncs cost
// nothing there).

#include <Platform/Defaults/PropertyList.h>
#include <Platform/Defaults/Suite.h>

#include <Testing/FuzzFolder.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::defaults;

namespace {

const fs::path &folder()
{
    static const fs::path made = testing_support::makeFuzzFolder("suite-fuzz");
    return made;
}

std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder(), ec))
        fs::remove_all(entry.path(), ec);
    const fs::path file = folder() / "group.fuzz.plist";
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::ofstream(file, std::ios::binary) << input;

    std::vector<Fault> faults;
    FileSuite suite(file, [&](const Fault &f) { faults.push_back(f); });
    const Dictionary before = suite.dictionaryRepresentation();
    for (const auto &[key, value] : before)
        if (!isStorableText(key) || !checkStorable(value))
            std::abort();  // handed out, yet it could never be written back
    for (const Fault &f : faults) {
        if ((f.kind == Fault::Kind::corruptSetAside || f.kind == Fault::Kind::entriesDropped) &&
            (f.setAsidePath.empty() || readAll(f.setAsidePath) != input))
            std::abort();  // the file as found is not kept whole
        if (f.kind == Fault::Kind::entriesDropped && f.droppedKeys.empty())
            std::abort();
    }

    if (!suite.set("fuzz.key", Value(std::int64_t(1))))
        std::abort();  // one bad entry must not block the other settings
    const std::string written = readAll(file);
    const auto back = decodePropertyList(std::span(reinterpret_cast<const std::uint8_t *>(written.data()), written.size()));
    if (!back || !back->dictionary() || !checkStorable(*back))
        std::abort();
    const Dictionary &after = *back->dictionary();
    if (after.size() != before.size() + (before.contains("fuzz.key") ? 0 : 1) || after.at("fuzz.key") != Value(1))
        std::abort();
    for (const auto &[key, value] : before)
        if (key != "fuzz.key" && !after.contains(key))
            std::abort();  // an entry read was lost
    return 0;
}
