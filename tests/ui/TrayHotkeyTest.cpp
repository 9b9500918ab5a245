// The tray menu, the two hotkeys and stealth mode, driven through their handlers.
#include "DialogHook.h"
#include "HotKey.h"
#include "ProgramEnd.h"
#include "SharedState.h"
#include "ShellOpen.h"
#include "UiTestSupport.h"
#include "WindowState.h"
#include "uDialogBase.h"
#include "uFrmAbout.h"
#include "uFrmAlert.h"
#include "uFrmMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>

namespace {
// A window of a kind whose own module is not part of this library, with its open flag.
class TStubWindow : public TQmDialog {
public:
    // A 200 by 100 dialog of the given kind, deleted on close, so tests can create it with new and
    // let close() or CloseOpenWindow free it.
    TStubWindow(TWindowKind kind, QWidget* owner = nullptr) : TQmDialog(owner, kind, 200, 100) {
        setAttribute(Qt::WA_DeleteOnClose);
    }
};

class TrayTest : public testing::Test {
protected:
    void SetUp() override {
        ResetUiState();
        // Stealth mode lets the tray start-up succeed on the offscreen platform, which would
        // otherwise report the missing notification area and end.
        TSettingsRecord s = DefaultSettings((Folder.Dir / "Store").string());
        s.StealthMode = 1;
        Folder.WriteConfig(s);
        Main = std::make_unique<TFrmMain>(TStartupParams{Folder.ExePath(), "-startunlocksys32"});
        // An assertion in SetUp stops the test before its body runs.
        ASSERT_FALSE(ProgramEndRequested());
    }
    void TearDown() override {
        // The main window is destroyed before the hook is removed, so anything it shows while
        // closing still goes to the hook.
        Main.reset();
        TDialogHook::Remove();
    }

    TProgramFolder Folder;
    std::unique_ptr<TFrmMain> Main;
};
} // namespace

TEST_F(TrayTest, MenuItemsInOrder) {
    const QList<QAction*> actions = Main->popTray->actions();
    ASSERT_EQ(actions.size(), 6);
    const char* names[] = {"mnu_LockedFolders", "mnu_Settings", "mnu_Bar0", "mnu_Share", "mnu_Bar1", "mnu_About"};
    const char* captions[] = {"View Locked Folders", "Settings", "", "Share Your Experience With Us", "", "About"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(actions[i]->objectName(), names[i]);
        // An empty caption in the table marks a separator; separators have no text to compare.
        EXPECT_EQ(actions[i]->isSeparator(), captions[i][0] == '\0');
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->text(), captions[i]);
        }
    }
    EXPECT_EQ(Main->trayApp->toolTip(), "Quillmere");
    EXPECT_FALSE(Main->trayApp->icon().isNull());
}

