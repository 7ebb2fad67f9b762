/*
 * Finds, connects and listens to a gimbal through the vendor SDK, and passes what happens to a
 * delegate. A search yields product records that become DJIPeripheral objects; connect() remembers
 * one of them, and productConnected() then marks it connected and starts the key listeners. Their
 * values reach handleKey(), which feeds the zoom repeater, the delegate and the time-lapse
 * callbacks. SDK callbacks that touch the manager's state hop to the main queue and hold the
 * manager weakly, so late answers do nothing once it is gone. For a motion time-lapse,
 * readAttitude() has to record positions before startMotionTimelapse() is called.
 */
#include <App/Gimbal/OsmoSDKManager.h>

#include <App/Logging/OSLogging.h>

#include <VantorOsmo/OsmoManager.h>

#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

namespace app {

namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;
using gimbalsdk::GimbalKey;
using gimbalsdk::KeyValue;

std::string modelText(osmo::OsmoVersion version) { return std::string(osmo::description(version)); }

std::string OsmoDevice::name() const { return osmo_->name(); }
std::string OsmoDevice::modelName() const { return modelText(osmo_->version()); }
bool OsmoDevice::isConnected() const { return osmo_->connected(); }
platform::UUID OsmoDevice::uuid() const { return platform::UUID{osmo_->uuid().bytes}; }
osmo::OsmoVersion OsmoDevice::osmoVersion() const { return osmo_->version(); }

std::string madeIdentifierKey(const gimbalsdk::ProductRecord &product)
{
    // A product named "OM3" of type 65 gives a key ending in "madeIdentifier.OM3.65". A missing
    // name leaves that part empty, and two products with the same name and type share one key,
    // hence one made identifier.
    return "com.vantor.capture.gimbal.madeIdentifier." + product.name.value_or("") + "." +
           std::to_string(product.productType);
}

namespace {
// Tries three sources in order: the record's own identifier if it parses, the identifier stored
// earlier for this name and type, then a new random one that is stored for next time.
platform::UUID identifierOf(const gimbalsdk::ProductRecord &product, const std::shared_ptr<platform::defaults::Suite> &suite)
{
    if (product.identifier)
        if (auto parsed = platform::UUID::fromString(*product.identifier))
            return *parsed;
    // With no suite there is nowhere to remember the result, so the same product gets a different
    // identifier each time it is wrapped.
    if (!suite)
        return platform::UUID::random();
    const auto key = madeIdentifierKey(product);
    std::optional<platform::UUID> made;
    // One change under the suite's lock: two reads at once keep one identifier.
    (void)suite->update([&](platform::defaults::Dictionary &entries) {
        // A stored entry that is not text, or does not parse as a UUID, falls through and is
        // overwritten by the new identifier below.
        if (auto it = entries.find(key); it != entries.end())
            if (const auto *text = it->second.string())
                if ((made = platform::UUID::fromString(*text)))
                    return;
        made = platform::UUID::random();
        entries.insert_or_assign(key, platform::defaults::Value(made->uuidString()));
    });
    // The callback leaves made filled on both of its paths, so the random fallback matters only if
    // update() did not run it.
    return made.value_or(platform::UUID::random());
}
}  // namespace

// uuid_ is computed from product_, not from the parameter, which has already been moved from. This
// relies on product_ being declared before uuid_ in the class, since members are initialised in
// declaration order.
DJIPeripheral::DJIPeripheral(gimbalsdk::ProductRecord product, std::shared_ptr<platform::defaults::Suite> identifiers)
    : product_(std::move(product)), uuid_(identifierOf(product_, identifiers))
{
}

std::string DJIPeripheral::name() const { return product_.name.value_or(modelName()); }

std::string DJIPeripheral::modelName() const
{
    switch (product_.productType) {
    case 65:
        return "DJI Osmo Mobile 3";
    case 228:
        return "DJI Osmo Mobile 4";
    default:
        return "Unknown";
    }
}

osmo::OsmoVersion DJIPeripheral::osmoVersion() const
{
    switch (product_.productType) {
    case 65:
        return osmo::OsmoVersion::three;
    case 45:
        return osmo::OsmoVersion::two;
    default:
        return osmo::OsmoVersion::unknown;
    }
}

// Gives only the identifier that came with the record. Unlike uuid_, it stays empty when the
// identifier is absent or malformed, so a caller can tell a real identifier from a made one.
std::optional<platform::UUID> DJIPeripheral::parsedIdentifier() const
{
    if (!product_.identifier)
        return std::nullopt;
    return platform::UUID::fromString(*product_.identifier);
}

// The zoom handler.

Osmo3ZoomEventHandler &Osmo3ZoomEventHandler::shared()
{
    // Allocated once and never deleted, so no destructor runs at process exit while a timer or a
    // caller may still use the handler.
    static Osmo3ZoomEventHandler &handler = *new Osmo3ZoomEventHandler;
    return handler;
}

// Ends the repeat and forgets the current button, but keeps lastNonNoneZoomButtonState_. It may be
// called when no timer exists.
void Osmo3ZoomEventHandler::stop()
{
    if (zoomEventTimer_)
        zoomEventTimer_->cancel();
    zoomEventTimer_.reset();
    lastZoomButtonState_ = osmo::ZoomButton::none;
}

bool Osmo3ZoomEventHandler::isRepeating() const { return zoomEventTimer_ && !zoomEventTimer_->isCancelled(); }

// Turns a held button into repeated zoom events. Each report restarts the timer, even for the same
// button, so the first event comes 200 ms after the latest report: a button held for 500 ms gives
// events at 200 and 400 ms, and one released after 150 ms gives none.
void Osmo3ZoomEventHandler::zoomButtonStateChanged(osmo::ZoomButton button)
{
    stop();
    if (button == osmo::ZoomButton::none)
        return;
    lastZoomButtonState_ = button;
    lastNonNoneZoomButtonState_ = button;
    zoomEventTimer_ = dispatch::Timer::make(nullptr);
    // The closure holds a plain this, so the handler has to outlive the running timer. The
    // delegate is locked afresh on each tick, so ticks after it has gone are dropped.
    zoomEventTimer_->setEventHandler([this] {
        if (auto d = delegate.lock())
            d->zoomEvent(osmo::ZoomEvent(osmo::ZoomGesture::single, lastNonNoneZoomButtonState_));
    });
    zoomEventTimer_->schedule(200ms, 200ms);
    zoomEventTimer_->resume();
}

// The SDK manager.

std::shared_ptr<OsmoSDKManager> OsmoSDKManager::make(std::shared_ptr<gimbalsdk::SDKManager> sdk,
                                                     std::shared_ptr<platform::defaults::Suite> identifiers,
                                                     Osmo3ZoomEventHandler *zoomHandler)
{
    // The delegates are set here and not in the constructor, because a shared_ptr to the object
    // must exist before it can be handed out as a weak reference.
    auto m = std::shared_ptr<OsmoSDKManager>(new OsmoSDKManager(std::move(sdk), std::move(identifiers), zoomHandler));
    if (m->connector_)
        m->connector_->setDelegate(m);
    if (m->zoomButtonHandler_)
        m->zoomButtonHandler_->delegate = m;
    return m;
}

// A null SDK is accepted: connector_ and keys_ then stay empty, and the methods that use them test
// for that first.
OsmoSDKManager::OsmoSDKManager(std::shared_ptr<gimbalsdk::SDKManager> sdk,
                               std::shared_ptr<platform::defaults::Suite> identifiers, Osmo3ZoomEventHandler *zoomHandler)
    : sdk_(std::move(sdk)), identifiers_(std::move(identifiers)), zoomButtonHandler_(zoomHandler)
{
    if (sdk_) {
        connector_ = sdk_->bluetoothProductConnector();
        keys_ = sdk_->keyManager();
    }
}

OsmoSDKManager::~OsmoSDKManager()
{
    if (keys_)
        for (auto &l : listeners_)
            keys_->stopListening(l);
}

// Runs f on the main queue if the manager still exists by then. SDK callbacks come through here so
// that peripheral, listener and time-lapse state changes in one place, in the order posted. f
// receives the manager as an argument and should not capture it strongly.
template<typename F>
void OsmoSDKManager::onMain(F f)
{
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, f = std::move(f)]() mutable {
        if (auto self = weak.lock())
            f(*self);
    });
}

