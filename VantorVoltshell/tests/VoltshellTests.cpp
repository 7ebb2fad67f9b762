// The facade end to end: the real serial backend reaches the simulated case through
// a pseudo-terminal, firmware comes from a loopback HTTPS server with a test CA.
#include "CaseRig.h"
#include "SigningKey.h"
#include "TestServer.h"

#include <VantorVoltshell/API.h>
#include <VantorVoltshell/FirmwareSignature.h>
#include <VantorVoltshell/Voltshell.h>

#include <Platform/Net/Http.h>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace voltshell {
namespace {

using testing::CaseRig;
using platform::net::testing::TemporaryCA;
using platform::net::testing::TestServer;

// Stands in for the app's presenter: records what the case reports.
struct RecordingPresenter : VoltshellDelegate {
    // Each list keeps its reports in order of arrival and is never pruned by the presenter itself,
    // so tests can compare whole sequences, not just the latest value.
    std::vector<ConnectionState> connection;
    std::vector<ShutterButtonState> shutterPresses;
    std::vector<FirmwareUpdateState> firmware;
    std::vector<float> progress;
    std::vector<CaseVoltages> voltages;
    std::vector<CaseState> caseStates;
    std::vector<BatteryLevel> levels;
    std::vector<FirmwareRefusal> refusals;
    void voltshellDidRefuseFirmware(const FirmwareRefusal &r) override { refusals.push_back(r); }
    void voltshellDidChangeConnectionState(ConnectionState s) override { connection.push_back(s); }
    void voltshellDidChangeShutterState(ShutterButtonState s) override { shutterPresses.push_back(s); }
    void voltshellDidChangeFirmwareUpdateState(FirmwareUpdateState s) override { firmware.push_back(s); }
    void voltshellDidUpdateFirmwareProgress(float p) override { progress.push_back(p); }
    void voltshellDidUpdateVoltages(const CaseVoltages &v) override { voltages.push_back(v); }
    void voltshellDidChangeBatteryLevel(BatteryLevel l) override { levels.push_back(l); }
    void voltshellDidUpdateCaseState(const CaseState &s) override { caseStates.push_back(s); }
    // Looks through the whole history, so a state reported long ago still counts. A wait on it
    // works just with a presenter that has not seen the state yet, which is why makeVoltshell()
    // installs a new one.
    bool saw(FirmwareUpdateState s) const { return std::ranges::find(firmware, s) != firmware.end(); }
};

using ::testdata::SigningKey;

// Intel HEX: byte count, address, record type, data, checksum. The checksum makes all bytes of a
// record sum to zero: for the second record 02+00+14+00+AA+BB = 0x17B, low byte 0x7B, and 0x100 -
// 0x7B = 0x85. The last line is the end-of-file record.
const std::string kImage = ":0400100001020304E2\n:02001400AABB85\n:00000001FF\n";
// What the case must receive for kImage: address (high byte first), byte count, data.
// ":04001000..." becomes 00 10 04 and its four bytes. The end-of-file record is not sent as such;
// the third payload carries the 0x1234 and 0x0800 given to updateFirmware(), high bytes first.
const std::vector<Bytes> kPayloads{{0x00, 0x10, 0x04, 1, 2, 3, 4},
                                   {0x00, 0x14, 0x02, 0xAA, 0xBB},
                                   {0x00, 0x00, 0x06, 0x12, 0x34, 0x08, 0x00, 0xFE, 0xED}};
// Newer than the 1.1.4 the simulated case reports, so a check against it finds an update. Tests of
// stale releases pass their own version to publish().
constexpr const char *kVersion = "1.2.0";

// One file of the firmware information: the entry's name, the model its signature
// names, and the file.
struct Entry {
    // The key under which the file is listed. It equals signedFor in an honest manifest; a test
    // sets them apart to list one model's signature under another model's name.
    std::string member = "fwIP7";
    std::string signedFor = "fwIP7";
    std::string fileName = "case7.ihx";
};

// GoogleTest builds a new fixture for every test, so rig, key, server and facade start fresh each
// time, while the certificate authority is made once and shared by the whole suite.
struct VoltshellFixture : ::testing::Test {
    static void SetUpTestSuite() { temporary = new TemporaryCA; }
    static void TearDownTestSuite() { delete temporary; }

