#include <VantorCaseConnector/Connector.h>

#include <VantorCaseConnector/Environment.h>

namespace caseconnector {

namespace {
const char kSpecificKey = 0;
constexpr std::intptr_t kMarker = 0x42;
}  // namespace

const std::shared_ptr<platform::dispatch::Queue> &connectorQueue()
{
    static const std::shared_ptr<platform::dispatch::Queue> queue = [] {
        auto q = platform::dispatch::Queue::makeSerial(std::string(kMakerIdentifierPrefix) + ".vantorcase.dispatch_queue");
        q->setSpecific(&kSpecificKey, kMarker);
        return q;
    }();
    return queue;
}

platform::dispatch::Queue::SpecificKey connectorQueueKey()
{
    return &kSpecificKey;
}

bool isOnConnectorQueue()
{
    return platform::dispatch::Queue::currentSpecific(&kSpecificKey) == kMarker;
}

void runOnConnectorQueue(std::function<void()> work)
{
    if (isOnConnectorQueue())
        work();
    else
        connectorQueue()->async(std::move(work));
}

void runOnMainThread(std::function<void()> work)
{
    if (platform::dispatch::MainQueue::isMainThread())
        work();
    else
        platform::dispatch::Queue::main()->async(std::move(work));
}

}  // namespace caseconnector
