// A simulated second case for trying the app by hand: it runs the case on a
// pseudo-terminal, links it into the app's port folder (--accessory-ports DIR) and
// keeps it attached until it is stopped (SIGINT or SIGTERM), when it unlinks it.
//
//   AppSimulatedSecondCase DIR [--version A.B.C] [--slot 0|1]
//
// Each firmware record it takes and each end of an update is printed, so that the
// one trying the software-update page sees what reached the case.

#include <Platform/Accessory/SimulatedSecondCase.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

bool parseVersion(const char *text, std::array<std::uint8_t, 3> &version)
{
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    if (std::sscanf(text, "%u.%u.%u%c", &a, &b, &c, &tail) != 3 || a > 255 || b > 255 || c > 255)
        return false;
    version = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)};
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: AppSimulatedSecondCase DIR [--version A.B.C] [--slot 0|1]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    using platform::accessory::SimulatedSecondCase;
    if (argc < 2)
        return usage();
    const std::filesystem::path folder = argv[1];
    SimulatedSecondCase::Config config;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char *value = argv[++i];
        if (option == "--version") {
            if (!parseVersion(value, config.firmwareVersion))
                return usage();
        } else if (option == "--slot" && (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0)) {
            config.firmwareSlot = std::uint8_t(value[0] - '0');
        } else {
            return usage();
        }
    }

    auto simulated = SimulatedSecondCase::make(config);
    if (!simulated) {
        std::fprintf(stderr, "AppSimulatedSecondCase: %s\n", simulated.error().text().c_str());
        return 1;
    }
    // The name the folder's port source reads as the case's USB id.
    const std::filesystem::path link = folder / "1209-5644";
    std::error_code error;
    std::filesystem::create_symlink((*simulated)->devicePath(), link, error);
    if (error) {
        std::fprintf(stderr, "AppSimulatedSecondCase: cannot link %s: %s\n", link.c_str(), error.message().c_str());
        return 1;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    std::printf("AppSimulatedSecondCase: attached at %s (firmware %u.%u.%u, slot %c)\n", link.c_str(),
                config.firmwareVersion[0], config.firmwareVersion[1], config.firmwareVersion[2],
                config.firmwareSlot ? 'B' : 'A');
    std::fflush(stdout);

    std::size_t records = 0;
    int ends = 0;
    while (!stopRequested) {
        ::usleep(100'000);
        const auto taken = (*simulated)->firmwareRecords().size();
        const int ended = (*simulated)->firmwareEnds();
        if (taken != records || ended != ends) {
            records = taken;
            ends = ended;
            std::printf("AppSimulatedSecondCase: %zu firmware records, %d update end(s)\n", records, ends);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove(link, error);
    std::printf("AppSimulatedSecondCase: detached\n");
    return 0;
}
