/*
 * Builds a simulated Bluetooth peripheral that advertises a zoom service and reports rocker
 * movement as 16-byte notifications. A factory sets up the services, the initial value and the
 * advertisement; after that, presses, holds and wheel turns all reduce to one rocker setter, which
 * encodes a state and notifies it. The sequence counter is the state that encoding changes, and a
 * mutex guards it.
 */
#include <Platform/Bluetooth/SimulatedGimbal.h>

namespace platform::bluetooth::simulated {

Gimbal::Gimbal(std::string name, Model model, UUID identifier) : Device(std::move(name), identifier), model_(model) {}

UUID Gimbal::deviceInformationService()
{
    return UUID::from16(0x180A);
}
UUID Gimbal::manufacturerName()
{
    return UUID::from16(0x2A29);
}
UUID Gimbal::zoomService()
{
    return UUID::from16(0xFFF0);
}
UUID Gimbal::zoomState()
{
    return UUID::from16(0xFFF4);
}
UUID Gimbal::command()
{
    return UUID::from16(0xFFF5);
}

std::shared_ptr<Gimbal> Gimbal::make(std::string name, Model model, UUID identifier)
{
    // The name is copied, not moved, because the advertisement below still needs it.
    auto g = std::shared_ptr<Gimbal>(new Gimbal(name, model, identifier));
    g->addService(deviceInformationService());
    g->addCharacteristic(deviceInformationService(), manufacturerName(), CharacteristicProperty::read, Bytes{'D', 'J', 'I'});
    g->addService(zoomService());
    // Encoding this initial value already uses up one sequence number, so the first rocker
    // notification carries the next one.
    g->addCharacteristic(zoomService(), zoomState(), CharacteristicProperty::read | CharacteristicProperty::notify,
                         g->zoomNotification(Rocker::released));
    g->addCharacteristic(zoomService(), command(), CharacteristicProperty::write | CharacteristicProperty::writeWithoutResponse);
    g->setAdvertisement({{std::string(advertisement_key::localName), name},
                         {std::string(advertisement_key::serviceUUIDs), std::vector<UUID>{zoomService()}}});
    // Comes last, so the services and advertisement data are in place before advertising starts.
    g->setAdvertising(true);
    return g;
}

Bytes Gimbal::zoomNotification(Rocker rocker)
{
    std::uint8_t sequence;
    {
        // The lock covers just the fetch and increment, so concurrent callers get separate steps
        // of the counter and it is released before anything is notified.
        std::lock_guard lock(mutex_);
        sequence = sequence_++;
    }
    const std::uint8_t modelByte = model_ == Model::osmoMobile2 ? 0x09 : 0xE5;
    const bool held = rocker != Rocker::released;
    const std::uint8_t side = rocker == Rocker::up ? 0x01 : rocker == Rocker::down ? 0x02 : 0x00;
    // Up gives held 1 and side 1, down gives 1 and 2, released gives 0 and 0. The last byte varies
    // with the sequence: 3 yields 0xC5 ^ 0x03 = 0xC6.
    return Bytes{0x55, 0x11, 0x04, 0x92, modelByte, 0x02,  // prefix
                 sequence, 0x40, 0x00, 0x2C, 0x01,          // not read
                 std::uint8_t(held ? 0x01 : 0x00),          // held
                 0x80,                                      // not read
                 side,                                      // side
                 0x3A, std::uint8_t(0xC5 ^ sequence)};      // not read
}

void Gimbal::setRocker(Rocker rocker)
{
    notify(zoomState(), zoomNotification(rocker));
}

void Gimbal::press(Rocker side)
{
    setRocker(side);
    setRocker(Rocker::released);
}

// Repeats the same side with a new sequence number each time, then releases once: 3 repeats send
// four notifications, and zero or fewer send just the release.
void Gimbal::hold(Rocker side, int repeats)
{
    for (int i = 0; i < repeats; ++i)
        setRocker(side);
    setRocker(Rocker::released);
}

// The sign picks the side and the magnitude the number of presses: -2 sends down, released, down,
// released. Zero sends nothing.
void Gimbal::turnZoomWheel(int detents)
{
    for (int i = 0; i < (detents < 0 ? -detents : detents); ++i)
        press(detents > 0 ? Rocker::up : Rocker::down);
}

// Bypasses the encoder, so the bytes go out as given, whatever their length, and the sequence does
// not advance.
void Gimbal::sendRaw(Bytes value)
{
    notify(zoomState(), std::move(value));
}

}  // namespace platform::bluetooth::simulated
