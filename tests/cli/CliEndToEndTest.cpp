// quillmere-cli end to end: the built binary on temporary folders and configs, answers piped in.
#include "CliFixture.h"

// Covers a full cycle: protect, list, verify, refused unlocks, then an unlock that gives back the
// same tree.
TEST_F(CliTest, ProtectListUnlockGivesTheTreeBack) {
    // The answers, one per line, are user ID, password and confirmation; before is compared with
    // the unlocked tree at the end.
    const auto before = ProtectTree("Photos", "alice\n  pw one \npw one\n");

    const nlohmann::json rows = List();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["number"], 1);
    EXPECT_EQ(rows[0]["folderName"], "Photos");
    EXPECT_EQ(rows[0]["lockMode"], "password");
    EXPECT_EQ(rows[0]["present"], true);
    const std::string storage = rows[0]["storagePath"];
    // The storage file sits directly in the Store Room.
    EXPECT_EQ(fs::path(storage).parent_path(), fs::path(Room));

    const TRun verify = Tool({"verify", storage, "--json"}, "");
    EXPECT_EQ(verify.Status, 0) << verify.Out;
    const nlohmann::json report = nlohmann::json::parse(verify.Out);
    EXPECT_EQ(report["folderName"], "Photos");
    EXPECT_EQ(report["files"], 5);
    EXPECT_EQ(report["bodyWhole"], true);
    EXPECT_EQ(report["pathsSafe"], true);
    // A copy cut short inside an entry is reported as damaged.
    const fs::path cut = Dir / "cut";
    fs::copy_file(storage, cut);
    // Cutting 100 bytes off a copy leaves the real storage file intact for the rest of the test.
    fs::resize_file(cut, fs::file_size(cut) - 100);
    const TRun damaged = Tool({"verify", cut.string()}, "");
    EXPECT_EQ(damaged.Status, 1);
    // verify reports on stdout as tab-separated lines and exits 1 for the damaged copy.
    EXPECT_NE(damaged.Out.find("body\tdamaged"), std::string::npos) << damaged.Out;

    // A wrong password, and one in other letter case, are refused and change nothing.
    for (const char* answers : {"alice\nwrong\n", "alice\nPW ONE\n", "Alice\npw one\n"}) {
        fs::create_directories(Dir / "out");
        // The third answer set keeps the password but capitalises the user ID, so the user ID is
        // matched with its letter case too.
        const TRun refused = Tool({"unlock", "Photos", "--to", (Dir / "out").string()}, answers);
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Err.find("User-ID / Password Mis-Match"), std::string::npos) << refused.Err;
        // The storage file still being there shows that the refusal changed nothing.
        EXPECT_TRUE(fs::exists(storage));
    }
    // The stored password is the trimmed one; spaces around the answer do not matter.
    const TRun unlock = Tool({"unlock", "1", "--to", (Dir / "out").string()}, " alice\npw one  \n");
    ASSERT_EQ(unlock.Status, 0) << unlock.Err;
    EXPECT_NE(unlock.Err.find("Unlocked Successfully"), std::string::npos);
    EXPECT_EQ(Snapshot(Dir / "out" / "Photos"), before);
    // A successful unlock moves the folder out, so the storage file and the list row both go.
    EXPECT_FALSE(fs::exists(storage));
    EXPECT_TRUE(List().empty());
}

