/*
 * Turns a hotkey name into an X keysym and keycode, grabs that key with the chosen modifiers on
 * the root window, and watches the native event stream for the press. Register grabs four variants
 * so CapsLock and NumLock do not matter and records what it grabbed; Unregister rebuilds the same
 * variants from those records. The filter is installed only while a grab holds and posts
 * KeyPressed to the event loop, which calls OnKeyPressed. Without an X11 connection or with an
 * unknown key, registration quietly does not happen.
 */
#include "HotKey.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>

namespace {
// X keysyms of the keys we grab.
constexpr xcb_keysym_t KeysymDigit0 = 0x30;
constexpr xcb_keysym_t KeysymLowerA = 0x61;
constexpr xcb_keysym_t KeysymF1 = 0xffbe;
constexpr xcb_keysym_t KeysymNumLock = 0xff7f;

constexpr int VirtualKeyF1 = 0x70;

xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface exists but has no connection.
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_keysym_t KeysymOfVirtualKey(int vk) {
    if (vk >= 0x30 && vk <= 0x39) {
        return KeysymDigit0 + static_cast<xcb_keysym_t>(vk - 0x30);
    }
    if (vk >= 0x41 && vk <= 0x5A) {
        // Letters map to lowercase keysyms, the unshifted symbol the keyboard map lists: "C"
        // (0x43) gives 0x61 + 2 = 0x63.
        return KeysymLowerA + static_cast<xcb_keysym_t>(vk - 0x41);
    }
    if (vk >= VirtualKeyF1 && vk <= VirtualKeyF1 + 11) {
        // F1-F12 are consecutive in both ranges: F5, 0x74, gives 0xffbe + 4 = 0xffc2.
        return KeysymF1 + static_cast<xcb_keysym_t>(vk - VirtualKeyF1);
    }
    return 0;
}

xcb_keycode_t KeycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (symbols == nullptr) {
        return 0;
    }
    // Only the first keycode carrying the keysym is used, none gives 0; the list and the symbol
    // table are both freed here.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

// NumLock is Mod2 by convention only: ask the server which modifier carries it.
std::uint16_t NumLockMask(xcb_connection_t* connection) {
    const xcb_keycode_t numLock = KeycodeOf(connection, KeysymNumLock);
    std::uint16_t mask = XCB_MOD_MASK_2;
    if (numLock == 0) {
        return mask;
    }
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (reply == nullptr) {
        return mask;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The map lists keycodes_per_modifier keycodes for each of the eight modifiers in the order
    // Shift, Lock, Control, Mod1-Mod5; NumLock found at index 4 gives 1 << 4 = 0x10, Mod2. Without
    // a keycode or a reply, Mod2 is kept.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == numLock) {
                mask = static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    std::free(reply);
    return mask;
}
} // namespace

int KeyNameToVirtualKey(std::string_view name) {
    if (name.size() != 1) {
        return 0;
    }
    const char c = name[0];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
        return c; // the virtual key codes of these keys are their characters
    }
    return 0;
}

int HotKeyVirtualKey(std::string_view name) {
    if (const int vk = KeyNameToVirtualKey(name); vk != 0) {
        return vk;
    }
    static constexpr std::array<std::string_view, 12> functionKeys = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                                      "F7", "F8", "F9", "F10", "F11", "F12"};
    for (std::size_t i = 0; i < functionKeys.size(); ++i) {
        if (name == functionKeys[i]) {
            // "F10" is index 9 and gives 0x70 + 9 = 0x79.
            return VirtualKeyF1 + static_cast<int>(i);
        }
    }
    return 0;
}

THotKey::THotKey(QObject* owner) : QObject(owner) {}

THotKey::~THotKey() {
    Unregister();
}

void THotKey::SetEnabled(bool value) {
    // The wish is recorded even when Register cannot grab, so Enabled may be true while Registered
    // is false.
    IsEnabled = value;
    if (value) {
        Register();
    } else {
        Unregister();
    }
}

