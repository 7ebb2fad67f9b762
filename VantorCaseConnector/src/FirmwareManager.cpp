#include <VantorCaseConnector/FirmwareManager.h>

#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/Log.h>
#include <VantorCaseConnector/VantorPeripheral.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace caseconnector {

namespace bt = platform::bluetooth;
namespace rx = platform::reactive;

// --- FirmwareFile -------------------------------------------------------------------

namespace {

std::optional<Bytes> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

std::optional<std::filesystem::path> resource(const char *extension)
{
    const auto folder = resourceDirectory();
    if (folder.empty())
        return std::nullopt;
    auto path = folder / (std::string("application_case.") + extension);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

}  // namespace

void FirmwareFile::loadBinFile(FirmwareUpdateType type, const std::function<void(const std::optional<Bytes> &)> &callback)
{
    auto fail = [&] {
        if (callback)
            callback(std::nullopt);
    };
    if (type != FirmwareUpdateType::application) {
        LogError("loadBinFile: only application dfu is currently supported");
        return fail();
    }
    auto path = resource("bin");
    if (!path) {
        LogError("loadBinFile: could not load file url for application .BIN file");
        return fail();
    }
    auto data = readFile(*path);
    if (!data) {
        LogError("loadBinFile: could not load data for .BIN file at url " + path->string());
        return fail();
    }
    LogInfo(fmt::format("loadBinFile: loaded file with size {}", data->size()));
    const std::size_t size = data->size();
    numberOfPackets = int((size + kPacketSize - 1) / kPacketSize);
    bytesInLastPacket = std::uint8_t(size % kPacketSize == 0 ? kPacketSize : size % kPacketSize);
    binData = std::move(*data);
    currentPacket = 0;
    lastPacketWritten = false;
    binFileSize = size;
    percentComplete = 0;
    if (size == 0)
        return fail();
    if (callback)
        callback(binData);
}

std::optional<Bytes> FirmwareFile::loadDatFile(FirmwareUpdateType type)
{
    if (type != FirmwareUpdateType::application) {
        LogError("[ERROR] loadDatFile: only application dfu is currently supported");
        return std::nullopt;
    }
    auto path = resource("dat");
    if (!path) {
        LogError("[ERROR] loadDatFile: could not load file url for application .DAT file");
        return std::nullopt;
    }
    auto data = readFile(*path);
    if (!data)
        LogError("[ERROR] loadDatFile: could not load data for .DAT file at url " + path->string());
    return data;
}

std::optional<Bytes> FirmwareFile::nextBinDataPacket()
{
    if (!numberOfPackets || !bytesInLastPacket || lastPacketWritten || !binData || binFileSize == 0)
        return std::nullopt;
    const int n = *numberOfPackets;
    const std::size_t start = std::size_t(currentPacket) * kPacketSize;
    if (currentPacket >= n - 1) {
        const std::size_t end = std::min(binData->size(), start + *bytesInLastPacket);
        Bytes packet(binData->begin() + std::ptrdiff_t(start), binData->begin() + std::ptrdiff_t(end));
        ++currentPacket;
        lastPacketWritten = true;
        percentComplete = 100;
        return packet;
    }
    Bytes packet(binData->begin() + std::ptrdiff_t(start), binData->begin() + std::ptrdiff_t(start + kPacketSize));
    percentComplete = int(double(start) / double(binFileSize) * 100.0);
    ++currentPacket;
    return packet;
}

// --- FirmwareManager --------------------------------------------------------------------

std::shared_ptr<FirmwareManager> FirmwareManager::make(std::weak_ptr<VantorPeripheral> peripheral, const std::shared_ptr<BaseService> &dfu)
{
    auto cp = dfu->getCharacteristicsWithTypes({CharacteristicType::DFUControlPoint}, false);
    auto packet = dfu->getCharacteristicsWithTypes({CharacteristicType::DFUPacket}, false);
    if (cp.empty() || packet.empty()) {
        LogError("could not initialize. nil controlPointChar or nil packetChar");
        return nullptr;
    }
    auto m = std::shared_ptr<FirmwareManager>(new FirmwareManager());
    m->peripheral_ = std::move(peripheral);
    m->controlPointChar_ = cp.front();
    m->packetChar_ = packet.front();
    std::weak_ptr<FirmwareManager> weak = m;
    runOnMainThread([weak] {
        if (auto self = weak.lock())
            self->setupBindings();
    });
    return m;
}

FirmwareManager::~FirmwareManager()
{
    {
        std::lock_guard lock(watchdogMutex_);
        if (watchdog_)
            watchdog_->cancel();
    }
    deinit_.second.sendCompleted();
    LogVerbose("[DEINIT]");
}

void FirmwareManager::setWatchdogs(FirmwareWatchdogs w)
{
    std::lock_guard lock(watchdogMutex_);
    watchdogs_ = w;
}

void FirmwareManager::setupBindings()
{
    auto p = peripheral_.lock();
    if (!p)
        return;
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    isUpdateInProgress.bind(updateStep.producer().observeOnMain().map([](const FirmwareUpdateStep &s) { return isInProgress(s); }));
    // Re-pairing decides how an activated update ends. The observation stays for the
    // life of the manager, so that every later update ends the same way.
    p->needsRepairing.producer().observeOnMain().takeUntil(deinit_.first).start(lifetime_, [weak](const bool &needs) {
        auto self = weak.lock();
        if (self && self->updateStep.value() == FirmwareUpdateStep::sendActivateAndReset)
            self->setStep(needs ? FirmwareUpdateStep::needsRepairing : FirmwareUpdateStep::finished);
    });
    isUpdateInProgress.producer().observeOnMain().start(lifetime_, [weak](const bool &inProgress) {
        if (auto self = weak.lock(); self && !inProgress)
            self->uploadProgress.set(0);
    });
    p->isBootloader.producer()
        .observeOnMain()
        .skipNil()
        .takeUntil(deinit_.first)
        .start(
            lifetime_,
            [weak](const bool &bootloader) {
                auto self = weak.lock();
                if (!self)
                    return;
                const auto step = self->updateStep.value();
                if (!bootloader) {
                    if (step != FirmwareUpdateStep::sendActivateAndReset)
                        self->setStep(FirmwareUpdateStep::notUpdating);
                } else if (self->isUpdateInProgress.value()) {
                    self->handleBootloaderConnection();
                } else if (step == FirmwareUpdateStep::sendResetSystem) {
                    self->setStep(FirmwareUpdateStep::waitingForUpdate);
                }
            },
            [] { LogInfo("_deinitSignal sent terminating event"); });
}

void FirmwareManager::setStep(FirmwareUpdateStep step)
{
    ++stepGeneration_;
    updateStep.set(step);
    armWatchdog(step);
}

void FirmwareManager::armWatchdog(FirmwareUpdateStep step)
{
    // Every step that waits for the case has a time limit; one that passes fails the
    // update (and so offers a retry) instead of leaving it in progress for ever.
    std::lock_guard lock(watchdogMutex_);
    if (watchdog_)
        watchdog_->cancel();
    watchdog_.reset();
    const int i = int(step);
    if (i < int(FirmwareUpdateStep::enableNotifyControlPoint) || i > int(FirmwareUpdateStep::sendActivateAndReset))
        return;
    const bool restart = step == FirmwareUpdateStep::sendStartDfu || step == FirmwareUpdateStep::sendActivateAndReset;
    const auto limit = restart ? watchdogs_.restart : watchdogs_.step;
    const auto generation = stepGeneration_.load();
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    watchdog_ = std::make_shared<platform::dispatch::WorkItem>([weak, generation, step] {
        auto self = weak.lock();
        if (!self || self->stepGeneration_.load() != generation)
            return;
        LogError(fmt::format("no answer from the case in step {}", caseName(step)));
        self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::timedOut, std::nullopt});
    });
    platform::dispatch::Queue::main()->asyncAfter(limit, watchdog_);
}

