#pragma once

#include <QString>

#include <string>

namespace app {

// A UTF-8 text of the settings model as the screen's Qt text.
inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

}  // namespace app
