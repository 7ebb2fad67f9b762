/*
 * Implements the platform-neutral half of the Bluetooth API: UUID parsing and formatting, the
 * client-side objects for peripherals, services and characteristics, and the choice of backend.
 * Those client objects hold the last known state behind their own mutexes; a backend fills them
 * through the setters and clients read copies. They point upward with weak references
 * (characteristic to service, service to peripheral), so the tree has no ownership cycle.
 * makeCentralManager() goes through backend(), which creates a backend on first use, so
 * setBackend() has to run before that to avoid the default being built.
 */
#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Bluetooth/Simulated.h>

#include "BackendSelection.h"

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <cstdlib>
#include <random>

#include <fmt/format.h>

namespace platform::bluetooth {

namespace {

// 0000xxxx-0000-1000-8000-00805F9B34FB
constexpr std::array<std::uint8_t, 16> kBase = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Accepts three spellings: "180F", "0x180F" and the 36-character dashed form, with hex digits in
// either case. Other input, including a dashless 32-digit string, gives nullopt. The prefix is
// stripped only at length 6, so "0x18" stays four characters long and fails on the 'x'.
std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() == 6 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    if (text.size() == 4) {
        std::uint16_t v = 0;
        for (char c : text) {
            const int h = hexValue(c);
            if (h < 0)
                return std::nullopt;
            // Shifts one hex digit in per pass: "180F" goes 1, 24, 384, 6159 (0x180F). Four digits
            // cannot overflow 16 bits.
            v = std::uint16_t(v * 16 + h);
        }
        return from16(v);
    }
    if (text.size() != 36)
        return std::nullopt;
    UUID u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Dashes are required at exactly these offsets. The groups between them have even length,
        // so text[i + 1] below never reads a dash or runs past the end, and 32 digits fill the 16
        // bytes exactly.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes[byte++] = std::uint8_t(hi * 16 + lo);
        i += 2;
    }
    return u;
}

// For UUIDs written as constants in code: malformed text ends the process. Use parse() for text
// that comes from outside.
UUID UUID::of(std::string_view text)
{
    auto u = parse(text);
    if (!u)
        std::abort();
    return *u;
}

UUID UUID::from16(std::uint16_t value)
{
    UUID u;
    u.bytes = kBase;
    // The short value sits in bytes 2 and 3, high byte first: 0x180F gives 18 0F, which string()
    // turns back into "180F".
    u.bytes[2] = std::uint8_t(value >> 8);
    u.bytes[3] = std::uint8_t(value & 0xFF);
    return u;
}

