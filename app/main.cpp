// The program entry: the application, the hidden main window whose creation runs the start-up
// dispatch, then the event loop until something ends the program.
#include "ProductConfig.h"
#include "ProgramEnd.h"
#include "SharedState.h"
#include "uFrmMain.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv) {
    // Taken before the application looks at the arguments, so a folder is passed on as given.
    const std::string argument = argc > 1 ? std::string(argv[1]) : std::string();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ProductConfig::ProductTitle));
    // The program lives in the tray or behind its hotkeys: closing a dialog does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!InstallQuitSignals(app)) {
        return 1;
    }

    int exitCode = 0;
    {
        TFrmMain mainWindow(TStartupParams{RunningExePath(), argument});
        if (!ProgramEndRequested()) {
            exitCode = QApplication::exec();
        } else {
            exitCode = ProgramExitCode();
        }
    }
    ResetSharedState();
    return exitCode;
}
