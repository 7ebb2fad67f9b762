// Wire values of the case: identifiers, decoders, the DFU records and the image slicing.

#include <VantorCaseConnector/Characteristic.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/FirmwareManager.h>
#include <VantorCaseConnector/FirmwareProtocol.h>
#include <VantorCaseConnector/Log.h>
#include <VantorCaseConnector/Profile.h>
#include <VantorCaseConnector/VantorFirmware.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace caseconnector;

namespace {

// The identifiers are fixed by the device, so they are compared with literals; a changed digit
// would make discovery miss the service or characteristic.
TEST(CaseProfile, IdentifiersAndLookups)
{
    EXPECT_EQ(uuid(ServiceType::BatteryService), BluetoothUUID::of("180F"));
    EXPECT_EQ(uuid(ServiceType::LensService).string(), "02271523-94DC-D697-A11C-7FAD2B46E74B");
    EXPECT_EQ(uuid(CharacteristicType::HIDEnabled).string(), "02271533-94DC-D697-A11C-7FAD2B46E74B");
    EXPECT_EQ(uuid(CharacteristicType::DFUVersion).string(), "00001534-1212-EFDE-1523-785FEABCD123");
    // Order counts here as well as content: DFU comes first and the battery service last. The HID
    // service has an identifier but is left out of the list.
    const auto services = discoverableServices();
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services[0], uuid(ServiceType::DFU));
    EXPECT_EQ(services[3], uuid(ServiceType::BatteryService));
    EXPECT_EQ(std::count(services.begin(), services.end(), uuid(ServiceType::HID)), 0);
    EXPECT_EQ(serviceTypeFromRawValue("Lens Service"), ServiceType::LensService);
    // The lookup by name is case-sensitive, and an unknown spelling gives an empty optional
    // instead of a default type.
    EXPECT_FALSE(serviceTypeFromRawValue("lens service"));
    EXPECT_EQ(characteristicTypeFromRawValue("DFU Version"), CharacteristicType::DFUVersion);
    // 5 lies just above the known states and -1 below them. The raw value is signed, so both ends
    // of the range need a refusal.
    EXPECT_FALSE(caseShutterStateFromRawValue(5));
    EXPECT_FALSE(caseShutterStateFromRawValue(-1));
    EXPECT_EQ(caseShutterStateFromRawValue(3), CaseShutterState::halfDown);
    int notify = 0, read = 0;
    // The loop casts consecutive integers to the enumeration, so it relies on HIDEnabled being the
    // last enumerator and on there being no gaps. A type added after HIDEnabled would not be
    // counted until this bound moves. The sums add each bool as 0 or 1.
    for (int t = 0; t <= int(CharacteristicType::HIDEnabled); ++t) {
        notify += shouldNotify(CharacteristicType(t));
        read += shouldRead(CharacteristicType(t));
    }
    EXPECT_EQ(notify, 4);
    EXPECT_EQ(read, 6);
}

// The decoders return an optional: a value of the wrong length gives nothing, so a caller can tell
// a malformed value from a real zero or false.
TEST(CaseDecoders, RefuseValuesOfTheWrongLength)
{
    using B = Bytes;
    EXPECT_EQ(decode::batteryLevel(B{80}), 80);
    EXPECT_FALSE(decode::batteryLevel(B{}));
    EXPECT_FALSE(decode::batteryLevel(B{80, 0})) << "a battery level is one byte";
    EXPECT_EQ(decode::shutterState(B{3}), CaseShutterState::halfDown);
    EXPECT_FALSE(decode::shutterState(B{5}));
    // A wider value is read low byte first: 1, 0, 0, 0 is 1 and so down. Read high byte first it
    // would be 0x01000000, which is no state.
    EXPECT_EQ(decode::shutterState(B{1, 0, 0, 0}), CaseShutterState::down);
    EXPECT_FALSE(decode::shutterState(B(9, 0))) << "longer than the field";
    // The wire value is inverted: 0 means attached and 1 means detached.
    EXPECT_EQ(decode::lensAttached(B{0}), true);
    EXPECT_EQ(decode::lensAttached(B{1}), false);
    // Two bytes, low byte first: 6, 0 gives 6, where the other order would give 1536. A third byte
    // is refused even when it is zero.
    EXPECT_EQ(decode::dfuVersion(B{6, 0}), 6);
    EXPECT_EQ(decode::dfuVersion(B{1, 0}), 1);
    EXPECT_FALSE(decode::dfuVersion(B{6, 0, 0}));
    // 2 counts as enabled, so the decoder must not test for equality with 1.
    EXPECT_EQ(decode::hidEnabled(B{2}), true);
    EXPECT_EQ(decode::hidEnabled(B{0}), false);
    EXPECT_FALSE(decode::hidEnabled(B{}));
    EXPECT_EQ(decode::asciiText(B{'F', 'W', '1'}), "FW1");
    // 0xC3 0xA9 is a valid UTF-8 letter but not ASCII. The whole text is refused; the leading F is
    // not returned alone.
    EXPECT_FALSE(decode::asciiText(B{'F', 0xC3, 0xA9}));
}