UUID UUID::random()
{
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    // The engine is shared by the whole process and is not thread-safe, so both draws are made
    // under the lock.
    std::lock_guard lock(mutex);
    UUID u;
    for (std::size_t i = 0; i < 16; i += 8) {
        const auto v = engine();
        for (std::size_t j = 0; j < 8; ++j)
            u.bytes[i + j] = std::uint8_t(v >> (8 * j));
    }
    // Stamps version 4 into the high nibble of byte 6 and the standard variant into the top two
    // bits of byte 8, keeping the other bits random: 0xA7 becomes 0x47 and 0xFF becomes 0xBF.
    u.bytes[6] = std::uint8_t((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = std::uint8_t((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string UUID::string() const
{
    // Only bytes 2 and 3 may differ from the base for the four-digit form. One other differing
    // byte forces the full form, so the short text still identifies the UUID and parse() can read
    // it back.
    bool onBase = bytes[0] == 0 && bytes[1] == 0;
    for (std::size_t i = 4; i < 16 && onBase; ++i)
        onBase = bytes[i] == kBase[i];
    if (onBase)
        return fmt::format("{:02X}{:02X}", bytes[2], bytes[3]);
    return fullString();
}

std::string UUID::fullString() const
{
    std::string s;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += fmt::format("{:02X}", bytes[i]);
    }
    return s;
}

const char *text(PeripheralState state)
{
    switch (state) {
    case PeripheralState::disconnected: return "disconnected";
    case PeripheralState::connecting: return "connecting";
    case PeripheralState::connected: return "connected";
    case PeripheralState::disconnecting: return "disconnecting";
    }
    // Reached only for a value outside the enumerators, for example one made by a cast.
    return "unknown";
}

// --- Characteristic, Service -------------------------------------------------------

Characteristic::Characteristic(UUID uuid, std::uint32_t properties, std::weak_ptr<Service> service)
    : uuid_(uuid), properties_(properties), service_(std::move(service))
{
}

std::optional<Bytes> Characteristic::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

bool Characteristic::isNotifying() const
{
    std::lock_guard lock(mutex_);
    return notifying_;
}

std::string Characteristic::description() const
{
    // mutex_ is not held here, because isNotifying() takes it itself.
    return fmt::format("<Characteristic: UUID = {}, notifying = {}>", uuid_.string(), isNotifying() ? "YES" : "NO");
}

void Characteristic::setValue(std::optional<Bytes> value)
{
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
}

void Characteristic::setNotifying(bool on)
{
    std::lock_guard lock(mutex_);
    notifying_ = on;
}

Service::Service(UUID uuid, std::weak_ptr<Peripheral> peripheral) : uuid_(uuid), peripheral_(std::move(peripheral)) {}

// nullopt means no list has been set yet, which is different from an empty list. The caller gets
// its own vector, but the characteristics in it are shared.
std::optional<std::vector<std::shared_ptr<Characteristic>>> Service::characteristics() const
{
    std::lock_guard lock(mutex_);
    return characteristics_;
}

std::string Service::description() const
{
    return fmt::format("<Service: UUID = {}>", uuid_.string());
}

void Service::setCharacteristics(std::vector<std::shared_ptr<Characteristic>> list)
{
    std::lock_guard lock(mutex_);
    characteristics_ = std::move(list);
}

// --- Peripheral --------------------------------------------------------------------

Peripheral::Peripheral(UUID identifier) : identifier_(identifier) {}
Peripheral::~Peripheral() = default;

std::optional<std::string> Peripheral::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

PeripheralState Peripheral::state() const
{
    return state_.value();
}

std::optional<std::vector<std::shared_ptr<Service>>> Peripheral::services() const
{
    std::lock_guard lock(mutex_);
    return services_;
}

void Peripheral::setDelegate(std::weak_ptr<PeripheralDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<PeripheralDelegate> Peripheral::delegate() const
{
    std::lock_guard lock(mutex_);
    // The result is null once the delegate has been destroyed. Otherwise the returned pointer
    // keeps it alive while the caller uses it.
    return delegate_.lock();
}

std::string Peripheral::description() const
{
    // The name and the state are read one after the other under separate protection, so the text
    // may mix values from either side of a change.
    const auto n = name();
    return fmt::format("<Peripheral: {}, name = {}, state = {}>", identifier_.fullString(), n ? *n : "(null)",
                       text(state()));
}

void Peripheral::setName(std::optional<std::string> name)
{
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void Peripheral::setState(PeripheralState state)
{
    state_.set(state);
}

void Peripheral::setServices(std::optional<std::vector<std::shared_ptr<Service>>> services)
{
    std::lock_guard lock(mutex_);
    services_ = std::move(services);
}

// --- CentralManager ------------------------------------------------------------------

CentralManager::CentralManager(std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue)
    : delegate_(std::move(delegate)), queue_(queue ? std::move(queue) : dispatch::Queue::main())
{
}

CentralManager::~CentralManager() = default;

ManagerState CentralManager::state() const
{
    // The state is kept as an atomic integer, so it can be read from any thread without a lock.
    return ManagerState(state_.load());
}

void CentralManager::setState(ManagerState state)
{
    state_ = int(state);
}

// --- Backend -------------------------------------------------------------------------

namespace {

std::mutex backendMutex;
std::shared_ptr<Backend> currentBackend;

std::shared_ptr<Backend> defaultBackend()
{
    // Only the exact value "bluez" asks for the BlueZ backend. An unset variable or another value
    // selects the simulated world, and so does a BlueZ factory that returns null, after an error
    // is logged.
    const char *name = std::getenv("VANTOR_BLUETOOTH_BACKEND");
    if (name && std::string_view(name) == "bluez") {
        if (auto b = detail::makeBlueZBackendFromEnvironment())
            return b;
        log::Logger("com.vantor.platform", "bluetooth").error("BlueZ backend unavailable; using the simulated world");
    }
    return simulated::World::make();
}

}  // namespace

// Passing null clears the choice, and the next backend() call builds the default again. Callers
// that already hold the old backend keep it.
void setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

std::shared_ptr<Backend> backend()
{
    std::lock_guard lock(backendMutex);
    // Created while the lock is held, so two threads making the first call get the same instance.
    if (!currentBackend)
        currentBackend = defaultBackend();
    return currentBackend;
}

std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                   std::shared_ptr<dispatch::Queue> queue, const CentralOptions &options)
{
    return backend()->makeCentralManager(std::move(delegate), std::move(queue), options);
}

}  // namespace platform::bluetooth
