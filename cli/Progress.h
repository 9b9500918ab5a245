// What a running worker shows: each status text on a line of its own and, on a terminal, a bar
// with the percentage that is redrawn in place. On a pipe only plain lines are written.
#pragma once

#include <cstdio>
#include <string>

class TProgressView {
public:
    // Writes to stream (standard error); whether it is a terminal decides the form.
    explicit TProgressView(std::FILE* stream = stderr);
    TProgressView(std::FILE* stream, bool terminal);
    ~TProgressView();
    TProgressView(const TProgressView&) = delete;
    TProgressView& operator=(const TProgressView&) = delete;

    void Status(const std::string& text);
    void Progress(int percent);
    // Ends a bar that is on the screen, so the next output starts on a fresh line.
    void Finish();

private:
    void ClearBar();

    std::FILE* Stream;
    bool Terminal;
    bool BarShown = false;
    int LastPercent = -1;
    int LastLine = -1; // last tenth written on a pipe
};