    // Order matters: the server address, the public key and the release must be in place before
    // the facade is made and starts checking against them.
    void SetUp() override
    {
        // A fatal failure here ends SetUp() before the authority is dereferenced below, and
        // GoogleTest then skips the test body.
        ASSERT_TRUE(temporary->ca()) << temporary->error();
        server = TestServer::https(*temporary->ca());
        platform::net::ClientOptions options;
        // The server's certificate comes from the suite's own authority, which no system trust
        // store knows, so the client has to be told to accept it.
        options.caFile = temporary->ca()->caFile.string();
        options.httpsOnly = true;
        client = std::make_shared<platform::net::Client>(options);
        // The client is set process-wide as well as handed over in the config. TearDown() takes it
        // back so that it does not leak into the next test.
        API::setClient(client);
        (void)rig.defaults->set("com.vantor.voltshell.firmware.server", platform::defaults::Value(server->baseURL()));
        (void)rig.defaults->set("com.vantor.voltshell.firmware.publicKey", platform::defaults::Value(key.publicHex()));
        // Served image and signed image are the same here, so the default release passes its
        // checks. Tests that need another one publish over it, and the later route has to win.
        publish(kImage, kImage, key);

        makeVoltshell();
    }
    // A new facade: answers to the checks of an earlier one reach nobody.
    void makeVoltshell()
    {
        // Takes the former facade down completely. The second on the manual clock runs past the
        // half second after which a lost case is reported, and drains the main queue, so nothing
        // pending falls into the next round. This may run before the case was ever plugged in, so
        // removing an unlisted port has to be harmless.
        if (voltshell) {
            voltshell->disconnect();
            voltshell.reset();
            rig.unplug();
            rig.advance(std::chrono::seconds(1));
        }
        // The rig's defaults outlive the facade. What an earlier check stored under these keys
        // would otherwise still be there for the new one, and connectCase() could stop waiting on
        // old results.
        for (const char *k : {"com.vantor.voltshell.available.firmwareversion",
                              "com.vantor.voltshell.available.firmware.fileInfo"})
            (void)rig.defaults->remove(k);
        // Empty lists for the new facade: saw() and the counts of refusals must not pick up what
        // the previous one reported.
        presenter = std::make_shared<RecordingPresenter>();
        VoltshellConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        // A plain pointer into the rig, so the rig must outlive the facade. TearDown() and the
        // order of the members both see to that.
        config.smoothing = &rig.smoothing;
        config.httpClient = client;
        config.modelName = "iPhone 14";
        voltshell = Voltshell::make(config);
        voltshell->delegate = presenter;
    }
    void TearDown() override
    {
        // The facade goes first, while the client, the server and the rig it works with still
        // exist. The rig's destructor drains the main queue and gives the clock back afterwards.
        voltshell->disconnect();
        voltshell.reset();
        API::setClient(nullptr);
    }

    // Serves `served` as each entry's image, with a manifest over `signedImage` signed by `signer`.
    void publish(const std::string &served, const std::string &signedImage, const SigningKey &signer,
                 bool withSignature = true, const std::string &version = kVersion,
                 const std::vector<Entry> &entries = {Entry{}})
    {
        // The hash is taken over signedImage, not over what is served. With publish(tampered,
        // kImage, key) the manifest is therefore genuine and its signature valid, but the
        // downloaded bytes do not match it.
        const std::string sha = sha256Hex(signedImage);
        nlohmann::json info{{"firmwareRevision", version}};
        for (const auto &e : entries) {
            // The crc and length are the same numbers that upload() passes to updateFirmware().
            // They are fixed values, not computed from the image.
            nlohmann::json file{{"fileName", e.fileName}, {"crc", 0x1234}, {"length", 0x0800}, {"sha256", sha}};
            if (withSignature)
                file["signature"] = signer.sign(signedManifestText({.version = version, .model = e.signedFor, .usbId = "1209:5643"}, sha));
            // Listed under member while the signature above names signedFor, so the two can
            // disagree on purpose. Without a signature the entry is still listed with its hash.
            info[e.member] = file;
            server->route("/firmware/release/" + e.fileName, 200, served, "text/plain");
        }
        server->route("/firmware/release/FirmwareInfo.json", 200, info.dump(), "application/json");
    }

