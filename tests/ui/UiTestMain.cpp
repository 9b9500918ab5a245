// Test entry for the window tests: one application on the offscreen platform, and a watchdog so a
// modal window left open fails its test instead of hanging the run.
#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {
constexpr unsigned WatchdogSeconds = 60;

class TWatchdog : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ::alarm(WatchdogSeconds); }
    void OnTestEnd(const testing::TestInfo&) override { ::alarm(0); }
};

void OnAlarm(int) {
    static const char message[] = "\nwatchdog: test did not finish (a window left open?)\n";
    (void)!::write(2, message, sizeof message - 1);
    std::_Exit(134);
}
} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::signal(SIGALRM, OnAlarm);
    testing::UnitTest::GetInstance()->listeners().Append(new TWatchdog);
    return RUN_ALL_TESTS();
}