TEST(CaseDecoders, FirmwareVersionsAndBuildDates)
{
    struct Row {
        const char *revision;
        std::optional<float> number;
        std::optional<std::vector<int>> components;
    };
    // The version must follow "fw" in either case and end the text: a prefix such as "case " is
    // accepted, a suffix such as " rc" is not. The number cannot tell 2.10 from 2.1, which is why
    // the components are decoded separately as 2 and 10.
    const Row rows[] = {
        {"FW1.2", 1.2f, std::vector<int>{1, 2}},
        {"fw2.10", 2.1f, std::vector<int>{2, 10}},
        {"case fw1.3", 1.3f, std::vector<int>{1, 3}},
        {"1.2", std::nullopt, std::nullopt},
        {"FW", std::nullopt, std::nullopt},
        {"fw1.2 rc", std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(decode::firmwareVersion(row.revision), row.number) << row.revision;
        EXPECT_EQ(decode::firmwareVersionComponents(row.revision), row.components) << row.revision;
    }
    // Versions compare component by component.
    struct Order {
        std::vector<int> a, b;
        bool older;
    };
    // 1.29 is not older than 1.3, because 29 is greater than 3, although as decimals the order
    // would be reversed. Lists may differ in length: 1 is older than 1.3, but 1.3.0 is not older
    // than 1.3.
    const Order orders[] = {{{1, 2}, {1, 3}, true},  {{1, 29}, {1, 3}, false}, {{1, 3}, {1, 3}, false},
                            {{1, 10}, {1, 3}, false}, {{1}, {1, 3}, true},      {{1, 3, 0}, {1, 3}, false}};
    for (const auto &o : orders)
        EXPECT_EQ(decode::isOlderVersion(o.a, o.b), o.older);

    // With the "BUIL ON" marker, the part after it is returned in lower case. Without the marker,
    // the text comes back whole with its case kept.
    EXPECT_EQ(decode::firmwareBuildDate("SW1.2 BUIL ON Jan 5 2024"), "jan 5 2024");
    EXPECT_EQ(decode::firmwareBuildDate("Release 7 (Jan)"), "Release 7 (Jan)");
}

TEST(FirmwareProtocol, ResponsesDecodeByTable)
{
    struct Row {
        Bytes bytes;
        std::optional<FirmwareResponse> expected;
    };
    // The three leading bytes are the response code, the request code and the status. A code
    // outside the known values becomes unknown in its own field and leaves the others intact;
    // fewer than three bytes give no response at all. A packet receipt goes through the same
    // reading: in 0x11, 0x14, 0x00 the 0x14 is no request code, so the request is unknown, and the
    // status 0x00 reads as packetResponse.
    const Row rows[] = {
        {{0x10, 0x01, 0x01}, FirmwareResponse{ResponseCode::operation, RequestCode::startDfu, ResponseStatus::successful}},
        {{0x10, 0x03, 0x01}, FirmwareResponse{ResponseCode::operation, RequestCode::receiveFirmwareImage, ResponseStatus::successful}},
        {{0x10, 0x04, 0x05}, FirmwareResponse{ResponseCode::operation, RequestCode::validateFirmware, ResponseStatus::crcError}},
        {{0x11, 0x00, 0x02}, FirmwareResponse{ResponseCode::packetReceipt, RequestCode::unknown, ResponseStatus::invalid}},
        {{0x11, 0x14, 0x00, 0x00, 0x00}, FirmwareResponse{ResponseCode::packetReceipt, RequestCode::unknown, ResponseStatus::packetResponse}},
        {{0x10, 0x07, 0x01}, FirmwareResponse{ResponseCode::operation, RequestCode::unknown, ResponseStatus::successful}},
        {{0x10, 0x01, 0x09}, FirmwareResponse{ResponseCode::operation, RequestCode::startDfu, ResponseStatus::unknown}},
        {{0x20, 0x01, 0x01}, FirmwareResponse{ResponseCode::unknown, RequestCode::startDfu, ResponseStatus::successful}},
        {{0x10, 0x01}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(FirmwareResponse::fromBytes(row.bytes), row.expected);
    EXPECT_EQ(FirmwareResponse::fromBytes(Bytes{0x10, 0x01, 0x01})->description(),
              "FirmwareResponse with responseCode: Optional(operation) requestCode: Optional(startDfu) responseStatus: "
              "Optional(successful)");
}

TEST(FirmwareProtocol, RequestPayloadsAndTheSizeRecord)
{
    struct Row {
        FirmwareRequest request;
        Bytes bytes;
    };
    // The second byte depends on the request. For startDfu it is the update type, 4 for the
    // application and 2 for the bootloader; for initializeDfuParameters it is the flag, sent as 0
    // and later as 1. receiveFirmwareImage ignores the type: softDevice still yields 0x03, 0x04.
    // Requests with no control point form give an empty payload.
    const Row rows[] = {
        {{RequestCode::startDfu, FirmwareUpdateType::application}, {0x01, 0x04}},
        {{RequestCode::startDfu, FirmwareUpdateType::bootloader}, {0x01, 0x02}},
        {{RequestCode::initializeDfuParameters, FirmwareUpdateType::application, false}, {0x02, 0x00}},
        {{RequestCode::initializeDfuParameters, FirmwareUpdateType::application, true}, {0x02, 0x01}},
        {{RequestCode::packetReceipt}, {0x08, 0x04, 0x00}},
        {{RequestCode::receiveFirmwareImage, FirmwareUpdateType::softDevice}, {0x03, 0x04}},
        {{RequestCode::validateFirmware}, {0x04, 0x04}},
        {{RequestCode::activateAndReset}, {0x05, 0x04}},
        {{RequestCode::resetSystem}, {0x06, 0x04}},
        {{RequestCode::packetRequest}, {}},
        {{RequestCode::unknown}, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.request.payLoad(), row.bytes) << caseName(row.request.requestCode);
    // The record is three 32-bit words, low byte first, and the update type picks the word that
    // holds the size. 1000 is 0x3E8, so the application's last word is E8 03 00 00.
    EXPECT_EQ(FirmwareRequest::firmwareFileSizePayload(FirmwareUpdateType::application, 1000),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0}));
    // 74565 is 0x12345, which fills the first word as 45 23 01 00.
    EXPECT_EQ(FirmwareRequest::firmwareFileSizePayload(FirmwareUpdateType::softDevice, 74565),
              (Bytes{0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 2^32 is one more than a word can hold. It must be refused, since truncation would announce a
    // size of 0.
    EXPECT_FALSE(FirmwareRequest::firmwareFileSizePayload(FirmwareUpdateType::application, 0x100000000ull));
    EXPECT_TRUE(isInProgress(FirmwareUpdateStep::md5Check));
    EXPECT_TRUE(isInProgress(FirmwareUpdateStep::needsRepairing));
    EXPECT_FALSE(isInProgress(FirmwareUpdateStep::sendResetSystem));
    // Losing the link is a failure while packets are sent, but starting DFU and activating both
    // restart the case, so a disconnection there belongs to the update.
    EXPECT_TRUE(isDisconnectionUnexpected(FirmwareUpdateStep::sendFilePackets));
    EXPECT_FALSE(isDisconnectionUnexpected(FirmwareUpdateStep::sendStartDfu));
    EXPECT_FALSE(isDisconnectionUnexpected(FirmwareUpdateStep::sendActivateAndReset));
}

TEST(FirmwareModel, StepsAsAnUpdateScreenShowsThem)
{
    using F = FirmwareUpdateStep;
    using S = SimpleFirmwareUpdateStep;
    // Many protocol steps fold into few shown ones. sendResetSystem maps to error because the
    // reset is sent after a failure, while the restart of a successful update comes from
    // sendActivateAndReset.
    const std::pair<F, S> rows[] = {
        {F::notUpdating, S::notUpdating},       {F::waitingForUpdate, S::notUpdating}, {F::md5Check, S::preparing},
        {F::enableNotifyControlPoint, S::preparing}, {F::sendReceiveFirmwareImage, S::preparing},
        {F::sendFilePackets, S::uploading},     {F::sendValidateFirmware, S::finishingUp},
        {F::sendActivateAndReset, S::finishingUp}, {F::sendResetSystem, S::error}, {F::needsRepairing, S::needsRepairing},
        {F::finished, S::finished},             {F::failed, S::error},
    };
    for (auto [step, shown] : rows)
        EXPECT_EQ(simpleStep(step), shown) << caseName(step);
}

class FirmwareImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time from overwriting each
        // other's image.
        dir = std::filesystem::temp_directory_path() / ("vantor-image-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        setResourceDirectory(dir);
    }
    void TearDown() override
    {
        // The resource directory is a process-wide setting that outlives the fixture, so it is
        // reset before the directory is deleted.
        setResourceDirectory({});
        std::filesystem::remove_all(dir);
    }
    void image(std::size_t size)
    {
        // Opening truncates, so a new image replaces the previous one, and the stream closes on
        // return, before the image is loaded. The bytes count upwards, so a swapped or repeated
        // slice shows up when the packets are joined.
        std::ofstream out(dir / "application_case.bin", std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(char(i));
    }
    std::filesystem::path dir;
};

TEST_F(FirmwareImage, PacketsAreTwentyBytesExceptTheLast)
{
    struct Row {
        std::size_t size;
        std::vector<std::size_t> packets;
        std::vector<int> percents;
    };
    // The percentage comes from the bytes handed out before the current packet, except that the
    // last packet reports 100. For 45 bytes that is 0/45 = 0, then 20/45 = 44, then 100 instead of
    // 40/45 = 88. A single packet is also the last, so it reports 100 at once.
    const Row rows[] = {
        {45, {20, 20, 5}, {0, 44, 100}},
        {40, {20, 20}, {0, 100}},
        {1, {1}, {100}},
    };
    for (const auto &row : rows) {
        image(row.size);
        FirmwareFile file;
        std::optional<Bytes> loaded;
        // The callback has to run before loadBinFile returns: the result is checked on the next
        // line, and the lambda refers to a local of this iteration.
        file.loadBinFile(FirmwareUpdateType::application, [&](const std::optional<Bytes> &d) { loaded = d; });
        ASSERT_TRUE(loaded);
        std::vector<std::size_t> sizes;
        std::vector<int> percents;
        Bytes joined;
        while (auto p = file.nextBinDataPacket()) {
            sizes.push_back(p->size());
            // Read after nextBinDataPacket, which updates it for the packet just returned.
            percents.push_back(file.percentComplete);
            joined.insert(joined.end(), p->begin(), p->end());
        }
        EXPECT_EQ(sizes, row.packets) << row.size;
        EXPECT_EQ(percents, row.percents) << row.size;
        EXPECT_EQ(joined, *loaded);
    }
    // Refusals: other image kinds, a missing or empty image.
    std::optional<Bytes> loaded = Bytes{1};
    FirmwareFile file;
    // The result starts out filled, so an empty one afterwards proves that the callback ran and
    // reported a refusal.
    file.loadBinFile(FirmwareUpdateType::bootloader, [&](const std::optional<Bytes> &d) { loaded = d; });
    EXPECT_FALSE(loaded);
    image(0);
    loaded = Bytes{1};
    file.loadBinFile(FirmwareUpdateType::application, [&](const std::optional<Bytes> &d) { loaded = d; });
    EXPECT_FALSE(loaded);
    // A refused load leaves no packets to hand out.
    EXPECT_FALSE(file.nextBinDataPacket());
    std::filesystem::remove(dir / "application_case.bin");
    file.loadBinFile(FirmwareUpdateType::application, [&](const std::optional<Bytes> &d) { loaded = d; });
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(FirmwareFile::loadDatFile(FirmwareUpdateType::application));
}

TEST(ConnectorLog, LineFormat)
{
    int evaluated = 0;
    // The path is reduced to the file name up to its first dot, and the signature to the bare
    // function name, without return type, scope or parameters.
    const std::string line = Log::formatLine(LogType::warning, "hello", "/a/b/CentralManager.swift.cpp", "void ns::C::scan(int)", 42);
    // The time varies, so it is matched by shape alone; the rest of the line must match in full.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \|main\| CentralManager\.scan \(42\) \[WARN\]: hello)")))
        << line;
    // The message is passed as a callable that counts its calls, so 1 rules out both a skipped and
    // a repeated evaluation.
    LogVerbose([&] {
        ++evaluated;
        return std::string("once");
    });
    EXPECT_EQ(evaluated, 1);
}

}  // namespace
