#include <VantorCaseConnector/Characteristic.h>

#include <VantorCaseConnector/CentralManager.h>
#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/FirmwareManager.h>
#include <VantorCaseConnector/Log.h>
#include <VantorCaseConnector/VantorPeripheral.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace caseconnector {

namespace bt = platform::bluetooth;

// --- Decoders ----------------------------------------------------------------------

namespace decode {

std::optional<std::uint64_t> unsignedInteger(std::span<const std::uint8_t> value, std::size_t widthBytes)
{
    if (value.empty() || value.size() > widthBytes)
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
        v |= std::uint64_t(value[i]) << (8 * i);
    return v;
}

std::optional<int> batteryLevel(std::span<const std::uint8_t> value)
{
    auto v = unsignedInteger(value, 1);
    if (!v)
        return std::nullopt;
    return int(*v);
}

std::optional<CaseShutterState> shutterState(std::span<const std::uint8_t> value)
{
    auto v = unsignedInteger(value, 8);
    if (!v || *v > 4)
        return std::nullopt;
    return CaseShutterState(*v);
}

std::optional<bool> lensAttached(std::span<const std::uint8_t> value)
{
    auto v = unsignedInteger(value, 8);
    if (!v)
        return std::nullopt;
    return *v == 0;
}

std::optional<std::uint16_t> dfuVersion(std::span<const std::uint8_t> value)
{
    auto v = unsignedInteger(value, 2);
    if (!v)
        return std::nullopt;
    return std::uint16_t(*v);
}

std::optional<bool> hidEnabled(std::span<const std::uint8_t> value)
{
    auto v = unsignedInteger(value, 1);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

std::optional<std::string> asciiText(std::span<const std::uint8_t> value)
{
    std::string s;
    s.reserve(value.size());
    for (auto b : value) {
        if (b > 0x7F)
            return std::nullopt;
        s.push_back(char(b));
    }
    return s;
}

namespace {
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

std::optional<float> parseFirmwareVersion(const std::string &revision)
{
    const std::string text = lower(revision);
    const auto at = text.find("fw");
    if (at == std::string::npos)
        return std::nullopt;
    const std::string rest = text.substr(at + 2);
    float v = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v, std::chars_format::general);
    if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size())
        return std::nullopt;
    return v;
}

std::optional<float> firmwareVersion(const std::string &revision)
{
    const std::string text = lower(revision);
    const auto at = text.find("fw");
    if (at == std::string::npos) {
        LogWarn("Firware Version Parse issue: could not find 'fw' in: " + text);
        return std::nullopt;
    }
    const std::string rest = text.substr(at + 2);
    float v = 0;
    const char *begin = rest.data(), *end = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    if (rest.empty() || ec != std::errc() || ptr != end) {
        LogWarn(fmt::format("Firware Version Parse issue: could not parse version number in: {}. Using range: {}..<{}",
                            text, at, at + 2));
        return std::nullopt;
    }
    LogDebug(fmt::format("Succesfully parsed firmware version: {}", v));
    return v;
}

std::optional<std::vector<int>> firmwareVersionComponents(const std::string &revision)
{
    const std::string text = lower(revision);
    const auto at = text.find("fw");
    if (at == std::string::npos)
        return std::nullopt;
    std::vector<int> parts;
    const std::string rest = text.substr(at + 2);
    std::size_t i = 0;
    while (true) {
        int v = 0;
        auto [ptr, ec] = std::from_chars(rest.data() + i, rest.data() + rest.size(), v);
        if (ec != std::errc() || ptr == rest.data() + i)
            return std::nullopt;
        parts.push_back(v);
        i = std::size_t(ptr - rest.data());
        if (i == rest.size())
            return parts;
        if (rest[i] != '.')
            return std::nullopt;
        ++i;
    }
}

bool isOlderVersion(const std::vector<int> &a, const std::vector<int> &b)
{
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

std::string firmwareBuildDate(const std::string &softwareRevision)
{
    const std::string text = lower(softwareRevision);
    static constexpr std::string_view marker = "buil on ";
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return softwareRevision;
    return text.substr(at + marker.size());
}

}  // namespace decode

// --- Characteristic -------------------------------------------------------------------

Characteristic::Characteristic(CharacteristicType type) : type_(type), uuid_(caseconnector::uuid(type)) {}

Characteristic::~Characteristic()
{
    LogVerbose(fmt::format("[DEINIT] characteristic: {}", caseName(type_)));
}

std::shared_ptr<bt::Characteristic> Characteristic::cbCharacteristic() const
{
    std::lock_guard lock(mutex_);
    return cbCharacteristic_;
}

void Characteristic::attach(std::weak_ptr<BaseService> service, std::shared_ptr<bt::Characteristic> platform)
{
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
    cbCharacteristic_ = std::move(platform);
}

std::shared_ptr<BaseService> Characteristic::service() const
{
    std::lock_guard lock(mutex_);
    return service_.lock();
}

void Characteristic::setService(std::weak_ptr<BaseService> service)
{
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
}

std::shared_ptr<VantorPeripheral> Characteristic::peripheral() const
{
    auto s = service();
    return s ? s->peripheral() : nullptr;
}

std::size_t Characteristic::pendingReads() const
{
    std::lock_guard lock(mutex_);
    return readCallbacks_.size();
}

std::size_t Characteristic::pendingWrites() const
{
    std::lock_guard lock(mutex_);
    return writeCallbacks_.size();
}

void Characteristic::setNotify(bool on)
{
    setNotify(on, nullptr);
}

void Characteristic::setNotify(bool on, std::function<void(bool)> notifyChangedCallback)
{
    if (!peripheral())
        return;
    std::weak_ptr<Characteristic> weak = shared_from_this();
    runOnConnectorQueue([weak, on, cb = std::move(notifyChangedCallback)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        auto p = self->peripheral();
        auto platform = self->cbCharacteristic();
        {
            std::lock_guard lock(self->mutex_);
            self->notifyChangedCallback_ = std::move(cb);
        }
        if (!p || !platform) {
            LogError("setNotify failed. nil peripheral or cbCharacteristic");
            return;
        }
        p->cbPeripheral()->setNotifyValue(on, platform);
    });
}

void Characteristic::readValue(CharacteristicCallback callback)
{
    if (!peripheral())
        return;
    std::weak_ptr<Characteristic> weak = shared_from_this();
    runOnConnectorQueue([weak, callback = std::move(callback)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        auto p = self->peripheral();
        auto platform = self->cbCharacteristic();
        if (!p || !platform) {
            // Not bound: the read fails at once, with an error.
            if (callback)
                runOnMainThread([callback] {
                    callback(std::nullopt, BluetoothError{"VantorCaseConnector", 1, "The characteristic is not available."});
                });
            return;
        }
        {
            // Every read reserves its completion slot, with or without a callback, so
            // that each completion reaches the read that asked for it.
            std::lock_guard lock(self->mutex_);
            self->readCallbacks_.push_back(std::move(callback));
        }
        p->cbPeripheral()->readValue(platform);
    });
}

void Characteristic::writeValue(const Bytes &data, bt::WriteType type, CharacteristicCallback callback)
{
    if (!peripheral())
        return;
    std::weak_ptr<Characteristic> weak = shared_from_this();
    runOnConnectorQueue([weak, data, type, callback = std::move(callback)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        auto p = self->peripheral();
        auto platform = self->cbCharacteristic();
        if (!p || !platform) {
            LogError("could not execute writeValue. peripheral or characteristic is nil");
            if (callback)
                runOnMainThread([callback] {
                    callback(std::nullopt, BluetoothError{"VantorCaseConnector", 1, "The characteristic is not available."});
                });
            return;
        }
        if (type == bt::WriteType::withResponse) {
            std::lock_guard lock(self->mutex_);
            self->writeCallbacks_.push_back(std::move(callback));
        }
        p->cbPeripheral()->writeValue(data, platform, type);
    });
}

void Characteristic::clearReadWriteQueues()
{
    if (!peripheral())
        return;
    std::weak_ptr<Characteristic> weak = shared_from_this();
    runOnConnectorQueue([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->readCallbacks_.clear();
            self->writeCallbacks_.clear();
        }
    });
}

