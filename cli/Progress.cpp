/*
 * Draws worker progress either as a 40-character bar that a carriage return rewrites in place, or,
 * when the stream is no terminal, as a plain line per tenth. Status clears a shown bar before
 * writing its line, and Finish, which the destructor also runs, ends a shown bar with a newline.
 */
#include "Progress.h"

#include <algorithm>
#include <unistd.h>

namespace {
constexpr int BarWidth = 40;
}

TProgressView::TProgressView(std::FILE* stream) : TProgressView(stream, isatty(fileno(stream)) != 0) {}

TProgressView::TProgressView(std::FILE* stream, bool terminal) : Stream(stream), Terminal(terminal) {}

TProgressView::~TProgressView() {
    Finish();
}

void TProgressView::ClearBar() {
    if (BarShown) {
        // A carriage return followed by erase-to-end-of-line removes the bar, so a status line is
        // not printed over it.
        std::fputs("\r\033[K", Stream);
        BarShown = false;
    }
}

void TProgressView::Status(const std::string& text) {
    ClearBar();
    std::fprintf(Stream, "%s\n", text.c_str());
    std::fflush(Stream);
}

void TProgressView::Progress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (!Terminal) {
        // A line per tenth keeps logs short; 100 always gets its line.
        const int tenth = percent / 10;
        // A line is printed only when the tenth changes: 3, 7 and 12 give lines for 3 and 12.
        if (tenth != LastLine) {
            LastLine = tenth;
            std::fprintf(Stream, "%d%%\n", percent);
            std::fflush(Stream);
        }
        LastPercent = percent;
        return;
    }
    if (percent == LastPercent && BarShown) {
        return;
    }
    LastPercent = percent;
    // For 37 percent, 37*40/100 = 14 '#' and 26 '.'.
    const int filled = percent * BarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(BarWidth - filled), '.');
    std::fprintf(Stream, "\r[%s] %3d%%", bar.c_str(), percent);
    BarShown = true;
    std::fflush(Stream);
}

void TProgressView::Finish() {
    if (BarShown) {
        std::fputc('\n', Stream);
        BarShown = false;
        std::fflush(Stream);
    }
}