// Export writes a storage file to a chosen folder. Importing it into a second config needs the
// same credentials and refuses a repeat, and the imported copy unlocks to the original tree.
TEST_F(CliTest, ExportImportIntoASecondConfigThenUnlockThere) {
    const auto before = ProtectTree("Music", "bob\npw\npw\n");
    fs::create_directories(Dir / "exp");
    const TRun refused = Tool({"export", "Music", "--to", (Dir / "exp").string()}, "bob\nnope\n");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("User-ID / Password Mis-Match"), std::string::npos);

    const TRun exported = Tool({"export", "Music", "--to", (Dir / "exp").string()}, "bob\npw\n");
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    // The exported file takes the folder's name, with no extension.
    const fs::path file = Dir / "exp" / "Music";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(List().size(), 1U); // without --delete the original stays

    // Tool and List take a config path as an optional last argument; calls without it act on the
    // first config.
    const std::string second = (Dir / "second.adb").string();
    // init gives the second config its own Store Room, room2, which the imported row is checked
    // against below.
    ASSERT_EQ(Tool({"init", "--store-room", (Dir / "room2").string()}, "", second).Status, 0);
    // Only the password's letter case differs, and import refuses it.
    const TRun mismatch = Tool({"import", file.string()}, "bob\nPW\n", second);
    EXPECT_EQ(mismatch.Status, 1);
    EXPECT_NE(mismatch.Err.find("User-ID / Password Mis-Match cannot Import"), std::string::npos) << mismatch.Err;

    const TRun imported = Tool({"import", file.string()}, "bob\npw\n", second);
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    EXPECT_NE(imported.Err.find("Imported Successfully"), std::string::npos);
    // A second import of the same file is refused because its storage file is already in room2.
    const TRun again = Tool({"import", file.string()}, "bob\npw\n", second);
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("Storage File Already exists"), std::string::npos) << again.Err;

    const nlohmann::json rows = List(second);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["folderName"], "Music");
    EXPECT_EQ(fs::path(std::string(rows[0]["storagePath"])).parent_path(), Dir / "room2");

    fs::create_directories(Dir / "there");
    const TRun unlock = Tool({"unlock", "Music", "--to", (Dir / "there").string()}, "bob\npw\n", second);
    ASSERT_EQ(unlock.Status, 0) << unlock.Err;
    EXPECT_EQ(Snapshot(Dir / "there" / "Music"), before);

    // Export and Delete takes the folder out of the first config.
    fs::create_directories(Dir / "exp2");
    // The number is 1 again because the first config still holds only Music.
    const TRun moved = Tool({"export", "1", "--to", (Dir / "exp2").string(), "--delete"}, "bob\npw\n");
    ASSERT_EQ(moved.Status, 0) << moved.Err;
    EXPECT_TRUE(fs::is_regular_file(Dir / "exp2" / "Music"));
    EXPECT_TRUE(List().empty());
}

// With password recovery on, protect asks a fourth answer, the Security ID. recover prints the
// credentials only for a matching ID and only after a yes, typed in or given by --yes.
TEST_F(CliTest, RecoverShowsCredentialsOnlyForTheSecurityId) {
    // The administrator password is empty after init.
    ASSERT_EQ(Tool({"settings", "set", "password-recovery", "on"}, "\n").Status, 0);
    // The Security ID is given with spaces around it.
    ProtectTree("Docs", "carol\nc-pass\nc-pass\n my pet \n");
    EXPECT_EQ(List()[0]["lockMode"], "password+security-id");

    // "My pet" differs from the stored ID only in letter case and is refused, with nothing
    // printed.
    const TRun wrong = Tool({"recover", "Docs", "--yes"}, "My pet\n");
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_NE(wrong.Err.find("Invalid Security ID"), std::string::npos);
    EXPECT_TRUE(wrong.Out.empty());

    // Without --yes a confirmation follows the ID; answering n refuses and still prints nothing.
    const TRun declined = Tool({"recover", "Docs"}, "my pet\nn\n");
    EXPECT_EQ(declined.Status, 1);
    EXPECT_NE(declined.Err.find("Are you sure you want to display your credentials in readable format"),
              std::string::npos);
    EXPECT_TRUE(declined.Out.empty());

    const TRun shown = Tool({"recover", "Docs"}, "my pet\ny\n");
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_EQ(shown.Out, "User ID: carol\nPassword: c-pass\n");
    // With --yes there is no confirmation, and the leading space in the ID does not matter.
    EXPECT_EQ(Tool({"recover", "1", "--yes"}, " my pet\n").Out, "User ID: carol\nPassword: c-pass\n");

    // A folder locked without a Security ID has nothing to recover.
    ASSERT_EQ(Tool({"settings", "set", "password-recovery", "off"}, "\n").Status, 0);
    ProtectTree("Plain", "dave\nd\nd\n");
    // The answer is never checked, because this folder has no Security ID.
    const TRun none = Tool({"recover", "Plain", "--yes"}, "anything\n");
    EXPECT_EQ(none.Status, 1);
    EXPECT_NE(none.Err.find("Forget Recovery is not enabled for specified Folder : Plain"), std::string::npos);
}

