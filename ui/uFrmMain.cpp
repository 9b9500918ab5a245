/*
 * Runs the program's start-up and its tray life from the hidden main window. Construction records
 * the window as the process's main window and builds the tray icon, the tray menu and the two
 * hotkeys. FormCreate then reads the settings and dispatches on the first argument: stop other
 * copies, run in the tray, open the settings, or protect the folder the argument names. Windows
 * that other modules build are made through the registered factories, and a path whose factory is
 * empty either ends the program or does nothing. The tray, menu and hotkey handlers use the window
 * slots to toggle windows: an open one is asked to close, a closed one is created and shown.
 */
#include "uFrmMain.h"

#include "FolderChecks.h"
#include "HotKey.h"
#include "ProductConfig.h"
#include "ProgramEnd.h"
#include "SettingsFile.h"
#include "SharedState.h"
#include "ShellOpen.h"
#include "TextFields.h"
#include "WindowState.h"
#include "stringres.h"
#include "uFrmAbout.h"
#include "uFrmMessage.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QThread>

namespace {
TFrmMain*& MainWindowRef() {
    static TFrmMain* window = nullptr;
    return window;
}

std::string FolderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    // The trailing slash is kept: "/opt/app/run" gives "/opt/app/". A path with no slash gives an
    // empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens a window made by its module; false when that window is not part of the program yet.
QWidget* CreateWindow(const std::function<QWidget*(QWidget*)>& factory, QWidget* owner) {
    // An empty factory is not called, and nullptr tells the caller the window was not made.
    return factory ? factory(owner) : nullptr;
}
} // namespace

TFrmMain* MainWindow() {
    return MainWindowRef();
}

