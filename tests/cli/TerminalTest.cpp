// quillmere-cli on a terminal: answers are not echoed and progress is drawn as a bar.
#include "CliFixture.h"

#include <pty.h>

namespace {

// Runs the tool on a new pseudo-terminal; each answer is typed once its prompt has appeared.
TRun RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& dialog,
                   const std::vector<std::string>& env) {
    int master = -1;
    // The child gets the pty as its terminal. Everything it prints, stdout and stderr alike, comes
    // back through master and is gathered into run.Err.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    // On failure a default TRun is returned. The test below reads a Status of -1 as meaning no
    // pseudo-terminal is available.
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        ExecTool(args, env);
    }
    TRun run;
    std::size_t step = 0;
    // seen is the offset just past the last matched prompt. Each prompt is searched for only in
    // output after the previous one, so earlier text can never match again.
    std::size_t seen = 0;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        // Stops after 60 seconds with no output, so a prompt that never appears cannot hang the
        // test.
        if (poll(&fd, 1, 60000) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break; // EIO once the child has gone
        }
        run.Err.append(buffer, static_cast<std::size_t>(n));
        // One read may hold several prompts, so several answers can be sent in a row, always in
        // dialog order.
        while (step < dialog.size()) {
            const std::size_t at = run.Err.find(dialog[step].first, seen);
            if (at == std::string::npos) {
                break;
            }
            seen = at + dialog[step].first.size();
            (void)!write(master, dialog[step].second.data(), dialog[step].second.size());
            ++step;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, for example 137 for SIGKILL.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace

TEST_F(CliTest, TerminalAnswersAreNotEchoedAndProgressIsABar) {
    std::vector<std::string> base = {"--config", Config};
    auto args = [&](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    const TRun set = RunOnTerminal(args({"settings", "set", "admin-password"}),
                                   {{"Administrator password: ", "\n"},
                                    {"New Password: ", "topsecret-1\n"},
                                    {"Confirm Password: ", "topsecret-1\n"}},
                                   Env);
    if (set.Status == -1) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_EQ(set.Status, 0) << set.Err;
    EXPECT_NE(set.Err.find("Settings Saved Successfully!"), std::string::npos) << set.Err;
    // A pty echoes typed input unless the tool turns echo off. Finding the password in the output
    // would therefore mean it was echoed.
    EXPECT_EQ(set.Err.find("topsecret"), std::string::npos) << set.Err;

    const fs::path folder = Dir / "data" / "Shown";
    MakeTree(folder);
    const TRun protect =
        RunOnTerminal(args({"protect", folder.string()}),
                      {{"User ID: ", "erin\n"}, {"Password: ", "hidden-pw\n"}, {"Confirm: ", "hidden-pw\n"}}, Env);
    ASSERT_EQ(protect.Status, 0) << protect.Err;
    EXPECT_EQ(protect.Err.find("erin"), std::string::npos);
    EXPECT_EQ(protect.Err.find("hidden-pw"), std::string::npos);
    EXPECT_NE(protect.Err.find("] 100%"), std::string::npos) << protect.Err;
    // A carriage return shows the bar is redrawn in place rather than printed line by line.
    EXPECT_NE(protect.Err.find('\r'), std::string::npos);
    EXPECT_NE(protect.Err.find("Protected Successfully"), std::string::npos);
}