// Every refusal exits 1 with its reason and leaves the data folders and the empty Store Room
// untouched.
TEST_F(CliTest, RefusalsSayWhyAndLeaveEverythingAsItWas) {
    fs::create_directories(Dir / "data" / "Keep");
    WriteFileText(Dir / "data" / "Keep" / "f", "x");
    WriteFileText(Dir / "data" / "file.txt", "x");
    // A link to a folder, which protect must refuse just like a missing path or a plain file.
    fs::create_directory_symlink(Dir / "data" / "Keep", Dir / "data" / "link");
    fs::create_directories(Dir / "exp");
    // 3000 bytes that form no storage file, for import and verify to reject.
    WriteFileText(Dir / "exp" / "junk", std::string(3000, 'j'));
    fs::create_directories(Dir / "data" / "back\\slash");
    WriteFileText(Dir / "data" / "back\\slash" / "f", "x");
    const std::string keep = (Dir / "data" / "Keep").string();
    struct TCase {
        std::vector<std::string> Args;
        std::string Input;
        std::string Expected;
    };
    // The config's list is empty throughout, so unlocking number 1 or the name Keep finds nothing.
    const std::vector<TCase> cases = {
        {{"protect", (Dir / "data" / "missing").string()}, "", "Only Directories can be Protected"},
        {{"protect", (Dir / "data" / "file.txt").string()}, "", "Only Directories can be Protected"},
        {{"protect", (Dir / "data" / "link").string()}, "", "Only Directories can be Protected"},
        {{"protect", "/etc"}, "", "System Directories cannot be Protected"},
        {{"protect", Room}, "", "Store Room Cannot be Protected."},
        {{"protect", Dir.Path().string()}, "", "Store Room Cannot be Protected."}, // holds it and config.adb
        {{"protect", (Dir / "data" / "back\\slash").string()}, "u\np\np\n", "holds a backslash"},
        {{"protect", keep}, "\nx\nx\n", "User ID: Cannot Be Empty"},
        {{"protect", keep}, "u\n \n \n", "Password Cannot be blank"},
        {{"protect", keep}, "u\npw\npW\n", "Confirm Password Mis-Match"},
        {{"unlock", "1", "--to", (Dir / "nowhere").string()}, "", "No protected folder has the number 1"},
        {{"unlock", "Keep", "--to", (Dir / "exp").string()}, "", "No protected folder is named Keep"},
        {{"import", (Dir / "exp" / "none").string()}, "", "Invalid File/File not Exists"},
        {{"import", (Dir / "exp" / "junk").string()}, "", "Invalid Storage File Specified"},
        {{"recover", "7"}, "", "No protected folder has the number 7"},
        {{"verify", (Dir / "exp" / "junk").string()}, "", "result\tfailed"},
    };
    for (const TCase& c : cases) {
        const TRun run = Tool(c.Args, c.Input);
        EXPECT_EQ(run.Status, 1) << c.Args[0] << " " << c.Args[1];
        // Output and error text are joined because verify reports on stdout while the other
        // commands report on stderr.
        EXPECT_NE((run.Err + run.Out).find(c.Expected), std::string::npos)
            << c.Args[0] << " " << c.Args[1] << ": " << run.Err;
    }
    EXPECT_TRUE(fs::exists(Dir / "data" / "Keep" / "f"));
    EXPECT_TRUE(fs::exists(Dir / "data" / "back\\slash" / "f"));
    // No case left anything in the Store Room.
    EXPECT_TRUE(fs::is_empty(Room));

    // An unlock destination that cannot be written to.
    ProtectTree("Safe", "u\np\np\n");
    // The destination was never created, so the refusal comes after correct credentials.
    const TRun noDest = Tool({"unlock", "Safe", "--to", (Dir / "nowhere").string()}, "u\np\n");
    EXPECT_EQ(noDest.Status, 1);
    EXPECT_NE(noDest.Err.find("You don't have write access to this location, please select different location"),
              std::string::npos);
    // A missing storage file is named.
    const std::string storage = List()[0]["storagePath"];
    // The storage file is moved away and then restored, so the later steps still find it.
    fs::rename(storage, storage + ".away");
    const TRun missing = Tool({"unlock", "Safe", "--to", (Dir / "exp").string()}, "u\np\n");
    EXPECT_NE(missing.Err.find("Specified Storage is missing for : Safe"), std::string::npos) << missing.Err;
    fs::rename(storage + ".away", storage);

    // With no Store Room chosen the folder is not even looked at.
    SetStoreRoomField("  ");
    const TRun noRoom = Tool({"protect", (Dir / "data" / "missing").string()}, "");
    EXPECT_EQ(noRoom.Status, 1);
    EXPECT_NE(noRoom.Err.find("Select a Store Room First"), std::string::npos);

    // A config file that does not exist is refused even for list.
    const TRun noConfig = Tool({"list"}, "", (Dir / "absent.adb").string());
    EXPECT_EQ(noConfig.Status, 1);
    EXPECT_NE(noConfig.Err.find("Configuration File Missing. Re-Install Application"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    // Usage errors exit 2, not the 1 used for refusals.
    EXPECT_EQ(Tool({"frobnicate"}, "").Status, 2);
    EXPECT_EQ(Tool({"unlock", "1"}, "").Status, 2); // --to missing
    EXPECT_EQ(Tool({"settings", "set", "colour", "red"}, "").Status, 2);
    // stealth without a value is a usage error.
    EXPECT_EQ(Tool({"settings", "set", "stealth"}, "").Status, 2);
    // Every command's help exits 0 and prints something.
    for (const char* command : {"protect", "unlock", "export", "import", "recover", "verify", "settings", "list"}) {
        const TRun help = Tool({command, "--help"}, "");
        EXPECT_EQ(help.Status, 0) << command;
        EXPECT_FALSE(help.Out.empty()) << command;
    }
    EXPECT_NE(Tool({"protect", "--help"}, "").Out.find("Any mounted file system with a serial"), std::string::npos);
}

// Settings changes need the administrator password. The cases run in order, so later ones see the
// settings earlier ones saved.
TEST_F(CliTest, SettingsFollowTheDialogRules) {
    // Setting the administrator password asks the current (empty) one, then the new one twice.
    EXPECT_EQ(Tool({"settings", "set", "admin-password"}, "\nroot pw\nroot px\n").Status, 1);
    ASSERT_EQ(Tool({"settings", "set", "admin-password"}, "\nroot pw\nroot pw\n").Status, 0);
    // The trailing space makes the answer wrong: unlike the folder answers, the administrator
    // password is not trimmed.
    const TRun denied = Tool({"settings", "set", "stealth", "on"}, "root pw \n");
    EXPECT_EQ(denied.Status, 1);
    EXPECT_NE(denied.Err.find("Invalid Credentials."), std::string::npos);

    struct TCase {
        std::vector<std::string> Args;
        std::string Input;
        int Status;
        std::string Expected;
    };
    // 2147483648 is one more than the largest 32-bit signed value and is refused; 12 is accepted
    // and appears in the shown settings.
    const std::vector<TCase> cases = {
        {{"app-hotkey", "ctrl+alt+F13"}, "root pw\n", 1, "Key names are"},
        {{"drop-zone-time", "2147483648"}, "root pw\n", 1, "DropZone Time (Sec)"},
        {{"drop-zone-time", "12"}, "root pw\n", 0, "Settings Saved Successfully!"},
        {{"app-hotkey", "alt+w"}, "root pw\n", 0, "Settings Saved Successfully!"},
        {{"store-room", "/etc"}, "root pw\n", 1, "System Folders cannot be used for Storage"},
        {{"store-room", "/"}, "root pw\n", 1, "System Folders cannot be used for Storage"},
        {{"password-recovery", "on"}, "root pw\n", 0, "Settings Saved Successfully!"},
        {{"smart-protection", "on"}, "root pw\n", 0, "Password recovery is turned off"},
        {{"display-password"}, "root pw\nwrong\nx\nx\n", 1, "Invalid Password"},
        {{"display-password"}, "root pw\n\n \n \n", 1, "Password Invalid/Mismatch"},
        {{"display-password"}, "root pw\n\nview\nview\n", 0, "Settings Saved Successfully!"},
        {{"stealth", "on"}, "root pw\n", 0, "Settings Saved Successfully!"},
        {{"drop-zone-time", "5"}, "root pw\n", 1, "Stealth mode is on"},
    };
    // The arguments are "settings set" followed by the case's own arguments.
    for (const TCase& c : cases) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun run = Tool(args, c.Input);
        EXPECT_EQ(run.Status, c.Status) << c.Args[0] << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << c.Args[0] << ": " << run.Err;
    }
    const TRun show = Tool({"settings", "show", "--json"}, "");
    ASSERT_EQ(show.Status, 0);
    // Neither password's text is shown, only whether each one is set.
    EXPECT_EQ(show.Out.find("root pw"), std::string::npos);
    EXPECT_EQ(show.Out.find("view"), std::string::npos);
    const nlohmann::json s = nlohmann::json::parse(show.Out);
    EXPECT_EQ(s["admin-password"], "set");
    EXPECT_EQ(s["display-password"], "set");
    // Turning smart protection on turned password recovery off, even though an earlier case had
    // switched it on.
    EXPECT_EQ(s["password-recovery"], "off");
    EXPECT_EQ(s["smart-protection"], "on");
    EXPECT_EQ(s["drop-zone-time"], "12");
    // The hotkey is stored normalised: alt+w is shown as alt+W.
    EXPECT_EQ(s["app-hotkey"], "alt+W");
    EXPECT_EQ(s["stealth"], "on");
    EXPECT_EQ(s["store-room"], Room);

    // With the Display Manager login on, record commands ask its password first.
    ASSERT_EQ(Tool({"settings", "set", "login-prompt", "on"}, "root pw\n").Status, 0);
    const TRun login = Tool({"recover", "1"}, "nope\n");
    EXPECT_EQ(login.Status, 1);
    EXPECT_NE(login.Err.find("Invalid Credentials."), std::string::npos);
    // The display password view passes the login; recover then fails only because the list is
    // empty.
    EXPECT_NE(Tool({"recover", "1"}, "view\n").Err.find("No protected folder has the number 1"), std::string::npos);
}

// A SIGTERM or SIGINT during protect or unlock must not cut the run short: both finish with status
// 0 and the tree comes back unchanged.
TEST_F(CliTest, TerminationWaitsForTheRunToFinish) {
    const fs::path folder = Dir / "data" / "Large";
    MakeTree(folder);
    // 64U << 20 is 67,108,864 bytes, so the run takes long enough for a signal to land mid-way.
    std::vector<std::uint8_t> block(64U << 20, 0x5A);
    WriteFileBytes(folder / "large.bin", block);
    const auto before = Snapshot(folder);
    const TRun run = ToolSignalled({"protect", folder.string()}, "u\np\np\n", "Protecting....", SIGTERM);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("Protected Successfully"), std::string::npos) << run.Err;
    // Status 0 and a missing folder show that the protect completed despite SIGTERM.
    EXPECT_FALSE(fs::exists(folder));

    fs::create_directories(Dir / "out");
    const TRun unlock =
        ToolSignalled({"unlock", "Large", "--to", (Dir / "out").string()}, "u\np\n", "Unlocking....", SIGINT);
    ASSERT_EQ(unlock.Status, 0) << unlock.Err;
    EXPECT_EQ(Snapshot(Dir / "out" / "Large"), before);
}