void Characteristic::failPendingRequests(const BluetoothError &error)
{
    std::deque<CharacteristicCallback> reads, writes;
    {
        std::lock_guard lock(mutex_);
        reads.swap(readCallbacks_);
        writes.swap(writeCallbacks_);
    }
    for (auto *q : {&writes, &reads})
        for (auto &cb : *q)
            if (cb)
                runOnMainThread([cb, error] { cb(std::nullopt, error); });
}

void Characteristic::complete(std::deque<CharacteristicCallback> &queue, std::optional<CharacteristicValue> value,
                              std::optional<BluetoothError> error)
{
    CharacteristicCallback cb;
    {
        std::lock_guard lock(mutex_);
        if (queue.empty())
            return;
        cb = std::move(queue.front());
        queue.pop_front();
    }
    if (cb)
        runOnMainThread([cb, value = std::move(value), error = std::move(error)] { cb(value, error); });
}

void Characteristic::onNotificationStateUpdated(bool notifying)
{
    LogDebug("updateNotificationState");
    std::weak_ptr<Characteristic> weak = shared_from_this();
    runOnMainThread([weak, notifying] {
        if (auto self = weak.lock())
            self->isNotifying_.set(notifying);
    });
    std::function<void(bool)> cb;
    {
        std::lock_guard lock(mutex_);
        cb = std::move(notifyChangedCallback_);
        notifyChangedCallback_ = nullptr;
    }
    if (cb)
        cb(notifying);
}

