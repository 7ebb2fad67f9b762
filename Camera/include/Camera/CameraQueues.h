#pragma once
// The capture framework's process-wide queues and loggers, and the rule by which
// it reaches the main thread.

#include <functional>
#include <memory>
#include <string_view>

namespace platform::dispatch {
class Queue;
}
namespace platform::log {
class Logger;
}

namespace camera {

// The app identifier prefix of the logger subsystems and the organisation prefix
// of the queue labels.
inline constexpr std::string_view kAppIdentifierPrefix = "com.vantor.capture";
inline constexpr std::string_view kOrganisationPrefix = "com.vantor";

// The four serial queues, each created on first use. Creating the camera queue
// tags it and the main queue with the queue-specific key (0 and 255).
namespace queues {
// "<org>.camera.dispatch_queue": all session and device work.
std::shared_ptr<platform::dispatch::Queue> camera();
// "<org>.camera.render_video_queue": video sample buffers.
std::shared_ptr<platform::dispatch::Queue> renderVideo();
// "<org>.camera.render__audio_queue": audio sample buffers.
std::shared_ptr<platform::dispatch::Queue> renderAudio();
// "<org>.assetFileQueue": the movie writer.
std::shared_ptr<platform::dispatch::Queue> assetFile();

// The key's value for the queue the caller runs on: 0 camera queue, 255 main
// queue, -1 any other.
int currentQueueTag();
bool isOnCameraQueue();

// True while the audio controller holds the camera queue suspended (from a
// microphone-permission request until its answer).
bool serialQueueSuspended();
void setSerialQueueSuspended(bool suspended);
}  // namespace queues

// Runs the block on the main thread: at once when `quickly` is set and the caller
// is on the main queue, otherwise queued to the main queue.
void dispatchMain(bool quickly, std::function<void()> block);

// The framework's loggers (subsystem "<app prefix>.qcamera" / ".audio", category "app").
struct OSLogging {
    static const platform::log::Logger &qcamera();
    static const platform::log::Logger &audio();
};

}  // namespace camera
