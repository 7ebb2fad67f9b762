#pragma once
// A simulated handheld gimbal of the Osmo Mobile family for the simulated world: it
// advertises its name and the vendor service 0xFFF0, offers Device Information
// (0x180A: Manufacturer Name 0x2A29) and the vendor service (0xFFF4: the zoom
// rocker's state, read and notify; 0xFFF5: commands, write), and notifies its
// zoom rocker and zoom wheel the way the gimbal does:
//
//   bytes 0-5    55 11 04 92 09 02 (Osmo Mobile 2) or 55 11 04 92 E5 02 (Osmo Mobile 3)
//   bytes 6-10   a sequence number and state bytes the phone does not read
//   byte 11      01 while a side of the rocker is held, 00 released
//   byte 12      not read by the phone
//   byte 13      01 up, 02 down (00 when released)
//   bytes 14-15  not read by the phone
//
// Connecting, dropping the link, restarting and failing are the Device's own.
//
// Thread rules: as the world's devices (any thread).

#include <Platform/Bluetooth/Simulated.h>

namespace platform::bluetooth::simulated {

class Gimbal : public Device {
public:
    enum class Model { osmoMobile2, osmoMobile3 };
    enum class Rocker { released, up, down };

    static std::shared_ptr<Gimbal> make(std::string name = "OsmoMobile2", Model model = Model::osmoMobile2,
                                        UUID identifier = UUID::random());

    static UUID deviceInformationService();  // 0x180A
    static UUID manufacturerName();          // 0x2A29
    static UUID zoomService();               // 0xFFF0
    static UUID zoomState();                 // 0xFFF4
    static UUID command();                   // 0xFFF5

    Model model() const { return model_; }
    // The notification the gimbal sends for a rocker state.
    Bytes zoomNotification(Rocker rocker);

    // Holds a side down (or releases the rocker): one notification.
    void setRocker(Rocker rocker);
    // A short press: the side, then the release.
    void press(Rocker side);
    // A side held for `repeats` notifications (the gimbal repeats while held), then released.
    void hold(Rocker side, int repeats);
    // The zoom wheel turned by `detents` (positive towards up): a press per detent.
    void turnZoomWheel(int detents);
    // Any bytes on the zoom characteristic (damaged or foreign packets).
    void sendRaw(Bytes value);

private:
    Gimbal(std::string name, Model model, UUID identifier);
    const Model model_;
    std::mutex mutex_;
    std::uint8_t sequence_ = 0;
};

}  // namespace platform::bluetooth::simulated