    // Connects, plugs the case in and waits for the open session and the firmware check
    // (which finds a newer release unless told otherwise).
    void connectCase(bool newerRelease = true)
    {
        // The port appears after connect(), so the facade has to pick the case up from the
        // notification of its arrival.
        voltshell->connect();
        rig.plugIn();
        // All three are awaited because they come at different moments: the session opens, the
        // check reports its outcome, and the file information is stored. A failed ASSERT leaves
        // just this helper, not the calling test.
        ASSERT_TRUE(CaseRig::pumpUntil([&] {
            return voltshell->connectionState() == ConnectionState::SessionOpen
                   && presenter->saw(newerRelease ? FirmwareUpdateState::UpdateAvailable : FirmwareUpdateState::None)
                   && voltshell->availableFirmwareFilesInfo();
        }));
    }

    // An empty done means the upload has not completed, which is different from false, a completed
    // failure.
    struct Upload {
        std::vector<float> download, progress;
        std::optional<bool> done;
    };
    // Blocks, pumping the main queue, until the completion has come. The callbacks keep a
    // reference to u, so the caller's object must stay alive for as long as any of them can still
    // be called.
    void upload(Upload &u, const std::string &url)
    {
        voltshell->updateFirmware(
            url, 0x1234, 0x0800, [&u](float p) { u.download.push_back(p); }, [&u](float p) { u.progress.push_back(p); },
            [&u](bool ok) {
                // Checked on every call: a second completion would otherwise overwrite the first
                // result unnoticed.
                EXPECT_FALSE(u.done) << "completed twice";
                u.done = ok;
            });
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return u.done.has_value(); }));
    }
    // The path is joined without a slash, so baseURL() has to end in one.
    std::string imageURL() const { return server->baseURL() + "firmware/release/case7.ihx"; }

    static inline TemporaryCA *temporary = nullptr;
    // Declared first and so destroyed last: the members after it may use its clock, defaults and
    // accessory manager to the end.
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
    // Compares the whole history, so a repeated or additional state fails as well as a missing
    // one.
    EXPECT_EQ(presenter->connection, (std::vector{ConnectionState::Connected, ConnectionState::SessionOpen}));
    EXPECT_TRUE(voltshell->isDeviceConnected());
    EXPECT_EQ(voltshell->name(), "Battery Case");
    EXPECT_EQ(voltshell->firmwareRevision(), "1.1.4");
    EXPECT_EQ(voltshell->availableFirmwareRevision(), kVersion);
    EXPECT_TRUE(voltshell->isPolling());  // 1.1.4 does not report by itself

    // Polling every 5 s: the voltages, then the case state.
    rig.advance(std::chrono::milliseconds(4999));
    // Time moves just when the test advances the clock, so the boundary is exact: no voltage
    // request at 4999 ms, and the poll at 5000 ms.
    EXPECT_EQ(rig.commandsReceived(0x02), 0u);
    rig.advance(std::chrono::milliseconds(1));
    // The case answers from its own thread, so the answers need pumping. The state comes second,
    // so once it is there the voltages have been recorded too.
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
    // Three payloads make steps of one third, each reported before its payload is confirmed: 0/3,
    // 1/3, 2/3. There is no closing 1.0; the completion callback tells the end.
    EXPECT_EQ(u.progress, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3}));
    EXPECT_EQ(presenter->progress, u.progress);
    EXPECT_EQ(rig.simCase->firmwareRecords(), kPayloads);
    // (Availability checks may answer in between: the case entering its bootloader starts one.)
    const auto &states = presenter->firmware;
    // Gives the position of the first report of a state, or the size of the list if it never came.
    // The chain of comparisons below ends with a check against that size, which proves that all
    // four states were reported.
    const auto at = [&](FirmwareUpdateState s) { return std::ranges::find(states, s) - states.begin(); };
    EXPECT_LT(at(FirmwareUpdateState::FirmwareFileLoaded), at(FirmwareUpdateState::UpdateStarted));
    EXPECT_LT(at(FirmwareUpdateState::UpdateStarted), at(FirmwareUpdateState::Updating));
    EXPECT_LT(at(FirmwareUpdateState::Updating), at(FirmwareUpdateState::UpdateFinished));
    EXPECT_LT(at(FirmwareUpdateState::UpdateFinished), std::ssize(states));
    // The finished upload resets the case, which starts the new firmware.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.simCase->resetCount() == 1; }));
    EXPECT_FALSE(rig.simCase->firmwareStarted());
}