void THotKey::Register() {
    // Already registered: changed key or modifier settings wait for the next Unregister.
    if (IsRegistered) {
        return;
    }
    xcb_connection_t* connection = X11Connection();
    const xcb_keysym_t keysym = KeysymOfVirtualKey(HotKeyVirtualKey(Key));
    if (connection == nullptr || keysym == 0) {
        return;
    }
    const xcb_keycode_t code = KeycodeOf(connection, keysym);
    if (code == 0) {
        return;
    }
    std::uint16_t modifiers = 0;
    if (IsAltKey) {
        modifiers |= XCB_MOD_MASK_1;
    }
    if (IsControlKey) {
        modifiers |= XCB_MOD_MASK_CONTROL;
    }
    if (IsShiftKey) {
        modifiers |= XCB_MOD_MASK_SHIFT;
    }
    const std::uint16_t numLock = NumLockMask(connection);
    const xcb_window_t root = RootWindow(connection);
    // The press must count whatever the state of CapsLock and NumLock, so grab all four variants.
    const std::array<std::uint16_t, 4> variants = {0, XCB_MOD_MASK_LOCK, numLock,
                                                   static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    bool ok = true;
    for (const std::uint16_t extra : variants) {
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_grab_key_checked(connection, 1, root, modifiers | extra, code,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error != nullptr) {
            std::free(error); // taken by another program
            ok = false;
        }
    }
    if (!ok) {
        // A partial grab is not kept: all four variants are released, including those that
        // succeeded, and the hotkey stays unregistered.
        for (const std::uint16_t extra : variants) {
            xcb_ungrab_key(connection, code, root, modifiers | extra);
        }
        xcb_flush(connection);
        return;
    }
    xcb_flush(connection);
    GrabbedKeyCode = code;
    GrabbedModifiers = modifiers;
    // Lets Unregister rebuild the variants and lets the filter mask lock states out of a press.
    IgnoredModifiers = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock);
    qApp->installNativeEventFilter(this);
    IsRegistered = true;
}

void THotKey::Unregister() {
    if (!IsRegistered) {
        return;
    }
    // Cleared first, so the filter ignores events from here on.
    IsRegistered = false;
    if (qApp) {
        qApp->removeNativeEventFilter(this);
    }
    if (xcb_connection_t* connection = X11Connection()) {
        const xcb_window_t root = RootWindow(connection);
        // NumLock's bit is recovered by removing Lock from the stored mask, so the ungrab uses the
        // same four variants as the grab even if the modifier map has changed since.
        const std::uint16_t numLock = static_cast<std::uint16_t>(IgnoredModifiers & ~XCB_MOD_MASK_LOCK);
        for (const std::uint16_t extra : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, numLock,
                                          static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)}) {
            xcb_ungrab_key(connection, GrabbedKeyCode, root, GrabbedModifiers | extra);
        }
        xcb_flush(connection);
    }
}

void THotKey::KeyPressed() {
    if (OnKeyPressed) {
        OnKeyPressed(this);
    }
}

bool THotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!IsRegistered || eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking with 0x7f drops the bit X sets on events sent by other clients, so such presses are
    // treated the same.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    constexpr std::uint16_t keyboardModifiers = 0xff;
    // Only the eight keyboard modifier bits count, minus the lock states: Control with NumLock on
    // as Mod2 gives 0x04 | 0x10 = 0x14, masked to 0x04, which matches a grab of Control alone.
    const auto state = static_cast<std::uint16_t>(press->state & keyboardModifiers & ~IgnoredModifiers);
    if (press->detail == GrabbedKeyCode && state == GrabbedModifiers) {
        // The handler may open or close windows with loops of their own: run it from the event loop,
        // not from inside the native event dispatch.
        QMetaObject::invokeMethod(
            this, [this] { KeyPressed(); }, Qt::QueuedConnection);
    }
    // Other filters may watch the same key; let the event take its normal course.
    return false;
}
