// The facade end to end: the real serial backend reaches the simulated case through
// a pseudo-terminal, firmware comes from a loopback HTTPS server with a test CA.
#include "CaseRig.h"
#include "TestServer.h"

#include <VantorVoltshell/API.h>
#include <VantorVoltshell/FirmwareSignature.h>
#include <VantorVoltshell/Voltshell.h>

#include <Platform/Net/Http.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace voltshell {
namespace {

using testing::CaseRig;
using platform::net::testing::TemporaryCA;
using platform::net::testing::TestServer;

// Stands in for the app's presenter: records what the case reports.
struct RecordingPresenter : VoltshellDelegate {
    std::vector<ConnectionState> connection;
    std::vector<ShutterButtonState> shutterPresses;
    std::vector<FirmwareUpdateState> firmware;
    std::vector<float> progress;
    std::vector<CaseVoltages> voltages;
    std::vector<CaseState> caseStates;
    std::vector<BatteryLevel> levels;
    void voltshellDidChangeConnectionState(ConnectionState s) override { connection.push_back(s); }
    void voltshellDidChangeShutterState(ShutterButtonState s) override { shutterPresses.push_back(s); }
    void voltshellDidChangeFirmwareUpdateState(FirmwareUpdateState s) override { firmware.push_back(s); }
    void voltshellDidUpdateFirmwareProgress(float p) override { progress.push_back(p); }
    void voltshellDidUpdateVoltages(const CaseVoltages &v) override { voltages.push_back(v); }
    void voltshellDidChangeBatteryLevel(BatteryLevel l) override { levels.push_back(l); }
    void voltshellDidUpdateCaseState(const CaseState &s) override { caseStates.push_back(s); }
    bool saw(FirmwareUpdateState s) const { return std::ranges::find(firmware, s) != firmware.end(); }
};

// An Ed25519 key pair of the test, signing manifests as the release tooling does.
struct SigningKey {
    SigningKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    std::string publicHex() const
    {
        unsigned char raw[32];
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
        std::string hex;
        for (unsigned char b : raw)
            hex += fmt::format("{:02x}", b);
        return hex;
    }
    std::string sign(const std::string &message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char sig[64];
        size_t n = sizeof sig;
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char *>(message.data()), message.size());
        std::string hex;
        for (unsigned char b : sig)
            hex += fmt::format("{:02x}", b);
        return hex;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

const std::string kImage = ":0400100001020304E2\n:02001400AABB85\n:00000001FF\n";
const std::vector<Bytes> kPayloads{{0x00, 0x10, 0x04, 1, 2, 3, 4},
                                   {0x00, 0x14, 0x02, 0xAA, 0xBB},
                                   {0x00, 0x00, 0x06, 0x12, 0x34, 0x08, 0x00, 0xFE, 0xED}};
constexpr const char *kVersion = "1.2.0";

struct VoltshellFixture : ::testing::Test {
    static void SetUpTestSuite() { temporary = new TemporaryCA; }
    static void TearDownTestSuite() { delete temporary; }

    void SetUp() override
    {
        ASSERT_TRUE(temporary->ca()) << temporary->error();
        server = TestServer::https(*temporary->ca());
        platform::net::ClientOptions options;
        options.caFile = temporary->ca()->caFile.string();
        options.httpsOnly = true;
        client = std::make_shared<platform::net::Client>(options);
        API::setClient(client);
        (void)rig.defaults->set("com.vantor.voltshell.firmware.server", platform::defaults::Value(server->baseURL()));
        (void)rig.defaults->set("com.vantor.voltshell.firmware.publicKey", platform::defaults::Value(key.publicHex()));
        publish(kImage, kImage, key);

        makeVoltshell();
    }
    // A new facade: answers to the checks of an earlier one reach nobody.
    void makeVoltshell()
    {
        if (voltshell) {
            voltshell->disconnect();
            voltshell.reset();
            rig.unplug();
            rig.advance(std::chrono::seconds(1));
        }
        for (const char *k : {"com.vantor.voltshell.available.firmwareversion",
                              "com.vantor.voltshell.available.firmware.fileInfo"})
            (void)rig.defaults->remove(k);
        presenter = std::make_shared<RecordingPresenter>();
        VoltshellConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        config.smoothing = &rig.smoothing;
        config.httpClient = client;
        config.modelName = "iPhone 14";
        voltshell = Voltshell::make(config);
        voltshell->delegate = presenter;
    }
    void TearDown() override
    {
        voltshell->disconnect();
        voltshell.reset();
        API::setClient(nullptr);
    }