void FirmwareManager::handleBootloaderConnection()
{
    LogDebug(fmt::format("handleBootloaderConnection. isUpdating: {} updateStep: {}",
                         isUpdateInProgress.value() ? "true" : "false", caseName(updateStep.value())));
    enableNotifyOnControlPointCharacteristic();
}

void FirmwareManager::writeControlPoint(const Bytes &payload, FirmwareUpdateStep step,
                                        std::function<void(const std::optional<BluetoothError> &)> onDone)
{
    auto cp = controlPointChar_.lock();
    if (!cp || linkLost_)
        return;
    const auto generation = stepGeneration_.load();
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    CharacteristicCallback callback;
    if (onDone)
        callback = [weak, generation, step, onDone](const std::optional<CharacteristicValue> &, const std::optional<BluetoothError> &error) {
            auto self = weak.lock();
            // A completion that arrives after the update moved on (a failure, a
            // disconnection, a new begin) belongs to a step that is over.
            if (!self || self->stepGeneration_.load() != generation || self->updateStep.value() != step)
                return;
            onDone(error);
        };
    else
        callback = [](const std::optional<CharacteristicValue> &, const std::optional<BluetoothError> &) {};
    cp->writeValue(payload, bt::WriteType::withResponse, std::move(callback));
}

void FirmwareManager::enableNotifyOnControlPointCharacteristic()
{
    linkLost_ = false;  // a new begin, or the case back in its bootloader
    setStep(FirmwareUpdateStep::enableNotifyControlPoint);
    const auto generation = stepGeneration_.load();
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnConnectorQueue([weak, generation] {
        auto self = weak.lock();
        auto cp = self ? self->controlPointChar_.lock() : nullptr;
        if (!cp)
            return;
        auto platform = cp->cbCharacteristic();
        if (platform && platform->isNotifying()) {
            LogWarn("enableNotifyOnControlPointCharacteristic is already notifying control point characteristic. starting dfu");
            self->sendStartDfuOnControlPointCharacteristic();
            return;
        }
        LogDebug("enabling control point characteristic");
        cp->setNotify(true, [weak, generation](bool on) {
            auto self = weak.lock();
            if (!self || self->stepGeneration_.load() != generation)
                return;
            if (on) {
                self->sendStartDfuOnControlPointCharacteristic();
            } else {
                LogError("enableNotifyOnControlPointCharacteristic failed. could not notify control point characteristic");
                self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::controlPointNotify, std::nullopt});
            }
        });
    });
}

