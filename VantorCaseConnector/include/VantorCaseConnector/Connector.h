#pragma once
// The connector queue: the one serial queue on which all Bluetooth work of the
// connector runs, and the two rules by which work gets onto it or onto the main thread.

#include <Platform/Dispatch/Dispatch.h>

#include <functional>
#include <memory>

namespace caseconnector {

// "<prefix>.vantorcase.dispatch_queue", tagged 0x42 under connectorQueueKey().
const std::shared_ptr<platform::dispatch::Queue> &connectorQueue();
platform::dispatch::Queue::SpecificKey connectorQueueKey();
bool isOnConnectorQueue();

// At once when already on the connector queue, else asynchronously on it.
void runOnConnectorQueue(std::function<void()> work);
// At once on the main thread, else asynchronously on the main queue.
void runOnMainThread(std::function<void()> work);

}  // namespace caseconnector
