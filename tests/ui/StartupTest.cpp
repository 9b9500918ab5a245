// The start-up dispatch: each argument and config.adb leads to its message, or to its window, and
// the program ends where it must.
#include "DialogHook.h"
#include "HotKey.h"
#include "ProgramEnd.h"
#include "SharedState.h"
#include "UiTestSupport.h"
#include "WindowState.h"
#include "uFrmMain.h"

#include <QDialog>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {
// One row of the start-up table: Prepare builds the folder and config and returns the argument,
// Message is the single box expected (if any), Ends says whether program end is requested, and
// ReachesLock whether the lock factory is called exactly once.
struct TStartupCase {
    const char* Name;
    // Prepares the folder and returns the first argument.
    std::function<std::string(const TProgramFolder&)> Prepare;
    std::optional<std::pair<std::string, std::string>> Message; // title, text; none: no message
    bool Ends;
    bool ReachesLock; // a lock dialog was asked for
};

// Creates the Store folder and returns default settings whose store room is that folder; the
// caller may change them before writing.
TSettingsRecord WithStoreRoom(const TProgramFolder& folder) {
    fs::create_directories(folder.Dir / "Store");
    return DefaultSettings((folder.Dir / "Store").string());
}

// Creates work/name under the program folder and returns its path, an existing folder to offer for
// protection.
std::string PrepareTarget(const TProgramFolder& folder, const char* name) {
    fs::create_directories(folder.Dir / "work" / name);
    return (folder.Dir / "work" / name).string();
}

// Each row runs through ShowsItsMessageAndEnds; the two rows that reach the lock expect no message
// at all.
const TStartupCase Cases[] = {
    {"NoArgumentEndsAtOnce",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         return std::string();
     },
     std::nullopt, true, false},
    {"MissingConfig", [](const TProgramFolder&) { return std::string("-startunlocksys32"); },
     std::make_pair("Error", "Configuration File Missing. Re-Install Application"), true, false},
    {"MissingConfigBeforeAnythingElse", [](const TProgramFolder&) { return std::string(); },
     std::make_pair("Error", "Configuration File Missing. Re-Install Application"), true, false},
    {"InvalidMarkerTray",
     [](const TProgramFolder& f) {
         // Apart from the marker the config is the same one that lets other rows pass, so the
         // error here comes from the marker alone.
         TSettingsRecord s = WithStoreRoom(f);
         s.StateMarker.Assign("{00000000-0000-0000-0000-000000000000}");
         f.WriteConfig(s);
         return std::string("-startunlocksys32");
     },
     std::make_pair("Error", "Invalid Configration file found! Re-Install"), true, false},
    {"InvalidMarkerSettings",
     [](const TProgramFolder& f) {
         TSettingsRecord s = WithStoreRoom(f);
         s.StateMarker.Assign("");
         f.WriteConfig(s);
         return std::string("-settings");
     },
     std::make_pair("Error", "Invalid Configration file found! Re-Install"), true, false},
    {"SettingsSwitchInOtherCaseIsAFolder",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         // "-Settings" differs in case from "-settings", so it is not taken as the switch; it is
         // treated as a path and refused as not being a directory.
         return std::string("-Settings");
     },
     std::make_pair("Information", "Only Directories can be Protected"), true, false},
    {"QuotedFolderIsAccepted",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         // The folder name contains a space and arrives wrapped in quotes; the quotes must be
         // removed before the folder is checked.
         return "\"" + PrepareTarget(f, "My Folder") + "\"";
     },
     std::nullopt, true, true},
    {"AFileIsRefused",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         WriteFileText(f.Dir / "note.txt", "x");
         return (f.Dir / "note.txt").string();
     },
     std::make_pair("Information", "Only Directories can be Protected"), true, false},
    {"EmptyStoreRoomBeforeTheFolderIsLookedAt",
     [](const TProgramFolder& f) {
         // A store room of only blanks counts as empty, and this is reported before the
         // nonexistent target folder is looked at.
         f.WriteConfig(DefaultSettings(" \t "));
         return std::string("/no/such/folder");
     },
     std::make_pair("Information", "Select a Store Room First"), true, false},
    {"UnreadableConfigStopsAtTheStoreRoom",
     [](const TProgramFolder& f) {
         // A five-byte file stands in for config.adb, and the store-room message is shown rather
         // than the missing- or invalid-config error.
         WriteFileText(f.ConfigPath(), "short");
         return PrepareTarget(f, "A");
     },
     std::make_pair("Information", "Select a Store Room First"), true, false},
    {"SystemFolder",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         return std::string("/etc");
     },
     std::make_pair("Information", "System Directories cannot be Protected"), true, false},
    {"StoreRoomItself",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         return (f.Dir / "Store").string();
     },
     std::make_pair("Information", "Store Room Cannot be Protected."), true, false},
    {"FolderHoldingTheStoreRoom",
     [](const TProgramFolder& f) {
         // The store room lies inside the target folder, so protecting "work" would take the store
         // room with it.
         fs::create_directories(f.Dir / "work" / "Store");
         f.WriteConfig(DefaultSettings((f.Dir / "work" / "Store").string()));
         return (f.Dir / "work").string();
     },
     std::make_pair("Information", "Store Room Cannot be Protected."), true, false},
    {"FolderHoldingConfig",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         // The program folder holds config.adb, so it is refused with the same store-room message.
         return f.Dir.string();
     },
     std::make_pair("Information", "Store Room Cannot be Protected."), true, false},
    {"StoreRoomInOtherCasePassesTheStoreRoomCheck",
     [](const TProgramFolder& f) {
         f.WriteConfig(WithStoreRoom(f));
         // "Store" and "store" are different folders on a case-sensitive file system, so the
         // lower-case one passes the store-room check and reaches the lock.
         fs::create_directories(f.Dir / "store");
         return (f.Dir / "store").string();
     },
     std::nullopt, true, true},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TStartupCase& c, std::ostream* os) {
    *os << c.Name;
}