// Requests hold 256-byte paths: a longer one would be cut to a different path, which could name
// the parent folder or a neighbour. Such paths are refused before anything is touched.
TEST_F(CliTest, PathsThatDoNotFitTheRequestAreRefused) {
    // A folder whose own path is exactly 256 bytes, so that a child's path cut there names it.
    auto padTo256 = [](const fs::path& base) { return base / std::string(256 - base.string().size() - 1, 'p'); };
    // padTo256 pads after a separator: for a base of 40 bytes the padding is 256 - 40 - 1 = 215,
    // giving 256.
    const fs::path parent = padTo256(Dir / "data");
    ASSERT_EQ(parent.string().size(), 256U);
    fs::create_directories(parent / "Child");
    WriteFileText(parent / "sibling.txt", "not asked for");
    WriteFileText(parent / "Child" / "mine", "mine");
    // The child's path is 256 + 6 = 262 bytes; cut to 256 it would name the parent, so nothing
    // there may be touched.
    const TRun protect = Tool({"protect", (parent / "Child").string()}, "u\np\np\n");
    EXPECT_EQ(protect.Status, 1) << protect.Err;
    EXPECT_NE(protect.Err.find("The path is too long"), std::string::npos) << protect.Err;
    EXPECT_TRUE(fs::exists(parent / "sibling.txt"));
    EXPECT_TRUE(fs::exists(parent / "Child" / "mine"));
    EXPECT_TRUE(fs::is_empty(Room));

    // This short path protects normally, giving a record to unlock and export.
    ProtectTree("Safe", "u\np\np\n");
    const fs::path out = padTo256(Dir / "out");
    fs::create_directories(out / "Inner");
    // Inner's path is also 262 bytes, and the unlocked folder would go below it.
    const TRun unlock = Tool({"unlock", "Safe", "--to", (out / "Inner").string()}, "u\np\n");
    EXPECT_EQ(unlock.Status, 1) << unlock.Err;
    EXPECT_NE(unlock.Err.find("The path is too long"), std::string::npos) << unlock.Err;
    EXPECT_FALSE(fs::exists(out / "Safe"));
    EXPECT_EQ(List().size(), 1U);

    // The destination fits, the exported file's path does not.
    const fs::path exp = Dir / "exp" / std::string(254 - (Dir / "exp").string().size() - 1, 'e');
    ASSERT_EQ(exp.string().size(), 254U);
    fs::create_directories(exp);
    // --delete is given, so a late refusal would show up as a shorter list; the list still holds
    // one row.
    const TRun exported = Tool({"export", "Safe", "--to", exp.string(), "--delete"}, "u\np\n");
    EXPECT_EQ(exported.Status, 1) << exported.Err;
    EXPECT_NE(exported.Err.find("The path is too long"), std::string::npos) << exported.Err;
    EXPECT_TRUE(fs::is_empty(exp));
    EXPECT_EQ(List().size(), 1U);
}
