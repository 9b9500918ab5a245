// The open flags and window references of the dialogs, and how windows that other modules build
// are made: the tray and the hotkeys reach every window through here.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstddef>
#include <functional>

enum class TWindowKind : std::size_t {
    About,
    Alert,
    AdminLogin,
    Display,
    DisplayLogin,
    Settings,
    Lock,
    SmartLock,
    Unlock,
    SmartUnlock,
    Export,
    ExportSmart,
    Import,
    Forget,
    DropZone,
    Count
};

// True from the dialog's creation to its close; the reference lives while the window does.
struct TWindowSlot {
    bool Open = false;
    QPointer<QWidget> Window;
};

TWindowSlot& WindowSlot(TWindowKind kind);
bool IsWindowOpen(TWindowKind kind);
void MarkWindowOpen(TWindowKind kind, QWidget* window);
void MarkWindowClosed(TWindowKind kind);
// Back to no window open (tests).
void ResetWindowSlots();

// A window that leaves by sliding away rather than at once.
class TSlidingWindow {
public:
    virtual ~TSlidingWindow() = default;
    virtual void StartClosingSlide() = 0;
};

// Asks the window to close when its flag is set: a sliding window starts its closing slide.
void StartClosingSlide(TWindowKind kind);
// Asks the window to close at once when its flag is set.
void CloseOpenWindow(TWindowKind kind);

// How the windows that the start-up, tray and hotkey paths open are made. Each is registered by
// the module of its window; an empty one means the path stops where that window would open.
// The owner is the hidden main window.
struct TWindowFactories {
    std::function<QWidget*(QWidget* owner)> Display;
    std::function<QWidget*(QWidget* owner)> DisplayLogin;
    std::function<QWidget*(QWidget* owner)> AdminLogin;
    std::function<QWidget*(QWidget* owner)> Settings;
    std::function<QWidget*(QWidget* owner)> Lock;
    std::function<QWidget*(QWidget* owner)> SmartLock;
    std::function<QWidget*(QWidget* owner)> DropZone;
};

TWindowFactories& WindowFactories();
