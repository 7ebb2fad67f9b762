/*
 * An in-memory gimbal SDK whose products, answers and failures are set in advance and whose calls
 * are recorded for checking. Searches, connections, reads and actions run as blocks on one serial
 * queue, so their callbacks arrive asynchronously and in order. State shared between callers and
 * that queue is guarded by mutex_, which is released before a callback or delegate is called. A
 * product has to be connected before keys can be created or values reach listeners. The file also
 * holds the process-wide slot through which an SDK is shared.
 */
#include <App/Gimbal/SimulatedGimbalSDK.h>

#include <Platform/Dispatch/Dispatch.h>

#include <utility>

namespace app::gimbalsdk {

namespace {
std::mutex &sharedMutex()
{
    // Built on first use and never destroyed, like the slot below, so the shared SDK can be
    // reached during static initialisation and at exit.
    static std::mutex &m = *new std::mutex;
    return m;
}
std::shared_ptr<SDKManager> &sharedSlot()
{
    static std::shared_ptr<SDKManager> &s = *new std::shared_ptr<SDKManager>;
    return s;
}
}  // namespace

void setSharedSDK(std::shared_ptr<SDKManager> sdk)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(sdk);
}

// Returns a copy made under the lock, so the caller's SDK stays alive even if the slot is replaced
// right afterwards. It is null until one is set.
std::shared_ptr<SDKManager> sharedSDK()
{
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

SimulatedSDK::SimulatedSDK()
    : queue_(platform::dispatch::Queue::makeSerial("com.vantor.capture.simulated-gimbal-sdk")),
      timelapseScript_{{1, 0}, {2, 0}, {2, 50}, {2, 100}, {3, 100}}
{
}

// The object has to be owned by a shared_ptr: queued work locks weak_from_this() and would
// otherwise find nothing and do nothing.
std::shared_ptr<SimulatedSDK> SimulatedSDK::make() { return std::shared_ptr<SimulatedSDK>(new SimulatedSDK); }

void SimulatedSDK::addProduct(ProductRecord product)
{
    std::lock_guard lock(mutex_);
    products_.push_back(std::move(product));
}

// Changing the list notifies nobody; the new products show up in the next search.
void SimulatedSDK::setProducts(std::vector<ProductRecord> products)
{
    std::lock_guard lock(mutex_);
    products_ = std::move(products);
}

// Codes are used up one per connectProduct() call, in order, and a call that finds none succeeds
// with 0. Queuing {-11, 0} makes the first attempt fail with -11 and the second connect.
void SimulatedSDK::queueConnectAnswers(std::vector<int> codes)
{
    std::lock_guard lock(mutex_);
    connectAnswers_.insert(connectAnswers_.end(), codes.begin(), codes.end());
}

// Sends a value to the listeners of one key. The connection is tested when the block runs, not
// when deliver() is called, so values still queued when the connection drops are lost.
void SimulatedSDK::deliver(GimbalKey key, KeyValue value)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, key, value] {
        auto self = weak.lock();
        if (!self)
            return;
        // Callbacks are copied out and called after the lock is released, since one that calls
        // back into the SDK, to stop listening for instance, would deadlock on the non-recursive
        // mutex.
        std::vector<std::function<void(const KeyValue &)>> callbacks;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->connected_)
                return;
            for (auto &[_, l] : self->listeners_)
                if (l.key == key)
                    callbacks.push_back(l.callback);
        }
        for (auto &c : callbacks)
            c(value);
    });
}

void SimulatedSDK::setZoomState(int state) { deliver(GimbalKey::zoomActionState, state); }
void SimulatedSDK::pressActionButton(int type) { deliver(GimbalKey::actionButtonExecution, type); }
void SimulatedSDK::pressFunctionButton(int value) { deliver(GimbalKey::functionButtonEvent, value); }
void SimulatedSDK::sendKeyValue(GimbalKey key, KeyValue value) { deliver(key, std::move(value)); }

// Takes any KeyValue, so a test can supply a value of the wrong type, or none, which makes
// getValue() answer with an error.
void SimulatedSDK::setAttitude(std::optional<KeyValue> value)
{
    std::lock_guard lock(mutex_);
    attitude_ = std::move(value);
}

void SimulatedSDK::setTimelapseStartFails(bool fails)
{
    std::lock_guard lock(mutex_);
    timelapseFails_ = fails;
}

// The script is copied when a time-lapse starts, so a change affects the next start and not one
// under way.
void SimulatedSDK::setTimelapseProgressScript(std::vector<TimelapseProgress> script)
{
    std::lock_guard lock(mutex_);
    timelapseScript_ = std::move(script);
}

// Takes mutex_ itself, so callers must have released it first; the queued blocks close their
// locked scope before calling this.
std::shared_ptr<ProductConnectorDelegate> SimulatedSDK::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

// Acts like a link lost without a request: the delegate is told, but there is no completion. With
// nothing connected it does nothing.
void SimulatedSDK::dropConnection()
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        std::optional<ProductRecord> was;
        {
            std::lock_guard lock(self->mutex_);
            was = std::exchange(self->connected_, std::nullopt);
        }
        if (was)
            if (auto d = self->delegate())
                d->productDisconnected(was);
    });
}

// Waits for queued work, including work queued by that work. A time-lapse start adds its progress
// deliveries behind the first empty block, so the first round returns before they run and the
// second waits for them; the third allows one more level.
void SimulatedSDK::settle()
{
    for (int i = 0; i < 3; ++i)
        (void)queue_->sync([] {});
}

// Includes attempts answered with a failure code, so retries can be counted.
std::vector<ProductRecord> SimulatedSDK::connectCalls() const
{
    std::lock_guard lock(mutex_);
    return connectCalls_;
}