// One row of the table: arrange publishes the faulty release, file is the image then asked for,
// and newerRelease tells connectCase() which outcome of the check to wait for.
struct Refusal {
    const char *name;
    std::function<void(VoltshellFixture &)> arrange;
    FirmwareRefusal::Kind kind;
    std::string file = "case7.ihx";
    bool newerRelease = true;
};

TEST_F(VoltshellFixture, AnImageThatFailsItsChecksNeverReachesTheCase)
{
    using Kind = FirmwareRefusal::Kind;
    const std::string badChecksum = ":0400100001020304E2\n:02001400AABB86\n:00000001FF\n";
    // One data byte changed from BB to BC and the checksum adjusted with it: the sum is 0x17C, so
    // the last byte is 0x84. The record is well formed, and just the signed hash gives the change
    // away.
    const std::string tampered = ":0400100001020304E2\n:02001400AABC84\n:00000001FF\n";
    const std::string noEnd = ":0400100001020304E2\n:02001400AABB85\n";
    const std::string afterEnd = ":0400100001020304E2\n:00000001FF\n:02001400AABB85\n";
    const Entry plus{"fwIP7Plus", "fwIP7Plus", "case7plus.ihx"};
    // Apart from the first three rows, each release carries a valid signature over what it claims,
    // so the refusal has to come from a check other than the plain validity of the signature. The
    // last two rows offer nothing newer than 1.1.4, so connectCase() must wait for None.
    const Refusal refusals[] = {
        {"tampered image", [&](VoltshellFixture &f) { f.publish(tampered, kImage, f.key); }, Kind::signature},
        {"signed by another key", [&](VoltshellFixture &f) { f.publish(kImage, kImage, SigningKey()); }, Kind::signature},
        {"unsigned manifest", [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, false); }, Kind::noManifest},
        {"bad record checksum, signed", [&](VoltshellFixture &f) { f.publish(badChecksum, badChecksum, f.key); },
         Kind::invalidImage},
        {"no end-of-file record, signed", [&](VoltshellFixture &f) { f.publish(noEnd, noEnd, f.key); },
         Kind::invalidImage},
        {"a record after the end-of-file record, signed",
         [&](VoltshellFixture &f) { f.publish(afterEnd, afterEnd, f.key); }, Kind::invalidImage},
        // The larger case's genuinely signed image, chosen for this case.
        {"the other model's file",
         [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, true, kVersion, {Entry{}, plus}); },
         Kind::wrongModel, "case7plus.ihx"},
        // ... or listed under this case's name.
        {"the other model's signature under this model's name",
         [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, true, kVersion, {{"fwIP7", "fwIP7Plus"}}); },
         Kind::signature},
        // An old, genuinely signed manifest played again (the case runs 1.1.4).
        {"older release", [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, true, "1.1.0"); },
         Kind::notNewer, "case7.ihx", false},
        {"the installed release", [&](VoltshellFixture &f) { f.publish(kImage, kImage, f.key, true, "1.1.4"); },
         Kind::notNewer, "case7.ihx", false},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        refusal.arrange(*this);
        // Made after the release is published, so that the new facade's check reads this row's
        // manifest and not the one before.
        makeVoltshell();
        connectCase(refusal.newerRelease);
        // The simulated case lives through all rows and keeps its received packets, so the counts
        // are compared with those taken just before the upload.
        const std::size_t starts = rig.commandsReceived(0x08), writes = rig.commandsReceived(0x09);
        Upload u;
        upload(u, server->baseURL() + "firmware/release/" + refusal.file);
        EXPECT_EQ(u.done, false);
        EXPECT_TRUE(presenter->saw(FirmwareUpdateState::UpdateFailed));
        EXPECT_FALSE(presenter->saw(FirmwareUpdateState::FirmwareFileLoaded));
        EXPECT_EQ(rig.commandsReceived(0x08), starts);
        EXPECT_EQ(rig.commandsReceived(0x09), writes);
        // Covers the availability check as well as the upload: the check at connection must not
        // have refused anything by itself.
        EXPECT_EQ(presenter->refusals.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list has to be kept away from the index
        // below.
        if (!presenter->refusals.empty()) {
            EXPECT_EQ(presenter->refusals[0].kind, refusal.kind) << presenter->refusals[0].text();
            EXPECT_EQ(voltshell->lastFirmwareRefusal()->kind, refusal.kind);
        }
    }
    // Plain HTTP is refused before anything is fetched.
    auto plain = TestServer::http();
    plain->route("/case7.ihx", 200, kImage);
    Upload u;
    upload(u, plain->baseURL() + "case7.ihx");
    EXPECT_EQ(u.done, false);
    // The address is turned down before any request: the route exists and would have answered with
    // a valid image.
    EXPECT_EQ(plain->hits("/case7.ihx"), 0);
    // An absolute count over the whole test: in none of the rows above was the case told to start
    // an update.
    EXPECT_EQ(rig.commandsReceived(0x08), 0u);
}

