// Run under Xvfb by the hotkey test: registers a CTRL+ALT and a CTRL+F7 hotkey, presses them with xdotool with
// NumLock off and on, and exits 0 when every press arrived (77: no X server).
#include "HotKey.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace {
bool XdoKey(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

bool WaitForCount(const int& counter, int wanted) {
    QElapsedTimer timer;
    timer.start();
    while (counter < wanted && timer.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return counter >= wanted;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "not on X11 but %s\n", qPrintable(QGuiApplication::platformName()));
        return 77;
    }
    int letterPresses = 0;
    int functionPresses = 0;
    THotKey letter;
    letter.IsControlKey = true;
    letter.IsAltKey = true;
    letter.Key = "H";
    letter.OnKeyPressed = [&](THotKey*) { ++letterPresses; };
    letter.SetEnabled(true);
    THotKey function;
    // CTRL+ALT with a function key switches virtual terminals on X servers and never reaches a grab.
    function.IsControlKey = true;
    function.Key = "F7";
    function.OnKeyPressed = [&](THotKey*) { ++functionPresses; };
    function.SetEnabled(true);
    if (!letter.Registered() || !function.Registered()) {
        std::fprintf(stderr, "registering failed\n");
        return 1;
    }
    int failures = 0;
    auto press = [&](const char* what, const QString& keys, int& counter) {
        const int wanted = counter + 1;
        if (!XdoKey(keys) || !WaitForCount(counter, wanted) || counter != wanted) {
            std::fprintf(stderr, "%s: no single press arrived (count %d)\n", what, counter);
            ++failures;
        }
    };
    press("NumLock off", QStringLiteral("ctrl+alt+h"), letterPresses);
    press("function key", QStringLiteral("ctrl+F7"), functionPresses);
    XdoKey(QStringLiteral("Num_Lock"));
    press("NumLock on", QStringLiteral("ctrl+alt+h"), letterPresses);
    XdoKey(QStringLiteral("Caps_Lock"));
    press("NumLock and CapsLock on", QStringLiteral("ctrl+alt+h"), letterPresses);
    XdoKey(QStringLiteral("Caps_Lock"));
    XdoKey(QStringLiteral("Num_Lock"));

    // Without the modifiers, or after disabling, nothing fires.
    XdoKey(QStringLiteral("h"));
    letter.SetEnabled(false);
    XdoKey(QStringLiteral("ctrl+alt+h"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (letterPresses != 3) {
        std::fprintf(stderr, "unexpected presses: %d\n", letterPresses);
        ++failures;
    }
    // Enabling again registers again.
    letter.SetEnabled(true);
    press("enabled again", QStringLiteral("ctrl+alt+h"), letterPresses);
    // A new key name does not re-register: the old combination stays active until disabled.
    letter.Key = "J";
    press("old combination after a change", QStringLiteral("ctrl+alt+h"), letterPresses);
    const int before = letterPresses;
    XdoKey(QStringLiteral("ctrl+alt+j"));
    settle.restart();
    while (settle.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (letterPresses != before) {
        std::fprintf(stderr, "the new combination fired before re-registering\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
