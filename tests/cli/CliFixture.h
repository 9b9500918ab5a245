// Runs the built quillmere-cli with piped answers in a temporary home, config and Store Room.
#pragma once

#include "SettingsFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Result of one tool run. Status stays -1 only when the pipes could not be made. Otherwise it is
// the exit code, or 128 plus the signal number when a signal ended the tool.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// In a forked child: replaces it with the tool, given args and exactly the environment env.
[[noreturn]] inline void ExecTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string path = QM_CLI_PATH;
    // execve takes mutable, nullptr-ended char* arrays, so args and env are copied into local
    // strings. Their data() pointers stay valid until the exec replaces the process.
    std::vector<std::string> argCopy = args;
    std::vector<std::string> envCopy = env;
    // argv[0] is the tool path itself, so the given args start at argv[1].
    std::vector<char*> argv{path.data()};
    for (std::string& a : argCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // envp holds only env, so the tool inherits nothing from the test process environment.
    execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the atexit handlers and stream flushes that the
    // forked copy still carries, and 127 is the shell's code for a command that could not be run.
    _exit(127);
}

// Runs the tool with args, input on standard input, and the environment of the fixture.
// When signalOn appears on standard error, the tool is sent signo once.
inline TRun RunTool(const std::vector<std::string>& args, const std::string& input, const std::vector<std::string>& env,
                    const std::string& signalOn = "", int signo = 0) {
    int in[2], out[2], err[2];
    // All six ends are close-on-exec. The dup2 calls in the child make fresh descriptors 0, 1 and
    // 2 without that flag, so only those reach the tool.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        ExecTool(args, env);
    }
    // The parent drops the child's ends. While it still held a writer, its read ends would never
    // see end-of-file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    TRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Counts the streams still open. A read of zero or an error closes that stream, and the loop
    // ends once both are closed.
    int open = 2;
    while (open > 0) {
        // A full minute with no data on either stream, or a poll error, ends the reading. waitpid
        // below still waits for the tool to exit.
        if (poll(fds, 2, 60000) <= 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is accepted so that a hung-up pipe is read once more, returns zero and gets
            // closed.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? run.Out : run.Err).append(buffer, static_cast<std::size_t>(n));
                    // The search runs over all of Err collected so far, so signalOn is found even
                    // when it arrives split across two reads. Clearing signo keeps it from being
                    // sent again.
                    if (i == 1 && signo != 0 && run.Err.find(signalOn) != std::string::npos) {
                        kill(pid, signo);
                        signo = 0;
                    }
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Example: a tool ended by SIGINT, signal 2, gives Status 130.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A small tree with the kinds of entries that matter: nested folders, an empty file, an empty
// folder, a hidden file, a file over one chunk, a Unicode name.
inline void MakeTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "empty");
    WriteFileText(root / "a.txt", "hello\n");
    WriteFileText(root / "zero", "");
    WriteFileText(root / ".hidden", "secret");
    WriteFileText(root / "sub" / "na\xC3\xAFve.txt", "unicode");
    // The fixed seed 7 gives the same bytes on every run. 1,572,864 bytes is 1.5 MiB.
    std::mt19937 gen(7);
    std::vector<std::uint8_t> big(1'572'864);
    for (auto& b : big) {
        b = static_cast<std::uint8_t>(gen());
    }
    WriteFileBytes(root / "sub" / "deeper" / "big.bin", big);
}

// Relative path -> content ("/" for folders).
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> items;
    // The iterator also lists hidden entries. Folders map to "/" so that empty folders and the
    // shape of the tree take part when two snapshots are compared.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            items[rel] = "/";
        } else {
            const auto bytes = ReadFileBytes(entry.path());
            items[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return items;
}

inline bool HasControlCharacters(const std::string& text) {
    // Every byte below 32 except newline counts, so tab, carriage return and escape all do.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 32; });
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Env is the tool's whole environment. HOME and both XDG folders lie under Dir, so the
        // tool's default locations stay inside the temporary tree.
        Env = {"HOME=" + (Dir / "home").string(), "XDG_DATA_HOME=" + (Dir / "home/.local/share").string(),
               "XDG_CONFIG_HOME=" + (Dir / "home/.config").string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        fs::create_directories(Dir / "home");
        Config = (Dir / "config.adb").string();
        Room = (Dir / "room").string();
        // Each test starts from a config at Config whose Store Room is Room. A failing init stops
        // the test here.
        const TRun init = Tool({"init", "--store-room", Room}, "");
        ASSERT_EQ(init.Status, 0) << init.Err;
    }

    TRun Tool(std::vector<std::string> args, const std::string& input, const std::string& config = "") {
        // The config option is put before the subcommand. An empty config argument means the
        // fixture's own Config.
        args.insert(args.begin(), {"--config", config.empty() ? Config : config});
        return RunTool(args, input, Env);
    }

    TRun ToolSignalled(std::vector<std::string> args, const std::string& input, const std::string& signalOn,
                       int signo) {
        args.insert(args.begin(), {"--config", Config});
        return RunTool(args, input, Env, signalOn, signo);
    }

    nlohmann::json List(const std::string& config = "") {
        // parse throws when the output is not JSON, which also fails the test.
        const TRun run = Tool({"list", "--json"}, "", config);
        EXPECT_EQ(run.Status, 0) << run.Err;
        return nlohmann::json::parse(run.Out);
    }

    // Protects a fresh tree at Dir/data/<name>; returns the snapshot taken before.
    std::map<std::string, std::string> ProtectTree(const std::string& name, const std::string& answers) {
        const fs::path folder = Dir / "data" / name;
        MakeTree(folder);
        auto before = Snapshot(folder);
        // answers become the tool's standard input, one piped answer per question it asks.
        const TRun run = Tool({"protect", folder.string()}, answers);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Err.find("Protected Successfully"), std::string::npos) << run.Err;
        EXPECT_FALSE(HasControlCharacters(run.Err)) << run.Err;
        // After a successful protect, nothing is left at the original path.
        EXPECT_FALSE(fs::exists(folder));
        return before;
    }

    void SetStoreRoomField(const std::string& value) {
        // Reads, changes and rewrites the config file directly, without the tool, keeping every
        // other field as read.
        TSettingsRecord settings = ReadSettings(Config);
        settings.StoreRoom.Assign(value);
        ASSERT_TRUE(WriteSettings(Config, settings));
    }

    // Root of this test's home, config, Store Room and data folders.
    TTempDir Dir;
    std::vector<std::string> Env;
    std::string Config;
    std::string Room;
};
