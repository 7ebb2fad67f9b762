#pragma once
// The framework's logger for the frame engine and its filters.

#include <Platform/Log/Log.h>

namespace patinor {

const platform::log::Logger &frameLog();

}  // namespace patinor