void FirmwareManager::sendStartDfuOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendStartDfu);
    LogDebug("sending start DFU control point characteristic");
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    writeControlPoint(FirmwareRequest{RequestCode::startDfu, FirmwareUpdateType::application}.payLoad(),
                      FirmwareUpdateStep::sendStartDfu, [weak](const std::optional<BluetoothError> &error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          if (error) {
                              LogError("error sending start dfu: " + error->description);
                              self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::startDfu, error});
                              return;
                          }
                          auto p = self->peripheral_.lock();
                          if (p && p->isBootloader.value().value_or(false))
                              self->sendFirmwareFileSizeOnPacketCharacteristic();
                          else
                              LogInfo("SendStartDfu bailing. We are not in bootloader mode");
                      });
}

void FirmwareManager::sendFirmwareFileSizeOnPacketCharacteristic()
{
    setStep(FirmwareUpdateStep::sendFirmwareFileSize);
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self || self->linkLost_)
            return;
        LogDebug("sending firmware file size on packet characteristic");
        std::optional<Bytes> image;
        self->file_.loadBinFile(FirmwareUpdateType::application, [&](const std::optional<Bytes> &data) { image = data; });
        if (!image || image->empty()) {
            LogError("could not load firmware file");
            self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::firmwareFileLoad, std::nullopt});
            return;
        }
        auto packet = self->packetChar_.lock();
        if (!packet) {
            LogError("missing packet characteristic");
            self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::packetCharacteristicMissing, std::nullopt});
            return;
        }
        auto record = FirmwareRequest::firmwareFileSizePayload(FirmwareUpdateType::application, image->size());
        if (!record) {
            LogError("could not load firmware file");
            self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::firmwareFileLoad, std::nullopt});
            return;
        }
        packet->writeValue(*record, bt::WriteType::withoutResponse, nullptr);
    });
}

void FirmwareManager::sendStartInitializeDfuPacketOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendStartInitializeDfuPacket);
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    writeControlPoint(FirmwareRequest{RequestCode::initializeDfuParameters}.payLoad(), FirmwareUpdateStep::sendStartInitializeDfuPacket,
                      [weak](const std::optional<BluetoothError> &error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          if (error) {
                              LogError("error sending start initialize packet: " + error->description);
                              self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::startInitPacket, error});
                              return;
                          }
                          self->sendInitializePacketDataOnPacketCharacteristic();
                      });
}

