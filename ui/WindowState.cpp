/*
 * Keeps one open flag and one guarded window reference for each window kind in a single
 * process-wide table indexed by the enum value, and holds the one set of window factories. Dialogs
 * set and clear their own slot, and the tray and hotkey code reads the flags and asks open windows
 * to close.
 */
#include "WindowState.h"

namespace {
std::array<TWindowSlot, static_cast<std::size_t>(TWindowKind::Count)>& Slots() {
    static std::array<TWindowSlot, static_cast<std::size_t>(TWindowKind::Count)> all;
    return all;
}
} // namespace

TWindowSlot& WindowSlot(TWindowKind kind) {
    return Slots()[static_cast<std::size_t>(kind)];
}

bool IsWindowOpen(TWindowKind kind) {
    return WindowSlot(kind).Open;
}

void MarkWindowOpen(TWindowKind kind, QWidget* window) {
    TWindowSlot& slot = WindowSlot(kind);
    slot.Open = true;
    slot.Window = window;
}

void MarkWindowClosed(TWindowKind kind) {
    TWindowSlot& slot = WindowSlot(kind);
    slot.Open = false;
    slot.Window = nullptr;
}

void ResetWindowSlots() {
    for (TWindowSlot& slot : Slots()) {
        slot = TWindowSlot{};
    }
}

void StartClosingSlide(TWindowKind kind) {
    TWindowSlot& slot = WindowSlot(kind);
    if (!slot.Open || slot.Window.isNull()) {
        return;
    }
    // This is a cross-cast from QWidget to the interface, so it finds windows that also derive
    // from TSlidingWindow. Any other window closes at once.
    if (auto* sliding = dynamic_cast<TSlidingWindow*>(slot.Window.data())) {
        sliding->StartClosingSlide();
    } else {
        slot.Window->close();
    }
}

void CloseOpenWindow(TWindowKind kind) {
    TWindowSlot& slot = WindowSlot(kind);
    if (slot.Open && !slot.Window.isNull()) {
        slot.Window->close();
    }
}

TWindowFactories& WindowFactories() {
    static TWindowFactories factories;
    return factories;
}