void OsmoSDKManager::searchProducts()
{
    if (connector_)
        connector_->searchBluetoothProducts(nullptr);
}

void OsmoSDKManager::stopSearching()
{
    if (isSearching())
        connector_->stopSearchingBluetoothProducts(nullptr);
}

// Only sets the 20 second limit; searchProducts() is what begins a search. When the time is up,
// nothing happens if the search has already ended or the manager is gone.
void OsmoSDKManager::startScanning()
{
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    dispatch::Queue::main()->asyncAfter(20s, [weak] {
        auto self = weak.lock();
        if (!self || !self->isSearching())
            return;
        if (self->connector_)
            self->connector_->stopSearchingBluetoothProducts(nullptr);
        if (self->connectedPeripheral_ && !self->connectedPeripheral_->connected)
            OSLogging::general().debug("Giving up Osmo peripheral search");
    });
}

void OsmoSDKManager::connect(const std::shared_ptr<DJIPeripheral> &peripheral)
{
    if (!peripheral)
        return;
    if (auto d = delegate.lock())
        d->djiConnectionAttemptStarted();
    // Remembered before the SDK answers, because productConnected() ignores the record it is given
    // and marks whatever is stored here as connected.
    connectedPeripheral_ = peripheral;
    if (!connector_)
        return;
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    // The peripheral is held strongly so that connectCompleted() can compare it and retry with it;
    // the manager is held weakly so a pending attempt does not keep it alive.
    connector_->connectProduct(peripheral->blePeriph(), [weak, peripheral](int code) {
        if (auto self = weak.lock())
            self->onMain([peripheral, code](OsmoSDKManager &m) { m.connectCompleted(peripheral, code); });
    });
}

