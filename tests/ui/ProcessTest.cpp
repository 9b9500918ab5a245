// The program as a process: "-stopmesys32" ends another running copy, and the quit signals end a
// copy cleanly. Every copy runs from a folder of its own, with its own config.adb.
#include "SettingsFile.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// Builds a separate program folder inside the temp directory, holding a copy of the built
// executable, an empty Store folder and a config.adb whose store room is that folder.
class TProgramCopy {
public:
    explicit TProgramCopy(const TTempDir& dir) {
        Folder = dir / "program";
        fs::create_directories(Folder / "Store");
        fs::copy_file(QM_QUILLMERE_EXE, Folder / "Quillmere");
        TSettingsRecord settings = DefaultSettings((Folder / "Store").string());
        settings.StealthMode = 1; // runs without a notification area
        // The EXPECT records a failure but lets construction go on, so a start attempt still
        // follows.
        EXPECT_TRUE(CreateSettingsFile((Folder / "config.adb").string(), settings));
    }

    // The offscreen platform lets the program start without a display; forwarding the error
    // channel puts its stderr into the test log.
    void Start(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Every copy is started from its own folder path, so the stopper and the running copy in
        // one test share that folder and config.
        process.start(QString::fromStdString((Folder / "Quillmere").string()), arguments);
    }

    fs::path Folder;
};

// Waits until the program has started and settled into its loop.
bool Running(QProcess& process) {
    if (!process.waitForStarted(5000)) {
        return false;
    }
    // Still running after 800 ms counts as settled; a copy that exits within that time makes this
    // return false.
    return !process.waitForFinished(800) && process.state() == QProcess::Running;
}
} // namespace

TEST(ProgramProcess, StopSwitchEndsAnotherCopyAfterAboutASecond) {
    TTempDir dir;
    TProgramCopy copy(dir);
    QProcess tray;
    copy.Start(tray, {"-startunlocksys32"});
    // With `-startunlocksys32` the copy stays running as a tray program; stealth mode lets it do
    // so on the offscreen platform.
    ASSERT_TRUE(Running(tray));

    QProcess stopper;
    QElapsedTimer timer;
    timer.start();
    copy.Start(stopper, {"-stopmesys32"});
    ASSERT_TRUE(stopper.waitForFinished(15000));
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(stopper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stopper.exitCode(), 0);
    // The stopper takes between one and eight seconds; the lower bound is the delay the test name
    // refers to.
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 8000);

    // After the stopper returns, the running copy gets five more seconds to leave.
    ASSERT_TRUE(tray.waitForFinished(5000));
    // Asked to end, not killed: it left through its own loop.
    EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray.exitCode(), 0);
}

TEST(ProgramProcess, StopSwitchWithNoOtherCopyEndsAfterAboutASecond) {
    TTempDir dir;
    TProgramCopy copy(dir);
    QProcess stopper;
    QElapsedTimer timer;
    timer.start();
    copy.Start(stopper, {"-stopmesys32"});
    ASSERT_TRUE(stopper.waitForFinished(15000));
    EXPECT_EQ(stopper.exitCode(), 0);
    // Even with nothing to stop, the stopper does not exit before one second has passed.
    EXPECT_GE(timer.elapsed(), 1000);
}

TEST(ProgramProcess, QuitSignalsEndTheProgramCleanly) {
    // Each signal gets a fresh folder and process, so one signal's run cannot affect the next.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        TTempDir dir;
        TProgramCopy copy(dir);
        QProcess tray;
        copy.Start(tray, {"-startunlocksys32"});
        ASSERT_TRUE(Running(tray));
        // The signal is sent directly with kill; a copy ended by the signal itself would show as
        // CrashExit, so NormalExit with code 0 shows the copy handled it.
        ASSERT_EQ(::kill(static_cast<pid_t>(tray.processId()), signalNumber), 0);
        ASSERT_TRUE(tray.waitForFinished(5000)) << signalNumber;
        EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(tray.exitCode(), 0) << signalNumber;
    }
}

TEST(ProgramProcess, NoArgumentEndsAtOnce) {
    TTempDir dir;
    TProgramCopy copy(dir);
    QProcess program;
    copy.Start(program, {});
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The global hotkey needs a real X server, so a separate probe executable runs under xvfb-run;
// `-a` makes xvfb-run pick a free display number.
TEST(HotKeyX11, ControlAltHotkeyFiresWithNumLockOnAndOff) {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfbRun.isEmpty() || xdotool.isEmpty()) {
        GTEST_SKIP() << "xvfb-run or xdotool is not installed (tools/install-deps.sh installs them)";
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    // DISPLAY is removed so the probe can only reach the display that xvfb-run provides.
    env.remove("DISPLAY");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24", QStringLiteral(QM_HOTKEY_PROBE_EXE)});
    ASSERT_TRUE(probe.waitForFinished(40000)) << "the probe hung";
    const QString output = QString::fromUtf8(probe.readAll());
    // The probe exits with 77 when no X server could be started, which skips the test instead of
    // failing it.
    if (probe.exitCode() == 77) {
        GTEST_SKIP() << "no X server could be started: " << output.toStdString();
    }
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
}