void FirmwareManager::sendInitializePacketDataOnPacketCharacteristic()
{
    setStep(FirmwareUpdateStep::sendInitializeDfuPacketData);
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self || self->linkLost_)
            return;
        auto init = FirmwareFile::loadDatFile(FirmwareUpdateType::application);
        if (!init) {
            LogError("sendInitializePacketDataOnPacketCharacteristic could not load dat file");
            self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::datFileLoad, std::nullopt});
            return;
        }
        auto packet = self->packetChar_.lock();
        if (!packet)
            return;
        // An attribute write carries at most 20 bytes at the default payload size: a
        // longer init packet goes in 20-byte writes, in order.
        for (std::size_t at = 0; at < init->size(); at += FirmwareFile::kPacketSize) {
            const auto end = std::min(init->size(), at + FirmwareFile::kPacketSize);
            packet->writeValue(Bytes(init->begin() + std::ptrdiff_t(at), init->begin() + std::ptrdiff_t(end)),
                               bt::WriteType::withoutResponse, nullptr);
        }
        self->sendEndInitializeDfuPacketOnControlPointCharacteristic();
    });
}

void FirmwareManager::sendEndInitializeDfuPacketOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendEndInitializeDfuPacket);
    writeControlPoint(FirmwareRequest{RequestCode::initializeDfuParameters, FirmwareUpdateType::application, true}.payLoad(),
                      FirmwareUpdateStep::sendEndInitializeDfuPacket,
                      [weak = weak_from_this()](const std::optional<BluetoothError> &error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          if (error) {
                              LogError("error sending end initialize packet: " + error->description);
                              self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::endInitPacket, error});
                              return;
                          }
                          LogDebug("[OK] sendEndInitializeDfuPacketOnControlPointCharacteristic responded");
                      });
}

void FirmwareManager::sendEnablePacketNotificationOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendEnablePacketNotification);
    writeControlPoint(FirmwareRequest{RequestCode::packetReceipt}.payLoad(), FirmwareUpdateStep::sendEnablePacketNotification,
                      [weak = weak_from_this()](const std::optional<BluetoothError> &error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          if (error) {
                              LogError("error sending enable packet notification: " + error->description);
                              self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::enablePacketNotification, error});
                              return;
                          }
                          self->sendReceiveFirmwareImageOnControlPointCharacteristic();
                      });
}

void FirmwareManager::sendReceiveFirmwareImageOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendReceiveFirmwareImage);
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->writeControlPoint(FirmwareRequest{RequestCode::receiveFirmwareImage}.payLoad(), FirmwareUpdateStep::sendReceiveFirmwareImage,
                                [weak](const std::optional<BluetoothError> &error) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    if (error) {
                                        LogError("error sending receive firmware image: " + error->description);
                                        self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::receiveFirmwareImage, error});
                                        return;
                                    }
                                    self->setStep(FirmwareUpdateStep::sendFilePackets);
                                    self->sendFilePacketOnPacketCharacteristic();
                                });
    });
}

void FirmwareManager::sendFilePacketOnPacketCharacteristic()
{
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnConnectorQueue([weak] {
        auto self = weak.lock();
        auto packet = self ? self->packetChar_.lock() : nullptr;
        if (!packet || self->linkLost_ || self->updateStep.value() != FirmwareUpdateStep::sendFilePackets)
            return;
        for (int i = 0; i < kPacketsPerReceipt; ++i) {
            auto next = self->file_.nextBinDataPacket();
            if (!next)
                break;
            packet->writeValue(*next, bt::WriteType::withoutResponse, nullptr);
            if (self->uploadProgress.value() != self->file_.percentComplete)
                self->uploadProgress.set(self->file_.percentComplete);
            LogVerbose(fmt::format("sent file packets. current progress: {}", self->uploadProgress.value()));
        }
        if (self->updateStep.value() == FirmwareUpdateStep::sendFilePackets)
            self->armWatchdog(FirmwareUpdateStep::sendFilePackets);  // progress restarts the time limit
    });
}

void FirmwareManager::sendValidateFirmwareOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendValidateFirmware);
    writeControlPoint(FirmwareRequest{RequestCode::validateFirmware}.payLoad(), FirmwareUpdateStep::sendValidateFirmware,
                      [weak = weak_from_this()](const std::optional<BluetoothError> &error) {
                          auto self = weak.lock();
                          if (!self)
                              return;
                          if (error) {
                              LogError("error sending validate firmware: " + error->description);
                              self->onFirmwareUpdateFailed({FirmwareUpdateError::Kind::validateFirmware, error});
                              return;
                          }
                          LogDebug("[OK] validate firmware success!");
                      });
}

void FirmwareManager::sendActivateAndResetOnControlPointCharacteristic()
{
    setStep(FirmwareUpdateStep::sendActivateAndReset);
    writeControlPoint(FirmwareRequest{RequestCode::activateAndReset}.payLoad(), FirmwareUpdateStep::sendActivateAndReset, nullptr);
}