// Decides whether a finished attempt succeeded, is tried again or has failed. Only code -11 is
// retried, after 5 seconds, through connect(), so the delegate hears of a new attempt each time.
// The count is tested before it is raised: a limit of 3 would let counts 0, 1, 2 and 3 through,
// four retries in all.
void OsmoSDKManager::connectCompleted(const std::shared_ptr<DJIPeripheral> &peripheral, int code)
{
    // Success only resets the retry count. The connected flag and the delegate's message come from
    // productConnected().
    if (code == 0) {
        connectionRetryCount_ = 0;
        return;
    }
    if (code == -11 && connectionRetryCount_ <= connectionRetryLimit) {
        ++connectionRetryCount_;
        std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
        dispatch::Queue::main()->asyncAfter(5s, [weak, peripheral] {
            if (auto self = weak.lock())
                self->connect(peripheral);
        });
        return;
    }
    // -11 past the limit, or any other failure: the attempt is over.
    connectionRetryCount_ = 0;
    // The stored peripheral is cleared only if it is still the one that failed and is not
    // connected, so a late failure cannot wipe out a newer choice.
    if (connectedPeripheral_ == peripheral && !peripheral->connected)
        connectedPeripheral_.reset();
    if (auto d = delegate.lock())
        d->djiConnectionAttemptFailed();
}

// The answer code is only logged. State is cleaned up in productDisconnected(), which also covers
// a link that drops by itself.
void OsmoSDKManager::disconnect(const std::shared_ptr<DJIPeripheral> &peripheral)
{
    if (!connector_ || !peripheral)
        return;
    connector_->disconnectProduct(peripheral->blePeriph(),
                                  [](int code) { OSLogging::general().debug("disconnect code: {}", code); });
}

// No list at all is ignored and the previous peripherals stay; an empty list clears them and is
// reported to the delegate.
void OsmoSDKManager::productsFound(const std::optional<std::vector<gimbalsdk::ProductRecord>> &products)
{
    if (!products)
        return;
    onMain([products = *products](OsmoSDKManager &m) {
        m.peripherals_.clear();
        // Every search result builds new DJIPeripheral objects, so compare them across searches by
        // identifier and not by pointer. Passing identifiers_ is what keeps a made identifier the
        // same.
        for (const auto &p : products)
            m.peripherals_.push_back(std::make_shared<DJIPeripheral>(p, m.identifiers_));
        if (auto d = m.delegate.lock())
            d->djiPeripheralsDiscovered(m.peripherals_);
        if (!m.autoConnect)
            return;
        // Loops over a copy because connect() calls the delegate, which could change peripherals_
        // and invalidate the iteration.
        for (const auto &p : std::vector(m.peripherals_)) {
            // Automatic connection takes only products the system already holds a link to, and
            // only types 65 and 228.
            const int type = p->blePeriph().productType;
            if (!p->blePeriph().systemConnected || (type != 65 && type != 228))
                continue;
            m.connect(p);
        }
    });
}