class StartupTest : public testing::TestWithParam<TStartupCase> {
protected:
    void SetUp() override { ResetUiState(); }
    void TearDown() override { TDialogHook::Remove(); }
};

// Uses the row's Name as the test suffix; gtest accepts only letters, digits and underscores, and
// every Name in Cases has only those.
std::string CaseName(const testing::TestParamInfo<TStartupCase>& info) {
    return info.param.Name;
}
} // namespace

TEST_P(StartupTest, ShowsItsMessageAndEnds) {
    const TStartupCase& c = GetParam();
    TProgramFolder folder;
    const std::string argument = c.Prepare(folder);
    int lockAsked = 0;
    // The counting factory returns nullptr, so a lock request is recorded without any window being
    // opened.
    WindowFactories().Lock = [&](QWidget*) -> QWidget* {
        ++lockAsked;
        return nullptr;
    };

    // The whole start-up dispatch runs inside the TFrmMain constructor, so everything below checks
    // what it left behind.
    TFrmMain main(TStartupParams{folder.ExePath(), argument});

    EXPECT_EQ(Shared().ExePath, folder.ExePath());
    // ExeFolder is the executable's folder with a trailing slash.
    EXPECT_EQ(Shared().ExeFolder, folder.Dir.string() + "/");
    EXPECT_EQ(Shared().CommandArgument, argument);
    const auto& shown = TDialogHook::Shown();
    if (c.Message) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Title, c.Message->first);
        EXPECT_EQ(shown[0].Text, c.Message->second);
        // Start-up messages are centred on the screen, not over a window.
        EXPECT_TRUE(shown[0].CentreOnScreen);
    } else {
        // The streamed text is evaluated only when the expectation fails, which is exactly when
        // shown has an element to print.
        EXPECT_TRUE(shown.empty()) << shown[0].Text;
    }
    EXPECT_EQ(ProgramEndRequested(), c.Ends);
    EXPECT_EQ(lockAsked, c.ReachesLock ? 1 : 0);
    if (c.ReachesLock) {
        EXPECT_EQ(Shared().CallMode, "CALL_DIRECT");
        EXPECT_FALSE(Shared().TargetFolder.empty());
        EXPECT_EQ(Shared().TargetFolder.front(), '/'); // quotes removed
        // TargetFolderName is the last path component of TargetFolder.
        EXPECT_EQ(Shared().TargetFolderName, fs::path(Shared().TargetFolder).filename().string());
    } else {
        EXPECT_TRUE(Shared().CallMode.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartupTest, testing::ValuesIn(Cases), CaseName);

TEST(StartupFolder, SmartProtectionOpensTheSmartLockCentredAndModal) {
    ResetUiState();
    TProgramFolder folder;
    TSettingsRecord s = WithStoreRoom(folder);
    s.SmartProtection = 1;
    folder.WriteConfig(s);
    const std::string target = PrepareTarget(folder, "Photos");
    bool plainLock = false;
    bool wasModal = false;
    // The plain lock factory only records that it was used; with smart protection on it must not
    // be called.
    WindowFactories().Lock = [&](QWidget*) -> QWidget* {
        plainLock = true;
        return nullptr;
    };
    // Returns a real dialog; the WhenModalOpens callback records whether it is modal and closes
    // it, so the constructor can return.
    WindowFactories().SmartLock = [&](QWidget* owner) -> QWidget* {
        auto* dialog = new QDialog(owner);
        // Deleted on close, so the dialog frees itself and the test keeps no pointer to delete.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFixedSize(200, 100);
        WhenModalOpens([&wasModal, dialog] {
            wasModal = dialog->isModal();
            dialog->close();
        });
        return dialog;
    };
    TFrmMain main(TStartupParams{folder.ExePath(), target});
    EXPECT_FALSE(plainLock);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(Shared().TargetFolderName, "Photos");
    EXPECT_TRUE(TDialogHook::Shown().empty());
    TDialogHook::Remove();
}

TEST(StartupFolder, NoWriteAccessAsAnUnprivilegedUser) {
    ResetUiState();
    TProgramFolder folder;
    folder.WriteConfig(WithStoreRoom(folder));
    const std::string target = PrepareTarget(folder, "ReadOnly");
    // Opens the path down to the target for everyone, so an unprivileged child can reach it; the
    // target itself is r-x, readable but not writable, and config.adb stays readable.
    fs::permissions(folder.Temp.Path(), fs::perms(0755));
    fs::permissions(folder.Dir, fs::perms(0755));
    fs::permissions(folder.Dir / "work", fs::perms(0755));
    fs::permissions(target, fs::perms(0555));
    fs::permissions(folder.ConfigPath(), fs::perms(0644));

    auto run = [&] {
        TFrmMain main(TStartupParams{folder.ExePath(), target});
        const auto& shown = TDialogHook::Shown();
        return shown.size() == 1 && ProgramEndRequested() ? shown[0].Text : std::string("(no single message)");
    };
    std::string text;
    // Root can write even to a 0555 folder, so as root the check is repeated in a child that gives
    // up its privileges.
    if (!RunningAsRoot()) {
        text = run();
    } else {
        // Root may write anywhere: answer the same question as an unprivileged user, in a child.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Groups are dropped first, then the group id, then the user id; changing the user id
            // first would take away the right to change the rest.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0) {
                // Exit code 3 makes the parent's check on the exit status fail with the message
                // that the child could not become an unprivileged user.
                std::_Exit(3);
            }
            const std::string answer = run();
            (void)!::write(pipeFds[1], answer.data(), answer.size());
            // _Exit ends the child without running destructors or atexit handlers, so the child
            // does not tear down the objects it inherited from the parent.
            std::_Exit(0);
        }
        ::close(pipeFds[1]);
        char buffer[256];
        ssize_t n;
        // Reads until end of file, which comes once the child has exited; the parent closed its
        // own write end, otherwise read would wait forever.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "could not become an unprivileged user";
    }
    EXPECT_EQ(text, "Don't have write permission at this location");
    TDialogHook::Remove();
}

