/*
 * Plays the phone case's side of the Bluetooth link in software, on top of a base device that
 * holds the services and sends notifications. The options are the lasting state, guarded by the
 * mutex, and the application services are built from a copy of them. Setters for battery, lens and
 * firmware revision store the new value first and then pass it to the live characteristic, so a
 * later rebuild of the services agrees with it.
 */
#include <VantorCaseSimulator/SimulatedCase.h>

#include <VantorCaseConnector/Profile.h>

namespace caseconnector::simulation {

namespace bt = platform::bluetooth;
using bt::CharacteristicProperty;

// The base is initialised before the member, so the name is read before the options are moved
// from.
SimulatedCase::SimulatedCase(Options options) : LegacyDfuDevice(options.name, bt::UUID::random()), options_(std::move(options)) {}

std::shared_ptr<SimulatedCase> SimulatedCase::make(Options options)
{
    auto c = std::shared_ptr<SimulatedCase>(new SimulatedCase(std::move(options)));
    std::vector<bt::UUID> advertised{scanServiceUUID()};
    if (c->options_.advertisesHID)
        advertised.push_back(hidServiceUUID());
    // The advertisement is set and the application booted before advertising starts, so a scanner
    // does not find a half-prepared case.
    c->setAdvertisement({{std::string(bt::advertisement_key::localName), c->options_.name},
                         {std::string(bt::advertisement_key::serviceUUIDs), advertised}});
    c->boot(Mode::application);
    c->setAdvertising(true);
    return c;
}

namespace {
// Copies the characters alone, with no terminator or length: "1.3" becomes the three bytes 0x31
// 0x2E 0x33.
bt::Bytes text(const std::string &s)
{
    return bt::Bytes(s.begin(), s.end());
}
}  // namespace

void SimulatedCase::installApplicationServices()
{
    Options o;
    {
        // Copying under the lock gives one consistent set of values and lets the calls below run
        // with the mutex released.
        std::lock_guard lock(mutex_);
        o = options_;
    }
    const auto battery = uuid(ServiceType::BatteryService), lens = uuid(ServiceType::LensService),
               info = uuid(ServiceType::DeviceInformation);
    addService(battery);
    addCharacteristic(battery, uuid(CharacteristicType::BatteryLevel), CharacteristicProperty::read | CharacteristicProperty::notify,
                      {std::uint8_t(o.batteryLevel)});
    addService(lens);
    // Both shutter characteristics offer notify without read, so a central has to subscribe to
    // learn of presses.
    addCharacteristic(lens, uuid(CharacteristicType::ShutterButtonHalf), CharacteristicProperty::notify, {0});
    addCharacteristic(lens, uuid(CharacteristicType::ShutterButtonFull), CharacteristicProperty::notify, {0});
    // The coding is inverted: 0 means a lens is attached and 1 means none. setLensAttached must
    // use the same coding.
    addCharacteristic(lens, uuid(CharacteristicType::LensType), CharacteristicProperty::read | CharacteristicProperty::notify,
                      {std::uint8_t(o.lensAttached ? 0 : 1)});
    if (o.hidCharacteristic)
        addCharacteristic(lens, uuid(CharacteristicType::HIDEnabled), CharacteristicProperty::read | CharacteristicProperty::write, {1});
    addService(info);
    addCharacteristic(info, uuid(CharacteristicType::HardwareRevision), CharacteristicProperty::read, text(o.hardwareRevision));
    addCharacteristic(info, uuid(CharacteristicType::ManufacturerName), CharacteristicProperty::read, text(o.manufacturerName));
    addCharacteristic(info, uuid(CharacteristicType::FirmwareRevision), CharacteristicProperty::read, text(o.firmwareRevision));
    addCharacteristic(info, uuid(CharacteristicType::SoftwareRevision), CharacteristicProperty::read, text(o.softwareRevision));
}

// The image bytes are ignored. Just the stored revision changes here, and the characteristic shows
// it once the services are installed again.
void SimulatedCase::imageActivated(const bt::Bytes &)
{
    std::lock_guard lock(mutex_);
    options_.firmwareRevision = options_.revisionAfterUpdate;
}

void SimulatedCase::setBatteryLevel(int percent)
{
    {
        std::lock_guard lock(mutex_);
        options_.batteryLevel = percent;
    }
    // The cast keeps the low eight bits, so 300 would go out as 44. Pass 0 to 100.
    notify(uuid(CharacteristicType::BatteryLevel), {std::uint8_t(percent)});
}

void SimulatedCase::sendHalfShutter(std::uint8_t raw)
{
    // The byte is sent as given, with no range check, and is not kept in the options.
    notify(uuid(CharacteristicType::ShutterButtonHalf), {raw});
}

void SimulatedCase::sendFullShutter(std::uint8_t raw)
{
    notify(uuid(CharacteristicType::ShutterButtonFull), {raw});
}

bool SimulatedCase::shutterSubscribed() const
{
    return isSubscribed(uuid(CharacteristicType::ShutterButtonHalf)) &&
           isSubscribed(uuid(CharacteristicType::ShutterButtonFull));
}

void SimulatedCase::setLensAttached(bool attached)
{
    {
        std::lock_guard lock(mutex_);
        options_.lensAttached = attached;
    }
    notify(uuid(CharacteristicType::LensType), {std::uint8_t(attached ? 0 : 1)});
}

bool SimulatedCase::hidEnabled() const
{
    auto v = value(uuid(CharacteristicType::HIDEnabled));
    // Reads the live characteristic, so a central's write counts. A missing or empty value gives
    // false, and any nonzero first byte, such as 2, gives true.
    return v && !v->empty() && (*v)[0] != 0;
}

std::string SimulatedCase::firmwareRevision() const
{
    std::lock_guard lock(mutex_);
    return options_.firmwareRevision;
}

void SimulatedCase::setFirmwareRevision(std::string revision)
{
    {
        std::lock_guard lock(mutex_);
        options_.firmwareRevision = revision;
    }
    // The revision characteristic is read-only, so its value is replaced without a notification
    // and a central sees it on its next read.
    setValue(uuid(CharacteristicType::FirmwareRevision), text(revision));
}

// Has no effect until imageActivated() runs, so set it before the update completes.
void SimulatedCase::setRevisionAfterUpdate(std::string revision)
{
    std::lock_guard lock(mutex_);
    options_.revisionAfterUpdate = std::move(revision);
}

}  // namespace caseconnector::simulation
