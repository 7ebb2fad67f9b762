#include <Platform/Capture/Backend.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include <Platform/Capture/Simulated.h>
#include <Platform/Capture/internal/V4L2.h>

namespace platform::capture {

namespace {
// Never destroyed: pool threads still finishing a request may ask for the backend
// while the process exits.
std::mutex &backendMutex = *new std::mutex;
std::shared_ptr<Backend> &currentBackend = *new std::shared_ptr<Backend>;  // guarded by backendMutex
}  // namespace

std::shared_ptr<Backend> backend()
{
    std::lock_guard lock(backendMutex);
    if (!currentBackend) {
        const char *name = std::getenv(kBackendEnvironmentVariable);
        if (name && std::string_view(name) == "v4l2")
            currentBackend = v4l2::V4L2Backend::make();
        else {
            // The app's simulated phone films a scene with something moving in it.
            auto simulatedBackend = simulated::SimulatedBackend::make();
            auto scene = simulatedBackend->scene();
            scene.movingObject = true;
            simulatedBackend->setScene(scene);
            currentBackend = std::move(simulatedBackend);
        }
    }
    return currentBackend;
}

void setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

}  // namespace platform::capture
