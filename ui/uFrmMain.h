// The hidden main window: its creation runs the start-up dispatch on the first command-line
// argument, and it owns the tray icon, the tray menu and the two global hotkeys.
#pragma once

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <string>

class QAction;
class QMenu;
class THotKey;

struct TStartupParams {
    std::string ExePath;  // the running executable
    std::string Argument; // the first command-line argument, empty when there is none
};

class TFrmMain : public QWidget {
    Q_OBJECT
public:
    // Runs the dispatch; when it ends the program, ProgramEndRequested() is true on return.
    explicit TFrmMain(const TStartupParams& params, QWidget* parent = nullptr);
    ~TFrmMain() override;

    QSystemTrayIcon* trayApp;
    QMenu* popTray;
    QAction* mnu_LockedFolders;
    QAction* mnu_Settings;
    QAction* mnu_Bar0;
    QAction* mnu_Share;
    QAction* mnu_Bar1;
    QAction* mnu_About;
    THotKey* DefHotKey;
    THotKey* DropKey;

    void ApplyHotkeySettings();
    void CloseAllWindows();

    void DefHotKeyKeyPressed();
    void DropKeyKeyPressed();
    void mnu_LockedFoldersClick();
    void mnu_SettingsClick();
    void mnu_ShareClick();
    void mnu_AboutClick();
    void trayAppDblClick();
    void popTrayPopup();
    // The tray reports a click as an activation and, depending on the desktop, never a double-click.
    void trayAppActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void FormCreate(const TStartupParams& params);
    void RunStopOthers();
    void RunTray();
    void RunSettings();
    void RunFolder();
    [[nodiscard]] bool ValidityTest();
    void ShowCentred(const char* title, const std::string& text);
    void ShowTrayIcon(bool visible);

    QElapsedTimer LastTrayActivation;
};

// The one main window of the process, for dialogs that need it as owner; null before it exists.
TFrmMain* MainWindow();