TFrmMain::TFrmMain(const TStartupParams& params, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TFrmMain"));
    setWindowTitle(QString::fromUtf8(ProductConfig::ProductTitle));
    // This is set before FormCreate, so dialogs opened during the dispatch can already find this
    // window through MainWindow().
    MainWindowRef() = this;

    trayApp = new QSystemTrayIcon(this);
    trayApp->setObjectName(QStringLiteral("trayApp"));
    trayApp->setIcon(QIcon(QStringLiteral(":/pictures/tray.png")));
    trayApp->setToolTip(QString::fromUtf8(ProductConfig::ProductTitle));

    popTray = new QMenu(this);
    popTray->setObjectName(QStringLiteral("popTray"));
    auto addItem = [this](const char* name, const char* caption) {
        QAction* action = popTray->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnu_LockedFolders = addItem("mnu_LockedFolders", stringres::mnu_locked_folders);
    mnu_Settings = addItem("mnu_Settings", stringres::mnu_settings);
    mnu_Bar0 = popTray->addSeparator();
    mnu_Bar0->setObjectName(QStringLiteral("mnu_Bar0"));
    mnu_Share = addItem("mnu_Share", stringres::mnu_share);
    mnu_Bar1 = popTray->addSeparator();
    mnu_Bar1->setObjectName(QStringLiteral("mnu_Bar1"));
    mnu_About = addItem("mnu_About", stringres::mnu_about);
    trayApp->setContextMenu(popTray);

    connect(mnu_LockedFolders, &QAction::triggered, this, [this] { mnu_LockedFoldersClick(); });
    connect(mnu_Settings, &QAction::triggered, this, [this] { mnu_SettingsClick(); });
    connect(mnu_Share, &QAction::triggered, this, [this] { mnu_ShareClick(); });
    connect(mnu_About, &QAction::triggered, this, [this] { mnu_AboutClick(); });
    connect(popTray, &QMenu::aboutToShow, this, [this] { popTrayPopup(); });
    connect(trayApp, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { trayAppActivated(reason); });

    DefHotKey = new THotKey(this);
    DefHotKey->setObjectName(QStringLiteral("DefHotKey"));
    DefHotKey->OnKeyPressed = [this](THotKey*) { DefHotKeyKeyPressed(); };
    DropKey = new THotKey(this);
    DropKey->setObjectName(QStringLiteral("DropKey"));
    // Both hotkeys exist before FormCreate, because the dispatch fills them in through
    // ApplyHotkeySettings and may enable them.
    DropKey->OnKeyPressed = [this](THotKey*) { DropKeyKeyPressed(); };

    FormCreate(params);
}

TFrmMain::~TFrmMain() {
    // The reference is cleared only when it still points here, so destroying another instance does
    // not unset the live one.
    if (MainWindowRef() == this) {
        MainWindowRef() = nullptr;
    }
}

void TFrmMain::ShowCentred(const char* title, const std::string& text) {
    ShowMessageDialog(this, title, text, true);
}

void TFrmMain::ShowTrayIcon(bool visible) {
    trayApp->setVisible(visible);
}

void TFrmMain::FormCreate(const TStartupParams& params) {
    TSharedState& s = Shared();
    s.ExePath = params.ExePath;
    s.ExeFolder = FolderOfPath(params.ExePath);
    s.CommandArgument = params.Argument;

    if (!SettingsFileExists(ConfigFilePath())) {
        ShowCentred(stringres::title_error, stringres::msg_config_missing);
        EndProgram();
        return;
    }
    WipeSettings(s.Settings);
    s.Settings = ReadSettings(ConfigFilePath());
    s.UnlockDestination = FolderChecks::DocumentsFolder();

    const std::string& argument = s.CommandArgument;
    // Any argument that is not one of the three switches is taken as a folder path, and no
    // argument ends the program at once.
    if (argument == stringres::arg_stop) {
        RunStopOthers();
    } else if (argument == stringres::arg_start) {
        RunTray();
    } else if (argument == stringres::arg_settings) {
        RunSettings();
    } else if (argument.empty()) {
        EndProgram();
    } else {
        RunFolder();
    }
}

bool TFrmMain::ValidityTest() {
    // The tray and settings paths use this test. On failure the message is shown and the program
    // is ended before false is returned.
    if (IsValidSettings(Shared().Settings)) {
        return true;
    }
    ShowCentred(stringres::title_error, stringres::msg_config_invalid);
    EndProgram();
    return false;
}

void TFrmMain::RunStopOthers() {
    ShowTrayIcon(false);
    // Pauses the calling thread for one second before the other copies are ended.
    QThread::msleep(1000);
    if (FolderChecks::EndOtherCopies(stringres::exe_file_name)) {
        EndProgram();
    }
    // Otherwise the program stays, with no tray icon and no active hotkey.
}

void TFrmMain::RunTray() {
    if (!ValidityTest()) {
        return;
    }
    ApplyHotkeySettings();
    // In stealth mode the tray icon stays hidden and only the two hotkeys reach the program.
    // Outside stealth mode, the hotkeys are not enabled here.
    if (Shared().Settings.StealthMode != 0) {
        ShowTrayIcon(false);
        Shared().TrayIconShown = false;
        DefHotKey->SetEnabled(true);
        DropKey->SetEnabled(true);
        return;
    }
    // This is checked only when the icon is to be shown, so stealth mode still runs on a desktop
    // without a tray.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Running on would leave a process nobody can reach.
        ShowCentred(stringres::msg_inf, stringres::msg_no_tray);
        EndProgram();
        return;
    }
    ShowTrayIcon(true);
}

void TFrmMain::RunSettings() {
    if (!ValidityTest()) {
        return;
    }
    ApplyHotkeySettings();
    QWidget* settings = CreateWindow(WindowFactories().Settings, this);
    if (settings == nullptr) {
        // Without its window this start has nothing to offer; do not stay behind unseen.
        EndProgram();
        return;
    }
    settings->show();
}