TEST_F(TrayTest, ApplicationHotkeyTwiceClosesEveryWindowCloseAllNames) {
    bool answer = true;
    bool aboutEnded = false;
    // The outer callback runs inside the About box opened below; the inner one runs inside the
    // confirmation opened on top of it.
    WhenModalOpens([&] {
        // Inside the About box, which the tray opened: a confirmation on top of it.
        WhenModalOpens([&] {
            for (const TWindowKind kind : {TWindowKind::AdminLogin, TWindowKind::Display, TWindowKind::DisplayLogin,
                                           TWindowKind::Settings, TWindowKind::Lock}) {
                (new TStubWindow(kind))->show();
            }
            auto* dropZone = new TStubWindow(TWindowKind::DropZone);
            dropZone->show();
            // The first press shows the tray icon and leaves the stub windows open.
            Main->DefHotKeyKeyPressed();
            EXPECT_TRUE(Main->trayApp->isVisible());
            EXPECT_TRUE(Shared().TrayIconShown);
            EXPECT_TRUE(IsWindowOpen(TWindowKind::Display));
            // The second press hides the icon again and closes the windows of the listed kinds.
            Main->DefHotKeyKeyPressed();
            EXPECT_FALSE(Main->trayApp->isVisible());
            EXPECT_FALSE(Shared().TrayIconShown);
            for (const TWindowKind kind : {TWindowKind::AdminLogin, TWindowKind::Display, TWindowKind::DisplayLogin,
                                           TWindowKind::Settings, TWindowKind::Lock}) {
                EXPECT_FALSE(IsWindowOpen(kind)) << static_cast<int>(kind);
            }
            EXPECT_TRUE(IsWindowOpen(TWindowKind::DropZone)); // not one of them
            dropZone->close();
        });
        // Returns false because the second hotkey press also closed this confirmation; the About
        // box is closed in the same way, so mnu_AboutClick returns.
        answer = ShowConfirmDialog(QApplication::activeModalWidget(), "Information", "Do you want to save ?");
    });
    TDialogHook::Remove(); // real boxes from here
    // mnu_AboutClick runs the About box modally and returns only after it closes.
    Main->mnu_AboutClick();
    aboutEnded = true;
    EXPECT_TRUE(aboutEnded);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(IsWindowOpen(TWindowKind::About));
    EXPECT_FALSE(IsWindowOpen(TWindowKind::Alert));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TrayTest, DropZoneHotkeyOpensClosesAndReopensIndirectly) {
    int made = 0;
    WindowFactories().DropZone = [&](QWidget*) -> QWidget* {
        ++made;
        return new TStubWindow(TWindowKind::DropZone);
    };
    // CALL_DIRECT is set beforehand to show that opening the drop zone replaces it with
    // CALL_INDIRECT.
    Shared().CallMode = "CALL_DIRECT";
    Main->DropKeyKeyPressed();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Shared().CallMode, "CALL_INDIRECT");
    EXPECT_TRUE(IsWindowOpen(TWindowKind::DropZone));
    // A second press while the drop zone is open closes it instead of making another one.
    Main->DropKeyKeyPressed();
    EXPECT_FALSE(IsWindowOpen(TWindowKind::DropZone));
    Shared().CallMode.clear();
    // With the mode cleared, a press still opens a new drop zone and sets CALL_INDIRECT.
    Main->DropKeyKeyPressed();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(Shared().CallMode, "CALL_INDIRECT");
    CloseOpenWindow(TWindowKind::DropZone);
}

TEST_F(TrayTest, TrayActivationTogglesTheDisplayManagerOrItsLogin) {
    int displays = 0;
    int logins = 0;
    WindowFactories().Display = [&](QWidget*) -> QWidget* {
        ++displays;
        return new TStubWindow(TWindowKind::Display);
    };
    WindowFactories().DisplayLogin = [&](QWidget*) -> QWidget* {
        ++logins;
        return new TStubWindow(TWindowKind::DisplayLogin);
    };
    // A single activation answers, as a double-click would.
    emit Main->trayApp->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(displays, 1);
    EXPECT_TRUE(IsWindowOpen(TWindowKind::Display));
    // The double-click that follows the same click is not a second request.
    emit Main->trayApp->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(IsWindowOpen(TWindowKind::Display));
    // trayAppDblClick toggles: with the display manager open it closes it.
    Main->trayAppDblClick();
    EXPECT_FALSE(IsWindowOpen(TWindowKind::Display));

    // With DisplayLoginPrompt set, the same toggle opens and closes the display login instead of
    // the manager.
    Shared().Settings.DisplayLoginPrompt = 1;
    Main->trayAppDblClick();
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(IsWindowOpen(TWindowKind::DisplayLogin));
    Main->trayAppDblClick();
    EXPECT_FALSE(IsWindowOpen(TWindowKind::DisplayLogin));

    // View Locked Folders with only the administrator login open: closes it and opens the login.
    (new TStubWindow(TWindowKind::AdminLogin))->show();
    // View Locked Folders counts as the second login request, since logins goes from 1 to 2.
    Main->mnu_LockedFolders->trigger();
    EXPECT_FALSE(IsWindowOpen(TWindowKind::AdminLogin));
    EXPECT_EQ(logins, 2);
    CloseOpenWindow(TWindowKind::DisplayLogin);
}