namespace {
// The step in which the case's successful answer to `request` is awaited.
std::optional<FirmwareUpdateStep> stepAwaiting(RequestCode request)
{
    switch (request) {
    case RequestCode::startDfu: return FirmwareUpdateStep::sendFirmwareFileSize;
    case RequestCode::initializeDfuParameters: return FirmwareUpdateStep::sendEndInitializeDfuPacket;
    case RequestCode::receiveFirmwareImage: return FirmwareUpdateStep::sendFilePackets;
    case RequestCode::validateFirmware: return FirmwareUpdateStep::sendValidateFirmware;
    default: return std::nullopt;
    }
}
}  // namespace

void FirmwareManager::onFirmwareResponse(const FirmwareResponse &response)
{
    if (linkLost_) {
        LogWarn("onFirmwareResponse ignored: the case's link was lost " + response.description());
        return;
    }
    if (!response.responseCode || !response.requestCode || !response.responseStatus) {
        LogError("onFirmwareResponse has invalid data " + response.description());
        onFirmwareUpdateFailed({FirmwareUpdateError::Kind::responseDataInvalid, std::nullopt});
        return;
    }
    if (*response.responseCode == ResponseCode::packetReceipt) {
        sendFilePacketOnPacketCharacteristic();
        return;
    }
    if (*response.responseStatus == ResponseStatus::successful) {
        // A success that answers no step now waiting (a late or repeated reply) moves nothing on.
        const auto awaiting = stepAwaiting(*response.requestCode);
        if (awaiting && *awaiting != updateStep.value()) {
            LogWarn(std::string("onFirmwareResponse ignored a reply outside its step: ") + caseName(*response.requestCode)
                    + " in " + caseName(updateStep.value()));
            return;
        }
    }
    if (*response.responseStatus != ResponseStatus::successful) {
        LogError(std::string("onFirmwareResponse received unsuccessful response status: ") + caseName(*response.responseStatus));
        onFirmwareUpdateFailed({FirmwareUpdateError::Kind::responseDataInvalid, std::nullopt});
        return;
    }
    switch (*response.requestCode) {
    case RequestCode::startDfu:
        sendStartInitializeDfuPacketOnControlPointCharacteristic();
        break;
    case RequestCode::initializeDfuParameters:
        sendEnablePacketNotificationOnControlPointCharacteristic();
        break;
    case RequestCode::receiveFirmwareImage:
        sendValidateFirmwareOnControlPointCharacteristic();
        break;
    case RequestCode::validateFirmware:
        sendActivateAndResetOnControlPointCharacteristic();
        break;
    default:
        LogWarn(std::string("onFirmwareResponse received unhandled requestCode: ") + caseName(*response.requestCode));
        break;
    }
}

void FirmwareManager::onFirmwareUpdateFailed(FirmwareUpdateError error)
{
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnMainThread([weak, error] {
        auto self = weak.lock();
        if (!self)
            return;
        self->setStep(FirmwareUpdateStep::failed);
        self->firmwareUpdateError.set(error);
        self->sendResetSystemOnControlPointCharacteristic();
    });
}

void FirmwareManager::sendResetSystemOnControlPointCharacteristic()
{
    LogDebug("ATTEMPT SEND RESET SYSTEM");
    if (updateStep.value() == FirmwareUpdateStep::sendResetSystem)
        return;
    setStep(FirmwareUpdateStep::sendResetSystem);
    writeControlPoint(FirmwareRequest{RequestCode::resetSystem}.payLoad(), FirmwareUpdateStep::sendResetSystem, nullptr);
}

void FirmwareManager::handleDisconnection()
{
    if (isDisconnectionUnexpected(updateStep.value())) {
        // At once, on the thread that heard of the loss: a reply or completion already
        // queued behind it must find the update over.
        linkLost_ = true;
        ++stepGeneration_;
    }
    std::weak_ptr<FirmwareManager> weak = weak_from_this();
    runOnMainThread([weak] {
        auto self = weak.lock();
        if (!self || !isDisconnectionUnexpected(self->updateStep.value()))
            return;
        self->setStep(FirmwareUpdateStep::failed);
        self->firmwareUpdateError.set({FirmwareUpdateError::Kind::disconnectedUnexpectedly, std::nullopt});
        if (auto cp = self->controlPointChar_.lock())
            cp->clearReadWriteQueues();
        if (auto packet = self->packetChar_.lock())
            packet->clearReadWriteQueues();
    });
}

}  // namespace caseconnector
