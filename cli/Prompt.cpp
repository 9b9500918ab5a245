#include "Prompt.h"

#include "RecordCipher.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t TerminalSaved = 0;
volatile std::sig_atomic_t WorkerActive = 0;
volatile std::sig_atomic_t Interrupted = 0;
struct termios SavedTerminal {};

void OnSignal(int signo) {
    if (WorkerActive != 0) {
        Interrupted = 1;
        return;
    }
    if (TerminalSaved != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
        const char newline = '\n';
        (void)!write(STDERR_FILENO, &newline, 1);
    }
    std::signal(signo, SIG_DFL);
    std::raise(signo);
}

void WriteError(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// One byte at a time, so that nothing beyond this answer's line is taken from a pipe and no copy
// of a secret stays in a stream buffer.
bool ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return any;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back(c);
        c = 0;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace

bool AskAnswer(const std::string& label, std::string& answer) {
    WipeString(answer);
    answer.clear();
    answer.reserve(512); // no reallocation leaves a copy of the secret behind while it is typed
    const bool terminal = isatty(STDIN_FILENO) != 0;
    if (!terminal) {
        WriteError(label + ": ");
        const bool ok = ReadLine(answer);
        WriteError("\n");
        return ok;
    }
    // Echo goes off before the prompt shows, so an answer typed as soon as it appears is never
    // shown; nothing typed ahead is thrown away.
    struct termios quiet {};
    bool echoOff = false;
    if (tcgetattr(STDIN_FILENO, &SavedTerminal) == 0) {
        quiet = SavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        TerminalSaved = 1;
        echoOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    WriteError(label + ": ");
    const bool ok = ReadLine(answer);
    if (echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
    } else {
        WriteError("\n");
    }
    TerminalSaved = 0;
    return ok;
}

bool AskConfirm(const std::string& question) {
    std::string answer;
    const bool got = AskAnswer(question + " [y/N]", answer);
    std::string lower = answer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    WipeString(answer);
    return got && (lower == "y" || lower == "yes");
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // a read at a prompt is interrupted, not restarted
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Blocking the signals (rather than catching them) keeps them away from the worker's threads,
// which inherit the mask, so no read or write of theirs is ever interrupted. They stay blocked
// after the run: the process only reports and exits then, and a late signal must not turn a
// finished run into a killed one.
void SetWorkerRunning(bool running) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (running) {
        WorkerActive = 1;
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        return;
    }
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1)) {
        Interrupted = 1;
        const struct timespec none {};
        while (sigtimedwait(&set, nullptr, &none) > 0) {
        }
    }
    WorkerActive = 0;
}

bool InterruptRequested() {
    return Interrupted != 0;
}