TEST_F(TrayTest, ShareOpensTheFeedbackPageAndSettingsAsksForTheAdministrator) {
    std::vector<std::string> opened;
    SetWebPageHook([&](const std::string& address) { opened.push_back(address); });
    Main->mnu_Share->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("feedback"), std::string::npos);

    int adminLogins = 0;
    WindowFactories().AdminLogin = [&](QWidget*) -> QWidget* {
        ++adminLogins;
        return new TStubWindow(TWindowKind::AdminLogin);
    };
    // With no settings window open, Settings opens the administrator login first.
    Main->mnu_Settings->trigger();
    EXPECT_EQ(adminLogins, 1);
    CloseOpenWindow(TWindowKind::AdminLogin);
    auto* settings = new TStubWindow(TWindowKind::Settings);
    settings->show();
    Main->mnu_Settings->trigger();
    EXPECT_EQ(adminLogins, 1); // brought to the front instead
    settings->close();
}

TEST_F(TrayTest, MenuOpeningWithoutConfigEndsTheProgram) {
    // With config.adb in place, opening the menu shows nothing.
    Main->popTrayPopup();
    EXPECT_TRUE(TDialogHook::Shown().empty());
    std::filesystem::remove(Folder.ConfigPath());
    Main->popTrayPopup();
    ASSERT_EQ(TDialogHook::Shown().size(), 1u);
    EXPECT_EQ(TDialogHook::Shown()[0].Title, "Error");
    EXPECT_EQ(TDialogHook::Shown()[0].Text, "Configuration File Missing. Re-Install Application");
    // After the missing-config error the menu has no items left.
    EXPECT_TRUE(Main->popTray->actions().isEmpty());
    EXPECT_TRUE(ProgramEndRequested());
}

TEST(HotKeyNames, KeyTable) {
    // Only a single character 0-9 or A-Z maps, to its ASCII code ("A" gives 0x41); lower case,
    // empty, longer names, symbols and a leading space all give 0.
    const std::pair<const char*, int> cases[] = {
        {"0", 0x30}, {"9", 0x39}, {"A", 0x41}, {"Z", 0x5A}, {"a", 0},  {"z", 0},
        {"", 0},     {"AB", 0},   {"F1", 0},   {"@", 0},    {" A", 0}, {"[", 0},
    };
    for (const auto& [name, vk] : cases) {
        EXPECT_EQ(KeyNameToVirtualKey(name), vk) << name;
    }
    // HotKeyVirtualKey also accepts "F1" to "F12" as 0x70 to 0x7B; "F13" and lower case give 0,
    // and a letter such as "Q" gives the same 0x51 as the letter table.
    EXPECT_EQ(HotKeyVirtualKey("F1"), 0x70);
    EXPECT_EQ(HotKeyVirtualKey("F12"), 0x7B);
    EXPECT_EQ(HotKeyVirtualKey("F13"), 0);
    EXPECT_EQ(HotKeyVirtualKey("f1"), 0);
    EXPECT_EQ(HotKeyVirtualKey("Q"), 0x51);
}

TEST(HotKeyOffscreen, NeverRegistersAndNeverCrashes) {
    THotKey key;
    key.IsControlKey = true;
    key.Key = "Q";
    key.SetEnabled(true);
    EXPECT_TRUE(key.Enabled());
    // On the offscreen platform the key reports itself enabled but not registered.
    EXPECT_FALSE(key.Registered());
    int presses = 0;
    key.OnKeyPressed = [&](THotKey* sender) {
        EXPECT_EQ(sender, &key);
        ++presses;
    };
    // Calling KeyPressed directly still runs OnKeyPressed with the key itself as sender, even
    // though the key was never registered.
    key.KeyPressed();
    EXPECT_EQ(presses, 1);
    key.SetEnabled(false);
    EXPECT_FALSE(key.Enabled());
}