    // Serves `served` as the image, with a manifest over `signedImage` signed by `signer`.
    void publish(const std::string &served, const std::string &signedImage, const SigningKey &signer,
                 bool withSignature = true)
    {
        const std::string sha = sha256Hex(signedImage);
        nlohmann::json file{{"fileName", "case7.ihx"}, {"crc", 0x1234}, {"length", 0x0800}, {"sha256", sha}};
        if (withSignature)
            file["signature"] = signer.sign(signedManifestText(kVersion, sha));
        const nlohmann::json info{{"firmwareRevision", kVersion}, {"fwIP7", file}};
        server->route("/firmware/release/FirmwareInfo.json", 200, info.dump(), "application/json");
        server->route("/firmware/release/case7.ihx", 200, served, "text/plain");
    }

    // Connects, plugs the case in and waits for the open session and the firmware check.
    void connectCase()
    {
        voltshell->connect();
        rig.plugIn();
        ASSERT_TRUE(CaseRig::pumpUntil([&] {
            return voltshell->connectionState() == ConnectionState::SessionOpen
                   && presenter->saw(FirmwareUpdateState::UpdateAvailable) && voltshell->availableFirmwareFilesInfo();
        }));
    }

    struct Upload {
        std::vector<float> download, progress;
        std::optional<bool> done;
    };
    void upload(Upload &u, const std::string &url)
    {
        voltshell->updateFirmware(
            url, 0x1234, 0x0800, [&u](float p) { u.download.push_back(p); }, [&u](float p) { u.progress.push_back(p); },
            [&u](bool ok) {
                EXPECT_FALSE(u.done) << "completed twice";
                u.done = ok;
            });
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return u.done.has_value(); }));
    }
    std::string imageURL() const { return server->baseURL() + "firmware/release/case7.ihx"; }

    static inline TemporaryCA *temporary = nullptr;
    CaseRig rig;
    SigningKey key;
    std::unique_ptr<TestServer> server;
    std::shared_ptr<platform::net::Client> client;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::shared_ptr<Voltshell> voltshell;
};

TEST_F(VoltshellFixture, TheCaseIsReachedThroughThePseudoTerminalAndPolled)
{
    connectCase();
    EXPECT_EQ(presenter->connection, (std::vector{ConnectionState::Connected, ConnectionState::SessionOpen}));
    EXPECT_TRUE(voltshell->isDeviceConnected());
    EXPECT_EQ(voltshell->name(), "Battery Case");
    EXPECT_EQ(voltshell->firmwareRevision(), "1.1.4");
    EXPECT_EQ(voltshell->availableFirmwareRevision(), kVersion);
    EXPECT_TRUE(voltshell->isPolling());  // 1.1.4 does not report by itself

    // Polling every 5 s: the voltages, then the case state.
    rig.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(rig.commandsReceived(0x02), 0u);
    rig.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !presenter->caseStates.empty(); }));
    ASSERT_EQ(presenter->voltages.size(), 1u);
    EXPECT_EQ(presenter->voltages[0].ADC_VBAT, 640);
    EXPECT_EQ(presenter->caseStates[0].lipoMode, LiPoMode::NO_LIGHTNING_IPHONE);
    EXPECT_EQ(rig.commandsReceived(0x07), 1u);

    // The case's shutter button reaches the presenter as a press.
    rig.simCase->pressShutter(0x03);
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !presenter->shutterPresses.empty(); }));
    EXPECT_EQ(presenter->shutterPresses, std::vector{ShutterButtonState::FullPress});
    EXPECT_EQ(voltshell->shutterState(), ShutterButtonState::FullPress);
}

TEST_F(VoltshellFixture, ASignedImageIsUploadedRecordByRecordAndTheCaseReset)
{
    connectCase();
    Upload u;
    upload(u, imageURL());
    EXPECT_EQ(u.done, true);
    EXPECT_EQ(u.download, (std::vector<float>{0.0f, 1.0f / 3, 1.0f}));
    EXPECT_EQ(u.progress, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3}));
    EXPECT_EQ(presenter->progress, u.progress);
    EXPECT_EQ(rig.simCase->firmwareRecords(), kPayloads);
    // (Availability checks may answer in between: the case entering its bootloader starts one.)
    const auto &states = presenter->firmware;
    const auto at = [&](FirmwareUpdateState s) { return std::ranges::find(states, s) - states.begin(); };
    EXPECT_LT(at(FirmwareUpdateState::FirmwareFileLoaded), at(FirmwareUpdateState::UpdateStarted));
    EXPECT_LT(at(FirmwareUpdateState::UpdateStarted), at(FirmwareUpdateState::Updating));
    EXPECT_LT(at(FirmwareUpdateState::Updating), at(FirmwareUpdateState::UpdateFinished));
    EXPECT_LT(at(FirmwareUpdateState::UpdateFinished), std::ssize(states));
    // The finished upload resets the case, which starts the new firmware.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.simCase->resetCount() == 1; }));
    EXPECT_FALSE(rig.simCase->firmwareStarted());
}

struct Refusal {
    const char *name;
    std::function<void(VoltshellFixture &)> arrange;
};