// Refused starts are listed as well, with the settings they were given.
std::vector<TimelapseSettings> SimulatedSDK::timelapseStarts() const
{
    std::lock_guard lock(mutex_);
    return timelapseStarts_;
}

int SimulatedSDK::timelapseStops() const
{
    std::lock_guard lock(mutex_);
    return timelapseStops_;
}

int SimulatedSDK::searches() const
{
    std::lock_guard lock(mutex_);
    return searches_;
}

int SimulatedSDK::activeListeners(GimbalKey key) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto &[_, l] : listeners_)
        n += l.key == key;
    return n;
}

std::optional<ProductRecord> SimulatedSDK::connectedProduct() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

void SimulatedSDK::setDelegate(std::weak_ptr<ProductConnectorDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool SimulatedSDK::isSearching() const
{
    std::lock_guard lock(mutex_);
    return searching_;
}

void SimulatedSDK::searchBluetoothProducts(std::function<void(std::optional<SDKError>)> completion)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<ProductRecord> found;
        {
            std::lock_guard lock(self->mutex_);
            // Stays true after the products are reported, until stopSearchingBluetoothProducts()
            // runs; finding something does not end the search.
            self->searching_ = true;
            ++self->searches_;
            found = self->products_;
        }
        if (completion)
            completion(std::nullopt);
        if (auto d = self->delegate())
            d->productsFound(found);
    });
}

void SimulatedSDK::stopSearchingBluetoothProducts(std::function<void(std::optional<SDKError>)> completion)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            self->searching_ = false;
        }
        if (completion)
            completion(std::nullopt);
    });
}

// Takes the next queued answer, and on 0 records the product, runs the completion and then tells
// the delegate. connected_ is set before either call, so canCreate() already returns true when the
// delegate begins to listen.
void SimulatedSDK::connectProduct(const ProductRecord &product, std::function<void(int)> completion)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, product, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        int code = 0;
        {
            std::lock_guard lock(self->mutex_);
            self->connectCalls_.push_back(product);
            if (!self->connectAnswers_.empty()) {
                code = self->connectAnswers_.front();
                self->connectAnswers_.pop_front();
            }
            if (code == 0)
                self->connected_ = product;
        }
        if (completion)
            completion(code);
        if (code == 0)
            if (auto d = self->delegate())
                d->productConnected(product);
    });
}

void SimulatedSDK::disconnectProduct(const ProductRecord &product, std::function<void(int)> completion)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, product, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        bool was = false;
        {
            std::lock_guard lock(self->mutex_);
            // Products are matched by identifier alone, and two records that both lack one count
            // as equal. Without a match the answer is -1, the connection stays and the delegate
            // hears nothing.
            was = self->connected_ && self->connected_->identifier == product.identifier;
            if (was)
                self->connected_.reset();
        }
        if (completion)
            completion(was ? 0 : -1);
        if (was)
            if (auto d = self->delegate())
                d->productDisconnected(product);
    });
}

// The key does not matter here: every key can be created while a product is connected, and none
// otherwise.
bool SimulatedSDK::canCreate(GimbalKey) const
{
    std::lock_guard lock(mutex_);
    return connected_.has_value();
}

void SimulatedSDK::listen(GimbalKey key, const std::shared_ptr<KeyListener> &listener,
                          std::function<void(const KeyValue &)> callback)
{
    std::lock_guard lock(mutex_);
    // Registered at once, not through the queue, under the listener's address. Listening again
    // with the same object replaces its key and callback. No reference is kept, so the caller must
    // hold the listener until it stops listening.
    listeners_[listener.get()] = {key, std::move(callback)};
}

void SimulatedSDK::stopListening(const std::shared_ptr<KeyListener> &listener)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(listener.get());
}

// Only attitude and connection have values, and only while connected; anything else answers with
// error -1. Without a done callback the request is dropped.
void SimulatedSDK::getValue(GimbalKey key, std::function<void(std::optional<KeyValue>, std::optional<SDKError>)> done)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, key, done = std::move(done)] {
        auto self = weak.lock();
        if (!self || !done)
            return;
        std::optional<KeyValue> value;
        {
            std::lock_guard lock(self->mutex_);
            if (self->connected_ && key == GimbalKey::attitude)
                value = self->attitude_;
            else if (self->connected_ && key == GimbalKey::connection)
                value = KeyValue{true};
        }
        if (value)
            done(value, std::nullopt);
        else
            done(std::nullopt, SDKError{-1, "The key has no value"});
    });
}

// Starts are recorded and then refused if set to fail or if nothing is connected; stops are only
// counted. Other keys change nothing and complete without an error.
void SimulatedSDK::performAction(GimbalKey key, const TimelapseSettings &settings,
                                 std::function<void(std::optional<SDKError>)> completion)
{
    std::weak_ptr<SimulatedSDK> weak = weak_from_this();
    queue_->async([weak, key, settings, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        bool fails = false;
        std::vector<TimelapseProgress> script;
        {
            std::lock_guard lock(self->mutex_);
            if (key == GimbalKey::startTimelapse) {
                self->timelapseStarts_.push_back(settings);
                fails = self->timelapseFails_ || !self->connected_;
                script = self->timelapseScript_;
            } else if (key == GimbalKey::stopTimelapse) {
                ++self->timelapseStops_;
            }
        }
        if (completion)
            completion(fails ? std::optional<SDKError>(SDKError{-2, "The gimbal cannot start a time-lapse"})
                             : std::nullopt);
        // Each step goes through deliver(), which queues it behind this block, so the completion
        // has run before the first progress value arrives.
        if (key == GimbalKey::startTimelapse && !fails)
            for (const auto &p : script)
                self->deliver(GimbalKey::timelapseProgress, p);
    });
}

}  // namespace app::gimbalsdk
