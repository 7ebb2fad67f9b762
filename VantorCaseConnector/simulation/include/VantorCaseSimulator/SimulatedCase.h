#pragma once
// A simulated phone case for the simulated Bluetooth world: it advertises the case
// service, offers battery, lens (shutter, lens type, HID mode), device information
// and the legacy DFU service, and speaks the case's byte protocol.
//
// Thread rules: as the simulated world's devices (any thread).

#include <Platform/Bluetooth/Simulated.h>

#include <cstdint>
#include <memory>
#include <string>

namespace caseconnector::simulation {

class SimulatedCase : public platform::bluetooth::simulated::LegacyDfuDevice {
public:
    struct Options {
        std::string name = "Vantor Case";
        int batteryLevel = 80;
        std::string hardwareRevision = "HW2.0";
        std::string manufacturerName = "Vantor";
        std::string firmwareRevision = "FW1.2";
        std::string softwareRevision = "SW1.2 buil on 2024-05-01";
        bool hidCharacteristic = true;
        bool advertisesHID = false;
        bool lensAttached = true;
        // The firmware revision the case reports after an update is activated.
        std::string revisionAfterUpdate = "FW1.3";
    };
    static std::shared_ptr<SimulatedCase> make(Options options);
    static std::shared_ptr<SimulatedCase> make() { return make(Options{}); }

    // Notifies a new battery level (and keeps it for reads).
    void setBatteryLevel(int percent);
    // Notifies a raw value of the half or full shutter characteristic.
    void sendHalfShutter(std::uint8_t raw);
    void sendFullShutter(std::uint8_t raw);
    // Whether a central listens to both shutter characteristics: a press sent before
    // that reaches no one, as a press on a case the app has not finished setting up.
    bool shutterSubscribed() const;
    void setLensAttached(bool attached);
    // The HID mode the case is in (the last byte written to HID Enabled).
    bool hidEnabled() const;
    std::string firmwareRevision() const;
    // Changes the firmware revision string the case reports (read on the next connection).
    void setFirmwareRevision(std::string revision);
    void setRevisionAfterUpdate(std::string revision);

protected:
    SimulatedCase(Options options);
    void installApplicationServices() override;
    void imageActivated(const platform::bluetooth::Bytes &image) override;

private:
    mutable std::mutex mutex_;
    Options options_;
};

}  // namespace caseconnector::simulation
