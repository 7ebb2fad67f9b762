#include <Camera/CameraQueues.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <atomic>

namespace camera {

using platform::dispatch::Queue;

namespace {
// The queue-specific key: its address tells the camera queue (0) and the main queue (255) apart.
const char kQueueKey = 0;

std::shared_ptr<Queue> makeQueue(const char *suffix)
{
    return Queue::makeSerial(std::string(kOrganisationPrefix) + suffix);
}
}  // namespace

namespace queues {

// The queues are never destroyed: a camera whose last reference goes on a pool
// thread while the process exits still reaches them.

std::shared_ptr<Queue> camera()
{
    static const std::shared_ptr<Queue> &queue = *new std::shared_ptr<Queue>([] {
        auto q = makeQueue(".camera.dispatch_queue");
        q->setSpecific(&kQueueKey, 0);
        Queue::main()->setSpecific(&kQueueKey, 255);
        return q;
    }());
    return queue;
}

std::shared_ptr<Queue> renderVideo()
{
    static const std::shared_ptr<Queue> &queue = *new std::shared_ptr<Queue>(makeQueue(".camera.render_video_queue"));
    return queue;
}

std::shared_ptr<Queue> renderAudio()
{
    static const std::shared_ptr<Queue> &queue = *new std::shared_ptr<Queue>(makeQueue(".camera.render__audio_queue"));
    return queue;
}

std::shared_ptr<Queue> assetFile()
{
    static const std::shared_ptr<Queue> &queue = *new std::shared_ptr<Queue>(makeQueue(".assetFileQueue"));
    return queue;
}

int currentQueueTag()
{
    camera();  // the tags exist once the camera queue does
    const auto value = Queue::currentSpecific(&kQueueKey);
    return value ? int(*value) : -1;
}

bool isOnCameraQueue()
{
    return currentQueueTag() == 0;
}

namespace {
std::atomic<bool> suspendedByAudio{false};
}

bool serialQueueSuspended() { return suspendedByAudio.load(); }
void setSerialQueueSuspended(bool suspended) { suspendedByAudio.store(suspended); }

}  // namespace queues

void dispatchMain(bool quickly, std::function<void()> block)
{
    if (quickly && queues::currentQueueTag() == 255)
        block();
    else
        Queue::main()->async(std::move(block));
}

const platform::log::Logger &OSLogging::qcamera()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &logger = *new platform::log::Logger(std::string(kAppIdentifierPrefix) + ".qcamera", "app");
    return logger;
}

const platform::log::Logger &OSLogging::audio()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &logger = *new platform::log::Logger(std::string(kAppIdentifierPrefix) + ".audio", "app");
    return logger;
}

}  // namespace camera