struct LogLines : LogDelegate {
    std::vector<std::string> lines;
    void didReceiveLog(const std::string &line) override { lines.push_back(line); }
    // Position of the first line containing the text, or -1. Positions can be compared to check
    // the order of two lines, but a missing line sorts before all others, so its presence needs a
    // check of its own.
    std::ptrdiff_t find(std::string_view text) const
    {
        const auto at = std::ranges::find_if(lines, [&](const std::string &l) { return l.find(text) != l.npos; });
        return at == lines.end() ? -1 : at - lines.begin();
    }
};

// At creation the facade says whether the app declares its protocol; it is made either way.
TEST_F(VoltshellFixture, CreationSaysWhetherTheAppDeclaresTheProtocol)
{
    struct Case {
        const char *name;
        // No value stands for an app without any list of protocols, as opposed to a list that
        // lacks this one.
        std::optional<std::vector<std::string>> declared;
        const char *line, *notLine;
    };
    // The first row has the protocol in second place, so the whole list must be searched. The
    // second has a longer name that begins with the protocol's, so a match on the beginning is not
    // enough.
    const Case cases[] = {
        {"declared", std::vector<std::string>{"com.other", "com.vantor.voltshell"},
         "Got protocol string from plist: com.vantor.voltshell", "Protocol String not found!"},
        {"another list", std::vector<std::string>{"com.vantor.voltshell2"}, "Protocol String not found!", "Got protocol string"},
        {"no list", std::nullopt, "Protocol String not found!", "Got protocol string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rig.advance(std::chrono::milliseconds(0));  // the lines of the facades made before
        auto log = std::make_shared<LogLines>();
        LogManager::shared().setDelegate(log);
        VoltshellConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        config.httpClient = client;
        config.declaredProtocols = c.declared;
        // A second facade beside the fixture's own, never connected: creating it is enough to
        // produce the line.
        auto made = Voltshell::make(config);
        EXPECT_TRUE(made);
        EXPECT_TRUE(CaseRig::pumpUntil([&] { return log->find(c.line) >= 0; }));
        EXPECT_EQ(log->find(c.notLine), -1);
        // The log manager is shared by the whole process, so the delegate is taken out before this
        // row's log goes away.
        LogManager::shared().setDelegate(nullptr);
    }
}

// What the image's reading tells: the end-of-file record in the log, an unsupported
// record's type on standard output only.
TEST_F(VoltshellFixture, ReadingTheImageLogsItsEndAndPrintsAnUnsupportedRecordType)
{
    // The first record has type 04 and a correct checksum (02+04+08 = 0x0E, and 0x100 - 0x0E =
    // 0xF2), so its type is the one thing wrong with it.
    const std::string extended = ":020000040800F2\n:0400100001020304E2\n:00000001FF\n";
    struct Case {
        const char *name;
        std::string image;
        bool loads;
        std::string printed;  // on standard output, not as a log line
    };
    const Case cases[] = {
        {"a valid image", kImage, true, {}},
        {"an address-extension record", extended, false, "Unrecognized record type 4 in line: :020000040800F2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Signed as it is served, so the image passes the signature check and gets as far as the
        // reading of its records.
        publish(c.image, c.image, key);
        makeVoltshell();
        connectCase();
        // Attached once the case is connected, so that the lines of the connection stay out.
        // Printing, which the rig turns off, is needed for the part that goes to standard output.
        auto log = std::make_shared<LogLines>();
        LogManager::shared().setDelegate(log);
        Log::sharedInstance().setPrinting(true);
        ::testing::internal::CaptureStdout();
        Upload u;
        upload(u, imageURL());
        // The completion is not enough to go on: the line that closes the load must have reached
        // the log before the capture ends and the delegate is removed.
        ASSERT_TRUE(CaseRig::pumpUntil([&] {
            return log->find(c.loads ? "loading complete!" : "Invalid ihx file") >= 0;
        }));
        const std::string out = ::testing::internal::GetCapturedStdout();
        Log::sharedInstance().setPrinting(false);
        LogManager::shared().setDelegate(nullptr);
        EXPECT_EQ(u.done, c.loads);
        if (c.loads) {
            EXPECT_GE(log->find("Reached end of file"), 0);
            EXPECT_LT(log->find("Reached end of file"), log->find("loading complete!"));
            EXPECT_EQ(out.find("Unrecognized"), std::string::npos) << out;
        } else {
            // The line break is part of the match, so nothing may follow the record on the printed
            // line.
            EXPECT_NE(out.find(c.printed + "\n"), std::string::npos) << out;
            EXPECT_LT(log->find("[ERROR]: Unrecognized"), 0);  // not a log line of its own
            EXPECT_LT(log->find("Reached end of file"), 0);  // the load stopped at the first line
        }
    }
}

// A file name in the firmware information that is not a plain name (one that climbs
// out of the firmware folder, names another folder or another server) never becomes
// an address: its entry is left out, and an upload asked for on its word is refused
// before anything is fetched or sent to the case.
TEST_F(VoltshellFixture, FirmwareFileNamesThatAreNotPlainAreLeftOut)
{
    const std::string names[] = {"../case7.ihx", "..", "sub/case7.ihx", "/etc/case7.ihx", "..%2fcase7.ihx",
                                 ".case7.ihx", "case7.ihx?x=1", "@other.example/case7.ihx"};
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        // Everything but the name is in order, with a valid signature and a newer version, so the
        // name alone can be the reason for leaving the entry out.
        publish(kImage, kImage, key, true, kVersion, {Entry{"fwIP7", "fwIP7", name}});
        makeVoltshell();
        // Still waits for UpdateAvailable: the release is newer even though its one file is
        // dropped. The file information is then present but empty.
        connectCase();
        const auto files = voltshell->availableFirmwareFilesInfo();
        ASSERT_TRUE(files);
        EXPECT_TRUE(files->empty()) << "the entry is left out";
        const std::size_t starts = rig.commandsReceived(0x08);
        Upload u;
        upload(u, server->baseURL() + "firmware/release/" + name);
        EXPECT_EQ(u.done, false);
        ASSERT_FALSE(presenter->refusals.empty());
        // Takes the latest refusal. With the entry left out there is no manifest for the image,
        // hence noManifest and not a complaint about the address.
        EXPECT_EQ(presenter->refusals.back().kind, FirmwareRefusal::Kind::noManifest);
        EXPECT_EQ(server->hits("/firmware/release/" + name), 0);
        EXPECT_EQ(rig.commandsReceived(0x08), starts);
    }
    // A plain name is taken.
    publish(kImage, kImage, key);
    // The counterpart to the loop: with the same release under a plain name, the entry is listed.
    makeVoltshell();
    connectCase();
    ASSERT_EQ(voltshell->availableFirmwareFilesInfo()->size(), 1u);
}

// A firmware information file far larger than a manifest is cut off at its limit and
// refused; nothing of it is stored, so no image can be uploaded on its word.
TEST_F(VoltshellFixture, AnOversizedFirmwareInformationIsRefused)
{
    // The padding alone is 1 << 20 = 1048576 characters. The entry added next is complete and
    // correctly signed, so size is the one ground for refusing the file.
    nlohmann::json info{{"firmwareRevision", kVersion}, {"padding", std::string(1 << 20, 'x')}};
    info["fwIP7"] = {{"fileName", "case7.ihx"}, {"sha256", sha256Hex(kImage)},
                     {"signature", key.sign(signedManifestText({.version = kVersion, .model = "fwIP7", .usbId = "1209:5643"}, sha256Hex(kImage)))}};
    server->route("/firmware/release/FirmwareInfo.json", 200, info.dump(), "application/json");
    makeVoltshell();
    // connectCase() cannot be used here, as it waits for file information that is never stored.
    // The test waits for the open session and the first refusal instead.
    voltshell->connect();
    rig.plugIn();
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil(
        [&] { return voltshell->connectionState() == ConnectionState::SessionOpen && !presenter->refusals.empty(); },
        std::chrono::seconds(30)));
    EXPECT_EQ(presenter->refusals[0].kind, FirmwareRefusal::Kind::manifestTooLarge) << presenter->refusals[0].text();
    EXPECT_FALSE(voltshell->availableFirmwareRevision());
    EXPECT_FALSE(presenter->saw(FirmwareUpdateState::UpdateAvailable));

    // The upload's refusal is the first after it began: a later check of the same
    // information (the case's state reported again) may still refuse it after that.
    const auto before = presenter->refusals.size();
    Upload u;
    upload(u, imageURL());
    EXPECT_EQ(u.done, false);
    ASSERT_GT(presenter->refusals.size(), before);
    EXPECT_EQ(presenter->refusals[before].kind, FirmwareRefusal::Kind::noManifest);
    EXPECT_EQ(rig.commandsReceived(0x08), 0u);
}