void TFrmMain::RunFolder() {
    TSharedState& s = Shared();
    const std::string storeRoom = s.Settings.StoreRoom.Text();
    // A Store Room of only whitespace counts as unset.
    if (TrimText(storeRoom).empty()) {
        ShowCentred(stringres::msg_inf, stringres::msg_select_store_room);
        EndProgram();
        return;
    }
    s.TargetFolder = FolderChecks::Unquote(s.CommandArgument);
    // The checks run in this order, and the first one that fails shows its message and ends the
    // program: directory, system folder, the Store Room or a folder holding it, then write access.
    if (!FolderChecks::IsDirectory(s.TargetFolder)) {
        ShowCentred(stringres::msg_inf, stringres::msg_only_dir);
        EndProgram();
        return;
    }
    s.TargetFolderName = FolderChecks::FolderName(s.TargetFolder);
    if (FolderChecks::IsSystem(s.TargetFolder)) {
        ShowCentred(stringres::msg_inf, stringres::msg_no_system_allowed);
        EndProgram();
        return;
    }
    // Besides the Store Room itself, a folder holding it or config.adb would take the other
    // protected folders and the index with it when it is erased.
    if (s.TargetFolder == storeRoom ||
        FolderChecks::HoldsStoreRoomOrConfig(s.TargetFolder, storeRoom, ConfigFilePath())) {
        ShowCentred(stringres::msg_inf, stringres::msg_store_room_protect);
        EndProgram();
        return;
    }
    if (!FolderChecks::CanWrite(s.TargetFolder)) {
        ShowCentred(stringres::msg_inf, stringres::msg_no_write_allowed);
        EndProgram();
        return;
    }
    s.CallMode = stringres::call_direct;
    const auto& factory = s.Settings.SmartProtection != 0 ? WindowFactories().SmartLock : WindowFactories().Lock;
    // The window is held in a QPointer, so one destroyed during its creation is seen as null
    // rather than left dangling.
    QPointer<QWidget> lock = CreateWindow(factory, this);
    if (lock.isNull()) {
        EndProgram();
        return;
    }
    lock->move(ScreenCentredPos(lock->size()));
    // A dialog runs its own modal loop here. Any other widget is shown application-modal, and this
    // call returns at once.
    if (auto* dialog = qobject_cast<QDialog*>(lock.data())) {
        dialog->exec();
    } else {
        lock->setWindowModality(Qt::ApplicationModal);
        lock->show();
    }
}

void TFrmMain::ApplyHotkeySettings() {
    TSharedState& s = Shared();
    // The hotkeys come from the settings by way of CurrentHotkeys, and a nonzero modifier flag
    // turns that modifier on.
    s.CurrentHotkeys = s.Settings.Hotkeys;
    DefHotKey->IsControlKey = s.CurrentHotkeys.AppCtrl != 0;
    DefHotKey->IsAltKey = s.CurrentHotkeys.AppAlt != 0;
    DefHotKey->Key = s.CurrentHotkeys.AppKey.Text();
    DropKey->IsControlKey = s.CurrentHotkeys.DropCtrl != 0;
    DropKey->IsAltKey = s.CurrentHotkeys.DropAlt != 0;
    DropKey->Key = s.CurrentHotkeys.DropZoneKey.Text();
}

void TFrmMain::CloseAllWindows() {
    // Each listed kind is closed at once, without a closing slide; kinds not listed stay open.
    for (const TWindowKind kind :
         {TWindowKind::About, TWindowKind::AdminLogin, TWindowKind::Alert, TWindowKind::Display,
          TWindowKind::DisplayLogin, TWindowKind::Settings, TWindowKind::Lock}) {
        CloseOpenWindow(kind);
    }
}

void TFrmMain::DefHotKeyKeyPressed() {
    TSharedState& s = Shared();
    // Toggles between hidden and shown. Hiding the icon also closes the listed windows, while
    // showing it opens nothing.
    if (s.TrayIconShown) {
        ShowTrayIcon(false);
        s.TrayIconShown = false;
        CloseAllWindows();
    } else {
        ShowTrayIcon(true);
        s.TrayIconShown = true;
    }
}

void TFrmMain::DropKeyKeyPressed() {
    // A second press closes the open drop zone instead of making another.
    if (IsWindowOpen(TWindowKind::DropZone)) {
        CloseOpenWindow(TWindowKind::DropZone);
        return;
    }
    Shared().CallMode = CallIndirect;
    // The drop zone is created with no owner, so it is a top-level window apart from this hidden
    // one.
    if (QWidget* dropZone = CreateWindow(WindowFactories().DropZone, nullptr)) {
        dropZone->show();
    }
}

