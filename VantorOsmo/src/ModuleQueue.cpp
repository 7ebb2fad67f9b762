/*
 * Provides the module's one serial queue, tagged so that code can tell whether it is already
 * running on it.
 */
#include <VantorOsmo/ModuleQueue.h>

namespace osmo {

namespace dispatch = platform::dispatch;

namespace {
// Its address is the key; the value is not used.
const char kSpecificKey = 0;
}

dispatch::Queue::SpecificKey dispatchSpecificKey()
{
    return &kSpecificKey;
}

const std::shared_ptr<dispatch::Queue> &dispatchQueue()
{
    // Never destroyed: pool threads may still run its work while the process exits.
    static const std::shared_ptr<dispatch::Queue> &queue = *new std::shared_ptr<dispatch::Queue>([] {
        auto q = dispatch::Queue::makeSerial("com.vantor.capture.vantorosmo.dispatch_queue");
        q->setSpecific(dispatchSpecificKey(), kDispatchSpecificValue);
        return q;
    }());
    return queue;
}

void runOnDispatchQueue(std::function<void()> work)
{
    const auto &queue = dispatchQueue();
    // On the queue, work finishes before this returns and overtakes work already waiting; from
    // elsewhere it runs later, in order.
    if (dispatch::Queue::currentSpecific(dispatchSpecificKey()) == kDispatchSpecificValue)
        work();
    else
        queue->async(std::move(work));
}

}  // namespace osmo