void Characteristic::onDidWriteValue(const std::optional<Bytes> &value, const std::optional<BluetoothError> &error)
{
    std::optional<CharacteristicValue> v;
    if (value)
        v = *value;
    complete(writeCallbacks_, std::move(v), error);
}

void Characteristic::onValueUpdated(const std::optional<Bytes> &value, const std::optional<BluetoothError> &error)
{
    if (!value) {
        LogError(fmt::format("{} received nil data", caseName(type_)));
        // The read fails: its completion gets the error rather than waiting for the next value.
        complete(readCallbacks_, std::nullopt,
                 error ? error : std::optional<BluetoothError>(BluetoothError{"VantorCaseConnector", 2, "No value was received."}));
        return;
    }
    if (error) {
        // A failed read: the value the platform still holds is an old one.
        complete(readCallbacks_, std::nullopt, error);
        return;
    }
    const Bytes &data = *value;
    auto p = peripheral();
    std::optional<CharacteristicValue> result;
    std::weak_ptr<VantorPeripheral> weakP = p;
    auto refused = [&] { LogError(fmt::format("{} refused a value of {} bytes", caseName(type_), data.size())); };
    switch (type_) {
    case CharacteristicType::BatteryLevel:
        if (auto level = decode::batteryLevel(data)) {
            std::weak_ptr<Characteristic> weak = shared_from_this();
            runOnMainThread([weak, level = *level] {
                if (auto self = weak.lock())
                    self->onBatteryLevelUpdated(level);
            });
        } else {
            refused();
        }
        break;
    case CharacteristicType::ShutterButtonFull:
    case CharacteristicType::ShutterButtonHalf:
        if (auto state = decode::shutterState(data)) {
            runOnMainThread([weakP, state = *state] {
                if (auto p = weakP.lock())
                    p->sendRawShutterState(state);
            });
        } else if (decode::unsignedInteger(data, 8)) {
            // A number outside the states: dropped.
        } else {
            refused();
        }
        break;
    case CharacteristicType::LensType:
        if (auto attached = decode::lensAttached(data)) {
            runOnMainThread([weakP, attached = *attached] {
                if (auto p = weakP.lock())
                    p->isLensAttached.set(attached);
            });
        } else {
            refused();
        }
        break;
    case CharacteristicType::HardwareRevision:
    case CharacteristicType::ManufacturerName:
    case CharacteristicType::FirmwareRevision:
    case CharacteristicType::SoftwareRevision: {
        std::weak_ptr<Characteristic> weak = shared_from_this();
        runOnMainThread([weak, data, type = type_] {
            if (auto self = weak.lock())
                self->onDeviceInformationUpdated(type, data);
        });
        break;
    }
    case CharacteristicType::DFUControlPoint:
        onControlPointUpdated(data);
        break;
    case CharacteristicType::DFUPacket:
        break;
    case CharacteristicType::DFUVersion:
        if (auto v = decode::dfuVersion(data)) {
            LogDebug(fmt::format("{} updated dfu version {}", caseName(type_), *v));
            runOnMainThread([weakP, v = *v] {
                if (auto p = weakP.lock()) {
                    p->isBootloader.set(v == 6);
                    p->setNeedsUnpairing(v != 0 && v != 6);
                }
            });
        } else {
            refused();
        }
        break;
    case CharacteristicType::HIDEnabled:
        if (auto on = decode::hidEnabled(data))
            result = *on;
        else
            refused();
        break;
    }
    complete(readCallbacks_, std::move(result), error);
}

