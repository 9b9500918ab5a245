// Renders every window built so far to NAME.png in the folder given, for a look by eye.
// tools/screenshots.sh runs it under Xvfb.
#include "DialogHook.h"
#include "SettingsFile.h"
#include "SharedState.h"
#include "uFrmAbout.h"
#include "uFrmAlert.h"
#include "uFrmMain.h"
#include "uFrmMessage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <cstdio>

namespace {
// Shows the window, waits until the platform exposes it and then 100 ms more for painting, grabs
// it to folder/name.png, prints the path and hides it again; returns false if the window is never
// exposed or the file cannot be written.
bool Save(QWidget* window, const QString& folder, const QString& name) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "%s was never shown\n", qPrintable(name));
        return false;
    }
    QTest::qWait(100);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    // Printing each written path and flushing at once lets a calling script follow the progress as
    // files appear.
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
    window->hide();
    return true;
}
} // namespace

// QApplication is built before the argument check so Qt can take its own options from argv; the
// exit code is 2 without a folder, 1 if any window failed, and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders and succeeds if the folder already exists.
    QDir().mkpath(folder);
    bool ok = true;

    TFrmMessage message(nullptr);
    message.lblQuestion->setText(QStringLiteral("Only Directories can be Protected"));
    // Save is written before `&& ok` so it runs even after an earlier failure; the other order
    // would skip every later window once ok became false.
    ok = Save(&message, folder, QStringLiteral("TFrmMessage")) && ok;

    TFrmMessage error(nullptr);
    error.lblTitle->setText(QStringLiteral("Error"));
    // adjustSize resizes the title label to fit the new word before the grab.
    error.lblTitle->adjustSize();
    error.lblQuestion->setText(QStringLiteral(
        "Configuration File Missing. Re-Install Application. A long message is cut at the bottom of its box "
        "and the box never grows, however much more text there is to show in it, as this last line shows. This line is "
        "cut off."));
    ok = Save(&error, folder, QStringLiteral("TFrmMessage-long")) && ok;

    TFrmAlert alert(nullptr);
    ok = Save(&alert, folder, QStringLiteral("TFrmAlert")) && ok;

    TFrmAbout about(nullptr);
    ok = Save(&about, folder, QStringLiteral("TFrmAbout")) && ok;

    // The tray menu, from a main window that has dispatched nothing (its refusal answered unseen).
    TDialogHook::Install();
    // The executable path points nowhere and the argument is empty, so this window is built only
    // to reach popTray.
    TFrmMain main(TStartupParams{"/nonexistent/Quillmere", std::string()});
    ok = Save(main.popTray, folder, QStringLiteral("popTray")) && ok;
    // Clears the shared state that the main window's start-up filled in before the program exits.
    ResetSharedState();
    return ok ? 0 : 1;
}
