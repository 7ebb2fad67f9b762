/*
 * Wraps one peripheral and its firmware updater, passes their changing values on to a delegate,
 * and defines equality, hash and sort order for cases. An object is finished only when make
 * returns, since the bindings need a shared_ptr that already owns it. Values flow from the
 * peripheral through the derived connected_ and updateAvailable_ to the delegate, while
 * toggleConnection and setHIDEnabled act on the peripheral. Subscriptions hang on lifetime_, and
 * two of them also watch terminating_, which the destructor completes.
 */
#include <VantorCaseConnector/VantorCase.h>

#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/Log.h>

namespace caseconnector {

namespace rx = platform::reactive;

std::string caseShutterHalfPressedNotificationName()
{
    return "__" + std::string(kMakerIdentifierPrefix) + ".VantorCase.notification_VantorCaseShutterHalfPressedNotification";
}

VantorCase::VantorCase(std::shared_ptr<VantorPeripheral> p) : peripheral_(std::move(p)), terminating_(rx::pipe<rx::Unit>()) {}

std::shared_ptr<VantorCase> VantorCase::make(std::shared_ptr<VantorPeripheral> vantorPeripheral)
{
    // setupBindings calls weak_from_this, which works only once a shared_ptr owns the object. That
    // is why the constructor leaves the firmware, the bindings and the toggle command to this
    // function.
    auto c = std::shared_ptr<VantorCase>(new VantorCase(std::move(vantorPeripheral)));
    c->obs_firmwareBuildDate.set("");
    c->firmware_ = VantorFirmware::make(c->peripheral_->firmwareManager(), c->peripheral_->isConnected.view());
    c->firmware_->vantorCase = c;
    c->setupBindings();
    // The case owns toggle_, so a strong pointer in its closure would form a cycle and the
    // destructor would never run.
    std::weak_ptr<VantorCase> weak = c;
    c->toggle_.emplace([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The test is for disconnected, not for connected, so a state in between that does not
        // report disconnected leads to disconnect and not to a second connect.
        if (self->peripheral_->isDisconnected.value())
            self->peripheral_->connect();
        else
            self->peripheral_->disconnect();
    });
    return c;
}

VantorCase::~VantorCase()
{
    LogVerbose("[DEINIT]");
    terminating_.second.sendCompleted();
}

void VantorCase::setupBindings()
{
    std::weak_ptr<VantorCase> weak = weak_from_this();
    // Several states map to false, and skipRepeats keeps a move between them from being announced
    // again. This and updateAvailable_ must be emplaced before the forward calls below dereference
    // them.
    connected_.emplace(false, obs_state().producer().map([](const PeripheralState &s) { return s == PeripheralState::connected; }).skipRepeats());
    // Update available: the reported version is older than the latest one, compared
    // component by component (1.10 is newer than 1.3).
    const std::vector<int> latest{1, 3};
    // Until a version is reported, the initial false stands. skipNil also means that a version
    // which goes back to nil leaves the last answer in place.
    updateAvailable_.emplace(false, peripheral_->firmwareVersionComponents.producer().skipNil().map(
                                        [latest](const std::vector<int> &v) { return decode::isOlderVersion(v, latest); }));

    // Looks up the case and the delegate anew for each value. A delegate set later therefore
    // receives the values from then on, and one that has gone away is skipped.
    auto forward = [&](auto stream, auto call) {
        stream.start(lifetime_, [weak, call](const auto &v) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = self->delegate.lock())
                call(*d, v);
        });
    };
    forward(obs_batteryLevel().producer(), [](VantorCaseDelegate &d, const std::optional<int> &v) { d.caseDidChangeBatteryLevel(v); });
    forward(obs_state().producer(), [](VantorCaseDelegate &d, const PeripheralState &v) { d.caseDidChangeState(v); });
    forward(connected_->producer(), [](VantorCaseDelegate &d, const bool &v) { d.caseDidChangeConnected(v); });
    forward(obs_shutterState().producer(), [](VantorCaseDelegate &d, const CaseShutterState &v) { d.caseDidChangeShutterState(v); });
    forward(obs_needsRepairing().producer(), [](VantorCaseDelegate &d, const bool &v) { d.caseDidChangeNeedsRepairing(v); });
    forward(obs_firmwareVersion().producer(), [](VantorCaseDelegate &d, const std::optional<float> &v) { d.caseDidChangeFirmwareVersion(v); });
    forward(updateAvailable_->producer(), [](VantorCaseDelegate &d, const bool &v) { d.caseDidChangeFirmwareUpdateAvailable(v); });

    // The handler captures this handle and not the case, so it does not keep the case alive.
    auto buildDate = obs_firmwareBuildDate;
    // Clears the date whenever connected_ turns false. The binding below cannot do this, because
    // its skipNil ignores missing device information and would leave the old date standing.
    connected_->producer().filter([](const bool &c) { return !c; }).mapToUnit().takeUntil(terminating_.first).start(
        lifetime_, [buildDate](const rx::Unit &) { buildDate.set(""); });
    obs_firmwareBuildDate.bind(obs_DeviceInformation().producer().skipNil().map(
        [](const DeviceInformation &info) { return decode::firmwareBuildDate(info.softwareRevision); }));
    // Only halfDown is announced, not halfUp or a full press. The post happens on the main thread
    // because of observeOnMain and carries just the name.
    obs_shutterState()
        .producer()
        .takeUntil(terminating_.first)
        .filter([](const CaseShutterState &s) { return s == CaseShutterState::halfDown; })
        .observeOnMain()
        .start(lifetime_, [](const CaseShutterState &) { notifications::post(caseShutterHalfPressedNotificationName()); });
}