void Characteristic::onBatteryLevelUpdated(int level)
{
    if (auto p = peripheral())
        p->onBatteryLevel(level);
}

void Characteristic::onControlPointUpdated(const Bytes &data)
{
    auto response = FirmwareResponse::fromBytes(data);
    auto p = peripheral();
    if (!response) {
        LogError(fmt::format("- {} onControlPointUpdated could not load response data from {}", caseName(type_),
                             static_cast<const void *>(data.data())));
        if (p && p->firmwareManager())
            p->firmwareManager()->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::responseDataInvalid, std::nullopt});
        return;
    }
    if (p && p->firmwareManager())
        p->firmwareManager()->onFirmwareResponse(*response);
}

void Characteristic::onDeviceInformationUpdated(CharacteristicType type, const Bytes &data)
{
    auto text = decode::asciiText(data);
    if (!text)
        return;
    if (auto p = peripheral())
        p->onDeviceInformationText(type, *text);
}

// --- BaseService ------------------------------------------------------------------------

BaseService::BaseService(ServiceType type) : serviceType_(type), uuid_(caseconnector::uuid(type)) {}

std::shared_ptr<BaseService> BaseService::make(ServiceType type, const std::vector<CharacteristicType> &characteristicTypes)
{
    auto s = std::shared_ptr<BaseService>(new BaseService(type));
    for (auto t : characteristicTypes) {
        auto c = std::make_shared<Characteristic>(t);
        s->characteristics_.push_back(c);
    }
    return s;
}

BaseService::~BaseService()
{
    LogVerbose(fmt::format("[DEINIT] service: {}", caseName(serviceType_)));
}

std::shared_ptr<VantorPeripheral> BaseService::peripheral() const
{
    std::lock_guard lock(mutex_);
    return peripheral_.lock();
}

std::shared_ptr<bt::Service> BaseService::service() const
{
    std::lock_guard lock(mutex_);
    return service_;
}

void BaseService::attach(std::weak_ptr<VantorPeripheral> peripheral, std::shared_ptr<bt::Service> service)
{
    std::lock_guard lock(mutex_);
    peripheral_ = std::move(peripheral);
    service_ = std::move(service);
    for (auto &c : characteristics_)
        c->setService(weak_from_this());
}

std::vector<BluetoothUUID> BaseService::characteristicUUIDs() const
{
    std::vector<BluetoothUUID> out;
    for (auto &c : characteristics_)
        out.push_back(c->uuid());
    return out;
}

void BaseService::updateDiscoveredCharacteristics(const std::vector<std::shared_ptr<bt::Characteristic>> &found)
{
    for (auto &c : found) {
        auto it = std::find_if(characteristics_.begin(), characteristics_.end(),
                               [&](auto &m) { return m->uuid() == c->uuid(); });
        if (it == characteristics_.end()) {
            LogWarn("Could not find characteristic with UUID: " + c->uuid().string());
            continue;
        }
        auto &m = *it;
        m->attach(weak_from_this(), c);
        LogVerbose(fmt::format("discovered: Characteristic {} isNotifying: Optional({}) ", m->name(), c->isNotifying()));
        if (shouldNotify(m->characteristicType()))
            m->setNotify(true);
        if (shouldRead(m->characteristicType()))
            m->readValue(nullptr);
    }
}

std::vector<std::shared_ptr<Characteristic>> BaseService::getCharacteristicsWithTypes(const std::vector<CharacteristicType> &types,
                                                                                       bool discoveredOnly) const
{
    std::vector<std::shared_ptr<Characteristic>> out;
    for (auto &c : characteristics_)
        if (std::find(types.begin(), types.end(), c->characteristicType()) != types.end() &&
            (!discoveredOnly || c->cbCharacteristic()))
            out.push_back(c);
    return out;
}

std::shared_ptr<Characteristic> BaseService::findCharacteristic(const bt::Characteristic &platform) const
{
    for (auto &c : characteristics_)
        if (auto bound = c->cbCharacteristic(); bound && bound->uuid() == platform.uuid())
            return c;
    return nullptr;
}

}  // namespace caseconnector