TEST_F(VoltshellFixture, AnImageThatFailsItsChecksNeverReachesTheCase)
{
    const std::string badChecksum = ":0400100001020304E2\n:02001400AABB86\n:00000001FF\n";
    const std::string tampered = ":0400100001020304E2\n:02001400AABC84\n:00000001FF\n";
    const Refusal refusals[] = {
        {"tampered image", [&](VoltshellFixture &f) { f.publish(tampered, kImage, f.key); }},
        {"signed by another key", [&](VoltshellFixture &f) { f.publish(kImage, kImage, SigningKey()); }},
        {"unsigned manifest", [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, false); }},
        {"bad record checksum, signed", [&](VoltshellFixture &f) { f.publish(badChecksum, badChecksum, f.key); }},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        refusal.arrange(*this);
        makeVoltshell();
        connectCase();
        Upload u;
        upload(u, imageURL());
        EXPECT_EQ(u.done, false);
        EXPECT_TRUE(presenter->saw(FirmwareUpdateState::UpdateFailed));
        EXPECT_FALSE(presenter->saw(FirmwareUpdateState::FirmwareFileLoaded));
        EXPECT_EQ(rig.commandsReceived(0x08), 0u);
        EXPECT_EQ(rig.commandsReceived(0x09), 0u);
    }
    // Plain HTTP is refused before anything is fetched.
    auto plain = TestServer::http();
    plain->route("/case7.ihx", 200, kImage);
    Upload u;
    upload(u, plain->baseURL() + "case7.ihx");
    EXPECT_EQ(u.done, false);
    EXPECT_EQ(plain->hits("/case7.ihx"), 0);
    EXPECT_EQ(rig.commandsReceived(0x08), 0u);
}

TEST_F(VoltshellFixture, ARecordTheCaseRefusesEndsTheUpload)
{
    connectCase();
    rig.simCase->failNext(0x09);
    Upload u;
    upload(u, imageURL());
    EXPECT_EQ(u.done, false);
    EXPECT_TRUE(presenter->saw(FirmwareUpdateState::UpdateFailed));
    EXPECT_EQ(rig.commandsReceived(0x09), 1u);  // nothing after the refused record
    EXPECT_EQ(rig.simCase->resetCount(), 0);

    // A record that is never answered fails on its time-out.
    rig.simCase->ignoreNext(0x09);
    Upload late;
    voltshell->updateFirmware(
        imageURL(), 0x1234, 0x0800, [](float) {}, [](float) {}, [&late](bool ok) { late.done = ok; });
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x09) == 2; }));
    rig.advance(std::chrono::seconds(3));
    EXPECT_EQ(late.done, false);
}

TEST_F(VoltshellFixture, PhoneChargingFollowsTheReportedCaseState)
{
    connectCase();
    EXPECT_TRUE(voltshell->isPhoneChargingEnabled());  // unknown reads as charging
    for (const auto &[lipo, charging] : {std::pair{std::uint8_t(4), false}, {std::uint8_t(3), true}}) {
        rig.simCase->setCaseState({0, lipo, 0x00, 0, 0});
        std::optional<CaseState> state;
        voltshell->requestCaseState([&](std::optional<CaseState> s) { state = s; });
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return state.has_value(); }));
        EXPECT_EQ(voltshell->isPhoneChargingEnabled(), charging) << int(lipo);
        EXPECT_TRUE(voltshell->isShutterModeNative());
    }
}

TEST_F(VoltshellFixture, AnEmptyCaseStopsChargingThePhone)
{
    connectCase();
    rig.simCase->setCaseState({1, 1, 0x00, 0, 0});  // phone only
    rig.simCase->setVoltages({550, 1000, 0, 0, 550});
    rig.simCase->sendLipoUpdate();
    rig.simCase->sendBatteryUpdate();
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x06) == 1; }));
    EXPECT_EQ(presenter->levels.back(), BatteryLevel::EMPTY);
    const auto packets = rig.simCase->receivedPackets();
    EXPECT_NE(std::ranges::find(packets, Bytes{0xA2, 0x06, 0x00}), packets.end());
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !voltshell->isPhoneChargingEnabled(); }));
}

TEST_F(VoltshellFixture, AReconnectWithinHalfASecondReportsNoDisconnection)
{
    connectCase();
    presenter->connection.clear();
    rig.unplug();
    rig.advance(std::chrono::milliseconds(400));
    rig.plugIn();
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return presenter->connection.size() >= 2; }));
    rig.advance(std::chrono::seconds(1));
    EXPECT_EQ(presenter->connection, (std::vector{ConnectionState::Connected, ConnectionState::SessionOpen}));

    rig.unplug();
    rig.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(presenter->connection.back(), ConnectionState::Disconnected);
    EXPECT_FALSE(voltshell->firmwareRevision());  // no case, no value
}

}  // namespace
}  // namespace voltshell