void OsmoSDKManager::productConnected(const std::optional<gimbalsdk::ProductRecord> &)
{
    onMain([](OsmoSDKManager &m) {
        // Listeners are started here and not earlier because startListeners() skips keys the SDK
        // cannot create, which may depend on having a connected product.
        m.startListeners();
        if (m.connectedPeripheral_) {
            m.connectedPeripheral_->connected = true;
            if (auto d = m.delegate.lock())
                d->djiPeripheralConnected(m.connectedPeripheral_);
        }
    });
}

// Unwinds the connection in order: listeners first so no new key values arrive, then the zoom
// timer, since a button held at the moment of loss would otherwise keep repeating, then a running
// time-lapse, which ends with progress (0, true).
void OsmoSDKManager::productDisconnected(const std::optional<gimbalsdk::ProductRecord> &)
{
    onMain([](OsmoSDKManager &m) {
        m.stopListeners();
        if (m.zoomButtonHandler_)
            m.zoomButtonHandler_->stop();
        if (m.timelapseRunning_) {
            m.timelapseRunning_ = false;
            if (m.timelapseProgressCompletion_)
                m.timelapseProgressCompletion_(0, true);
        }
        // The member is emptied before the delegate is told, so the delegate already finds no
        // connected peripheral, while was keeps the object alive for the call.
        auto was = std::exchange(m.connectedPeripheral_, nullptr);
        if (!was)
            return;
        was->connected = false;
        if (auto d = m.delegate.lock())
            d->djiPeripheralDisconnected(was);
    });
}

void OsmoSDKManager::stopListeners()
{
    if (keys_)
        for (auto &l : listeners_)
            keys_->stopListening(l);
    listeners_.clear();
}

void OsmoSDKManager::startListeners()
{
    // Made anew on every connection; the old ones stop first.
    stopListeners();
    if (!keys_)
        return;
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    for (auto key : {GimbalKey::zoomActionState, GimbalKey::actionButtonExecution, GimbalKey::functionButtonEvent,
                     GimbalKey::timelapseProgress, GimbalKey::connection}) {
        if (!keys_->canCreate(key))
            continue;
        // The listener object serves as the handle for stopListening(), so it is kept in
        // listeners_ for as long as the registration lasts.
        auto listener = std::make_shared<gimbalsdk::KeyListener>();
        listeners_.push_back(listener);
        keys_->listen(key, listener, [weak, key](const KeyValue &value) {
            if (auto self = weak.lock())
                self->onMain([key, value](OsmoSDKManager &m) { m.handleKey(key, value); });
        });
    }
}

void OsmoSDKManager::handleKey(GimbalKey key, const KeyValue &value)
{
    // Null when the value holds something other than an int; the numeric cases below then ignore
    // it.
    const int *number = std::get_if<int>(&value);
    switch (key) {
    case GimbalKey::connection:
        if (const bool *b = std::get_if<bool>(&value); b && connectedPeripheral_)
            connectedPeripheral_->connected = *b;
        return;
    case GimbalKey::zoomActionState:
        // The range is checked before the cast, so only 0, 1 and 2 become a ZoomButton. The value
        // 0 must pass too, as a release is what stops the repeat.
        if (number && *number >= 0 && *number <= 2 && zoomButtonHandler_)
            zoomButtonHandler_->zoomButtonStateChanged(static_cast<osmo::ZoomButton>(*number));
        return;
    case GimbalKey::actionButtonExecution:
        // Both 0 and 1 count as a shutter press; other numbers are dropped.
        if (number && (*number == 0 || *number == 1))
            if (auto d = delegate.lock())
                d->djiShutterButtonPressed();
        return;
    case GimbalKey::functionButtonEvent:
        if (number && *number == 0)
            if (auto d = delegate.lock())
                d->djiFunctionButtonPressed(false);
        return;
    case GimbalKey::timelapseProgress: {
        const auto *p = std::get_if<gimbalsdk::TimelapseProgress>(&value);
        if (!p)
            return;
        OSLogging::general().debug("Gimbal time-lapse progress: state {}, {} %", p->state, p->wholeRoadPercent);
        // Progress reports drive the two callbacks. The steps (1, 0), (2, 0), (2, 50), (2, 100),
        // (3, 100) give prepare(true, false), prepare(false, false), progress 0, 50 and 100, and
        // then only the running flag is cleared. State 4 instead reports progress (0, true).
        switch (p->state) {
        case 1:
            if (timelapsePrepareCompletion_)
                timelapsePrepareCompletion_(true, false);
            break;
        case 2:
            if (timelapsePrepareCompletion_)
                timelapsePrepareCompletion_(false, false);
            // Dropped after the first state 2, so preparation is reported as finished once,
            // however many progress steps follow.
            timelapsePrepareCompletion_ = nullptr;
            if (timelapseProgressCompletion_)
                timelapseProgressCompletion_(p->wholeRoadPercent, false);
            break;
        case 3:
            timelapseRunning_ = false;
            break;
        case 4:
            timelapseRunning_ = false;
            if (timelapseProgressCompletion_)
                timelapseProgressCompletion_(0, true);
            break;
        default:
            break;
        }
        return;
    }
    default:
        return;
    }
}

