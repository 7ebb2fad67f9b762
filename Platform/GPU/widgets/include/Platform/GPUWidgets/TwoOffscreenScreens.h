#pragma once
// Test support for code that follows screens coming and going: runs `run` inside a
// QApplication on Qt's offscreen platform started with two screens side by side, a
// 640 x 480 built-in screen (the primary one) and a 1280 x 720 monitor. Returns what
// `run` returns, or 2 when the screen description cannot be written.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <functional>

#include <unistd.h>

namespace platform::gpu::widgets {

inline int runOnTwoOffscreenScreens(int &argc, char **argv, const std::function<int()> &run)
{
    const QString config = QDir::temp().filePath(QStringLiteral("vantor-two-screens-%1.json").arg(getpid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens": [
        {"name": "Built-in", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "External", "x": 640, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    int result = 0;
    {
        QApplication app(argc, argv);
        result = run();
    }
    QFile::remove(config);
    return result;
}

}  // namespace platform::gpu::widgets