TEST_F(VoltshellFixture, ARecordTheCaseRefusesEndsTheUpload)
{
    connectCase();
    // Makes the case refuse the next record it is sent, which is the first of the three.
    rig.simCase->failNext(0x09);
    Upload u;
    upload(u, imageURL());
    EXPECT_EQ(u.done, false);
    EXPECT_TRUE(presenter->saw(FirmwareUpdateState::UpdateFailed));
    EXPECT_EQ(rig.commandsReceived(0x09), 1u);  // nothing after the refused record
    EXPECT_EQ(rig.simCase->resetCount(), 0);

    // A record that is never answered fails on its time-out.
    rig.simCase->ignoreNext(0x09);
    // upload() would wait here for ever on the manual clock: an unanswered record ends just by its
    // time-out, and that needs the clock advanced while the upload is under way.
    Upload late;
    voltshell->updateFirmware(
        imageURL(), 0x1234, 0x0800, [](float) {}, [](float) {}, [&late](bool ok) { late.done = ok; });
    // One record from the refused upload and one from this. The clock may move once the second has
    // arrived, because its time-out is then running.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x09) == 2; }));
    rig.advance(std::chrono::seconds(3));
    EXPECT_EQ(late.done, false);
}

// Commands given from several threads at once are carried to the main thread and
// sent one at a time: each reaches the case whole and once, and completes once.
TEST_F(VoltshellFixture, CommandsFromManyThreadsGoOutOneAtATime)
{
    connectCase();
    struct Command {
        Bytes packet;
        std::function<void(Voltshell &, std::function<void(bool)>)> give;
    };
    // Each packet is the exact bytes expected on the wire, so a command mixed with another's bytes
    // would not be found below.
    const std::vector<Command> commands{
        {{0xA2, 0x01, 0x01}, [](Voltshell &v, auto done) { v.setShutterMode(true, done); }},
        {{0xA2, 0x03, 0x02}, [](Voltshell &v, auto done) { v.forceChargeMode(ChargeMode::ForcePhone, done); }},
        {{0xA2, 0x04, 0x01, 0x02}, [](Voltshell &v, auto done) { v.forceLED(LEDForceColor::Red, done); }},
        {{0xA2, 0x05, 0x01}, [](Voltshell &v, auto done) { v.forceUnplugMode(true, done); }},
        {{0xA2, 0x0A}, [](Voltshell &v, auto done) { v.setShippingMode(done); }},
    };
    // One slot per command, written by callbacks on the main thread and read there too, so no lock
    // is needed.
    std::vector<int> completions(commands.size(), 0);
    std::vector<bool> results(commands.size(), false);
    {
        // The threads are joined at the end of this block, before the main queue is pumped. The
        // commands must therefore return without waiting for the main thread, or the join would
        // never end.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < commands.size(); ++i)
            threads.emplace_back([&, i] {
                commands[i].give(*voltshell, [&, i](bool ok) {
                    ++completions[i];  // on the main thread
                    results[i] = ok;
                });
            });
    }
    // Waits for the first completion of every command; the exact count is checked after the
    // time-outs have passed.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return std::ranges::all_of(completions, [](int n) { return n > 0; }); }));
    rig.advance(std::chrono::seconds(4));  // past every time-out: nothing completes twice
    EXPECT_EQ(completions, std::vector<int>(commands.size(), 1));
    EXPECT_EQ(results, std::vector<bool>(commands.size(), true));
    const auto packets = rig.simCase->receivedPackets();
    for (const auto &c : commands)
        EXPECT_EQ(std::ranges::count(packets, c.packet), 1) << ::testing::PrintToString(c.packet);
}