// False means the SDK was not asked and completion will not run. True means completion runs later
// on the main queue, telling whether a position was appended to pathPositions; it gets false if
// the read failed, the value was not an attitude or the manager is gone.
bool OsmoSDKManager::readAttitude(std::function<void(bool)> completion)
{
    if (!keys_ || !keys_->canCreate(GimbalKey::attitude))
        return false;
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    keys_->getValue(GimbalKey::attitude, [weak, completion](std::optional<KeyValue> value, std::optional<gimbalsdk::SDKError>) {
        const auto *attitude = value ? std::get_if<gimbalsdk::Attitude>(&*value) : nullptr;
        std::optional<gimbalsdk::Attitude> read = attitude ? std::optional(*attitude) : std::nullopt;
        dispatch::Queue::main()->async([weak, completion, read] {
            auto self = weak.lock();
            if (self && read)
                self->pathPositions.push_back(*read);
            if (completion)
                completion(self && read);
        });
    });
    return true;
}

// Stores both callbacks, then sends the recorded path to the gimbal. With fewer than two positions
// there is no path, and it returns without asking the SDK or calling either callback.
void OsmoSDKManager::startMotionTimelapse(int durationSeconds, PrepareCompletion prepare, ProgressCompletion progress)
{
    timelapsePrepareCompletion_ = std::move(prepare);
    timelapseProgressCompletion_ = std::move(progress);
    if (pathPositions.size() < 2)
        return;
    // Multiplied in 64 bits so the range test sees the true product. The longest accepted duration
    // is 2,147,483 s, or 2,147,483,000 ms; one second more exceeds the 32-bit limit and is
    // reported as a failed preparation.
    const std::int64_t ms = std::int64_t{durationSeconds} * 1000;
    if (durationSeconds < 0 || ms > std::numeric_limits<std::int32_t>::max() || !keys_ ||
        !keys_->canCreate(GimbalKey::startTimelapse)) {
        if (timelapsePrepareCompletion_)
            timelapsePrepareCompletion_(false, true);
        return;
    }
    gimbalsdk::TimelapseSettings settings;
    settings.durationMilliseconds = static_cast<std::int32_t>(ms);
    settings.positions = pathPositions;
    // Set before the request goes out, so that an error or an end state arriving later clears it
    // and is not overwritten.
    timelapseRunning_ = true;
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    // Only an error is handled here. After a successful start, news comes through the
    // timelapseProgress listener.
    keys_->performAction(GimbalKey::startTimelapse, settings, [weak](std::optional<gimbalsdk::SDKError> error) {
        if (!error)
            return;
        if (auto self = weak.lock())
            self->onMain([](OsmoSDKManager &m) {
                m.timelapseRunning_ = false;
                if (m.timelapsePrepareCompletion_)
                    m.timelapsePrepareCompletion_(false, true);
            });
    });
}

// The running flag drops at once, without waiting for the gimbal, so a disconnect right afterwards
// does not report the time-lapse as cut short. The stored callbacks are not called from here.
void OsmoSDKManager::stopMotionTimelapse()
{
    timelapseRunning_ = false;
    if (!keys_)
        return;
    std::weak_ptr<OsmoSDKManager> weak = weak_from_this();
    keys_->performAction(GimbalKey::stopTimelapse, gimbalsdk::TimelapseSettings{}, [weak](std::optional<gimbalsdk::SDKError>) {
        if (auto self = weak.lock())
            self->onMain([](OsmoSDKManager &m) { m.timelapseRunning_ = false; });
    });
}

void OsmoSDKManager::zoomEvent(osmo::ZoomEvent event)
{
    if (auto d = delegate.lock())
        d->djiZoomEvent(event);
}

}  // namespace app
