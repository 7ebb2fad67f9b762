// The app's save path in a process of its own, for the kill test: launch recovery of
// the recovery folder, then shots saved one after another the way the capture side
// saves them (a photo file written into the recovery folder and handed over, or the
// bytes of an in-memory photo), each answered save noted in a journal.
//
// usage: AppSaveCrashChild <library> <recovery folder> <journal> <template JPEG>
//                          <run> <shots> <standard|date>
// Each shot is the template JPEG with a comment "vantor-shot-<run>-<n>" after its
// start marker. A line "saved vantor-shot-<run>-<n>" is appended to the journal once
// the photo library has answered that shot's save with success. Before each journal
// line it passes the kill test's gate (Testing/KillGate.h), when it was given one.

#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/MediaStorage/MediaRecovery.h>
#include <App/MediaStorage/StorageProviders.h>

#include <Platform/Photos/Photos.h>

#include <Testing/KillGate.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using namespace app;

std::vector<std::uint8_t> withComment(const std::vector<std::uint8_t> &jpeg, const std::string &comment)
{
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = comment.size() + 2;
    out.insert(out.end(), {0xFF, 0xFE, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)});
    out.insert(out.end(), comment.begin(), comment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The recovery folder as the camera-roll provider's folder.
class RecoveryProvider final : public RecoverableMediaProvider {
public:
    explicit RecoveryProvider(fs::path folder) : folder_(std::move(folder)) {}
    bool saveToPhotoLibrary() const override { return true; }
    fs::path mediaDirectoryURL() const override { return folder_; }
    fs::path timelapseDirectory() const override { return folder_; }
    std::optional<std::int64_t> availableCapacity() const override { return std::nullopt; }
    std::optional<std::int64_t> totalCapacity() const override { return std::nullopt; }
    fs::path recoveryDirectoryURL() const override { return folder_; }

private:
    fs::path folder_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 8)
        return 64;
    const fs::path libraryFolder = argv[1], recovery = argv[2], journalPath = argv[3], templatePath = argv[4];
    const std::string run = argv[5];
    const int shots = std::atoi(argv[6]);
    const auto format = std::string(argv[7]) == "standard" ? CameraRollFilenameFormat::standardiOS
                                                            : CameraRollFilenameFormat::date;
    std::ifstream in(templatePath, std::ios::binary);
    const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (jpeg.size() < 4)
        return 65;
    auto library = photos::Library::open(libraryFolder);
    if (!library)
        return 66;
    (*library)->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
    auto shared = *library;
    auto cameraRoll = CameraRollData::make([shared] { return shared; }, recovery);
    const int journal = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (journal < 0)
        return 67;
    auto note = [journal](const std::string &line) {
        testing_support::passKillGate();
        const auto text = line + "\n";
        if (::write(journal, text.data(), text.size()) != ssize_t(text.size()))
            std::_Exit(68);
    };
    note(fmt::format("launch {}", run));

    // Launch recovery first, as the app does.
    MediaRecovery::recover(recoverableAssets(recovery), format, *cameraRoll);
    note(fmt::format("recovered {}", run));

    RecoveryProvider provider(recovery);
    for (int n = 0; n < shots; ++n) {
        const auto id = fmt::format("vantor-shot-{}-{}", run, n);
        const auto bytes = withComment(jpeg, id);
        AssetToSave asset{asset_to_save::ProcessedImageData{bytes}};
        if (n % 2 == 0) {
            // A photo file written by the capture side, then handed over.
            auto written = provider.writeImageData(bytes, fmt::format("VNTR_{}_{}", run, n), camera::PhotoCodecType::jpeg);
            if (!written)
                return 69;
            asset = AssetToSave{asset_to_save::ImageURL{*written}};
        }
        if (cameraRoll->saveAssetAndWait(std::move(asset), format, n % 3 == 0))
            note("saved " + id);
    }
    note(fmt::format("done {}", run));
    ::close(journal);
    return 0;
}