TEST(StartupTray, WithoutNotificationAreaTellsTheUserAndEnds) {
    ResetUiState();
    TProgramFolder folder;
    folder.WriteConfig(WithStoreRoom(folder));
    TFrmMain main(TStartupParams{folder.ExePath(), "-startunlocksys32"});
    // The offscreen platform has no notification area.
    ASSERT_EQ(TDialogHook::Shown().size(), 1u);
    EXPECT_EQ(TDialogHook::Shown()[0].Title, "Information");
    EXPECT_TRUE(ProgramEndRequested());
    // The tray icon stays hidden after the refusal.
    EXPECT_FALSE(main.trayApp->isVisible());
    TDialogHook::Remove();
}

TEST(StartupTray, StealthModeHidesTheIconAndEnablesBothHotkeys) {
    ResetUiState();
    TProgramFolder folder;
    TSettingsRecord s = WithStoreRoom(folder);
    s.StealthMode = 1;
    // The application key becomes "7", and a DropAlt of 0 leaves Alt off the drop key.
    s.Hotkeys.AppKey.Assign("7");
    s.Hotkeys.DropAlt = 0;
    folder.WriteConfig(s);
    TFrmMain main(TStartupParams{folder.ExePath(), "-startunlocksys32"});
    EXPECT_TRUE(TDialogHook::Shown().empty());
    EXPECT_FALSE(ProgramEndRequested());
    EXPECT_FALSE(main.trayApp->isVisible());
    EXPECT_FALSE(Shared().TrayIconShown);
    EXPECT_TRUE(main.DefHotKey->Enabled());
    EXPECT_TRUE(main.DropKey->Enabled());
    EXPECT_FALSE(main.DefHotKey->Registered()); // no global keys on the offscreen platform
    // The hotkeys stored in shared state are exactly the ones read from config.adb.
    EXPECT_EQ(Shared().CurrentHotkeys, s.Hotkeys);
    // The application key uses Control and Alt without Shift, while the drop key uses Control only
    // and keeps its default key "D".
    EXPECT_TRUE(main.DefHotKey->IsControlKey && main.DefHotKey->IsAltKey && !main.DefHotKey->IsShiftKey);
    EXPECT_EQ(main.DefHotKey->Key, "7");
    EXPECT_TRUE(main.DropKey->IsControlKey && !main.DropKey->IsAltKey);
    EXPECT_EQ(main.DropKey->Key, "D");
    TDialogHook::Remove();
}

TEST(StartupSettings, OpensTheSettingsWindowWithHotkeysAppliedButDisabled) {
    ResetUiState();
    TProgramFolder folder;
    TSettingsRecord s = WithStoreRoom(folder);
    s.StealthMode = 1;
    folder.WriteConfig(s);
    QWidget* settings = nullptr;
    WindowFactories().Settings = [&](QWidget*) {
        settings = new QWidget;
        return settings;
    };
    {
        // The block ends main's life before the settings widget is deleted; that widget has no
        // parent, so it has to be deleted by hand.
        TFrmMain main(TStartupParams{folder.ExePath(), "-settings"});
        EXPECT_FALSE(ProgramEndRequested());
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_FALSE(main.trayApp->isVisible());
        EXPECT_FALSE(main.DefHotKey->Enabled());
        EXPECT_FALSE(main.DropKey->Enabled());
        // The hotkeys are set up with their default application key "Q" but left disabled while
        // the settings window is open.
        EXPECT_EQ(main.DefHotKey->Key, "Q");
        // Start-up fills UnlockDestination even in settings mode.
        EXPECT_FALSE(Shared().UnlockDestination.empty());
    }
    delete settings;
    TDialogHook::Remove();
}