void TFrmMain::mnu_LockedFoldersClick() {
    if (IsWindowOpen(TWindowKind::Display)) {
        StartClosingSlide(TWindowKind::Display);
        return;
    }
    if (IsWindowOpen(TWindowKind::AdminLogin)) {
        StartClosingSlide(TWindowKind::AdminLogin);
    }
    if (IsWindowOpen(TWindowKind::DisplayLogin)) {
        StartClosingSlide(TWindowKind::DisplayLogin);
        return;
    }
    const auto& factory =
        Shared().Settings.DisplayLoginPrompt != 0 ? WindowFactories().DisplayLogin : WindowFactories().Display;
    if (QWidget* window = CreateWindow(factory, this)) {
        window->show();
    }
}

void TFrmMain::trayAppDblClick() {
    // The file is rechecked on each activation, so removing the configuration file while the
    // program runs ends it at the next click.
    if (!SettingsFileExists(ConfigFilePath())) {
        ShowCentred(stringres::title_error, stringres::msg_config_missing);
        EndProgram();
        return;
    }
    QWidget* window = nullptr;
    // Each branch slides closed whichever of its checked windows is open, and creates a window
    // only when none is open. Which kind is created follows DisplayLoginPrompt.
    if (Shared().Settings.DisplayLoginPrompt != 0) {
        if (IsWindowOpen(TWindowKind::Display)) {
            StartClosingSlide(TWindowKind::Display);
        } else if (!IsWindowOpen(TWindowKind::DisplayLogin)) {
            window = CreateWindow(WindowFactories().DisplayLogin, this);
        } else {
            StartClosingSlide(TWindowKind::DisplayLogin);
        }
    } else {
        if (IsWindowOpen(TWindowKind::Display)) {
            StartClosingSlide(TWindowKind::Display);
        } else if (IsWindowOpen(TWindowKind::AdminLogin)) {
            StartClosingSlide(TWindowKind::AdminLogin);
        } else if (!IsWindowOpen(TWindowKind::DisplayLogin)) {
            window = CreateWindow(WindowFactories().Display, this);
        } else {
            StartClosingSlide(TWindowKind::DisplayLogin);
        }
    }
    if (window != nullptr) {
        window->show();
    }
}

void TFrmMain::trayAppActivated(QSystemTrayIcon::ActivationReason reason) {
    // Trays that report double-clicks report the first click as an activation too: answer once.
    if (reason == QSystemTrayIcon::Trigger) {
        LastTrayActivation.start();
        trayAppDblClick();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        // A double-click reported within the double-click interval of the last Trigger is dropped.
        // With a 400 ms interval, a Trigger at 0 ms and a DoubleClick at 250 ms give one call of
        // trayAppDblClick.
        if (LastTrayActivation.isValid() && LastTrayActivation.elapsed() <= QApplication::doubleClickInterval()) {
            return;
        }
        trayAppDblClick();
    }
}

void TFrmMain::mnu_SettingsClick() {
    TWindowSlot& settings = WindowSlot(TWindowKind::Settings);
    // An open Settings window is only raised and focused. Otherwise the admin login is shown
    // first, with no owner.
    if (settings.Open && !settings.Window.isNull()) {
        settings.Window->raise();
        settings.Window->activateWindow();
        return;
    }
    if (QWidget* login = CreateWindow(WindowFactories().AdminLogin, nullptr)) {
        login->show();
    }
}

void TFrmMain::mnu_ShareClick() {
    OpenWebPage(ProductConfig::FeedbackUrl);
}

void TFrmMain::mnu_AboutClick() {
    QPointer<TFrmAbout> about = new TFrmAbout(this);
    // exec blocks until the box closes, and the QPointer keeps the delete below from acting on a
    // box that is already gone.
    about->exec();
    delete about;
}

void TFrmMain::popTrayPopup() {
    // The configuration file is checked each time the menu is about to show. When the file is
    // missing, the menu is emptied so no item can be chosen, and the program ends.
    if (SettingsFileExists(ConfigFilePath())) {
        return;
    }
    ShowCentred(stringres::title_error, stringres::msg_config_missing);
    popTray->clear();
    EndProgram();
}