void VantorCase::toggleConnection()
{
    toggle_->execute();
}

void VantorCase::setHIDEnabled(bool enabled, std::function<void()> callback)
{
    peripheral_->setHidEnabled(enabled, std::move(callback));
}

bool VantorCase::operator==(const VantorCase &other) const
{
    // Two cases are equal when they wrap the same underlying peripheral, even if they are separate
    // objects. hash uses that peripheral's identifier, so equal cases hash alike.
    return peripheral_->cbPeripheral() == other.peripheral_->cbPeripheral();
}

std::size_t VantorCase::hash() const
{
    return std::hash<BluetoothUUID>{}(peripheral_->cbPeripheral()->identifier());
}

namespace {
bool bothDisconnected(const VantorCase &a, const VantorCase &b)
{
    // Reads the state at the moment of the call, so the order of two cases can change when one
    // connects. A list sorted earlier has to be sorted again after that.
    return a.vantorPeripheral()->isDisconnected.value() && b.vantorPeripheral()->isDisconnected.value();
}
}  // namespace

bool operator<(const VantorCase &a, const VantorCase &b)
{
    // Names decide only between two disconnected cases. Otherwise b's state decides: a connected
    // and b disconnected gives true, the reverse gives false, so connected cases sort first.
    return bothDisconnected(a, b) ? a.obs_name().value() < b.obs_name().value() : b.vantorPeripheral()->isDisconnected.value();
}
bool operator<=(const VantorCase &a, const VantorCase &b)
{
    return bothDisconnected(a, b) ? a.obs_name().value() <= b.obs_name().value() : b.vantorPeripheral()->isDisconnected.value();
}
bool operator>(const VantorCase &a, const VantorCase &b)
{
    // Looks at a where operator< looks at b, so a > b always gives the same answer as b < a.
    return bothDisconnected(a, b) ? a.obs_name().value() > b.obs_name().value() : a.vantorPeripheral()->isDisconnected.value();
}
bool operator>=(const VantorCase &a, const VantorCase &b)
{
    return bothDisconnected(a, b) ? a.obs_name().value() >= b.obs_name().value() : a.vantorPeripheral()->isDisconnected.value();
}

}  // namespace caseconnector