TEST_F(VoltshellFixture, PhoneChargingFollowsTheReportedCaseState)
{
    connectCase();
    EXPECT_TRUE(voltshell->isPhoneChargingEnabled());  // unknown reads as charging
    // The reading that stops charging comes first: since unknown already reads as charging,
    // starting with 3 would prove nothing. The return to 3 then shows that the value follows the
    // case both ways.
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
    // The state and voltages are set before either update is sent, so both reports describe the
    // same situation.
    rig.simCase->setCaseState({1, 1, 0x00, 0, 0});  // phone only
    rig.simCase->setVoltages({550, 1000, 0, 0, 550});
    rig.simCase->sendLipoUpdate();
    rig.simCase->sendBatteryUpdate();
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x06) == 1; }));
    EXPECT_EQ(presenter->levels.back(), BatteryLevel::EMPTY);
    const auto packets = rig.simCase->receivedPackets();
    // The count above shows that a command 0x06 was sent; this shows that its argument was 0x00.
    EXPECT_NE(std::ranges::find(packets, Bytes{0xA2, 0x06, 0x00}), packets.end());
    // Waited for on its own, since the case has to handle the command before the facade can know
    // the result.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !voltshell->isPhoneChargingEnabled(); }));
}

TEST_F(VoltshellFixture, AReconnectWithinHalfASecondReportsNoDisconnection)
{
    connectCase();
    // Drops the states of the first connection, so that the list holds what the reconnection
    // reports and nothing else.
    presenter->connection.clear();
    rig.unplug();
    rig.advance(std::chrono::milliseconds(400));
    rig.plugIn();
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return presenter->connection.size() >= 2; }));
    // Runs well past the half second since the unplugging, so a disconnection that was merely
    // delayed and not cancelled would show up in the list.
    rig.advance(std::chrono::seconds(1));
    EXPECT_EQ(presenter->connection, (std::vector{ConnectionState::Connected, ConnectionState::SessionOpen}));

    rig.unplug();
    // Exactly the half second, where the 400 ms above were still too short: the report is due at
    // this point, not after it.
    rig.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(presenter->connection.back(), ConnectionState::Disconnected);
    EXPECT_FALSE(voltshell->firmwareRevision());  // no case, no value
}

}  // namespace
}  // namespace voltshell
