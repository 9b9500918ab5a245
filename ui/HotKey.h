// A global hotkey: while enabled and registered, pressing its key with its modifiers anywhere on the
// desktop calls OnKeyPressed. On X11 the key is grabbed on the root window; elsewhere (Wayland, the
// offscreen platform) it never registers, as when the combination is taken by another program.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// "0"-"9" give 0x30-0x39 and "A"-"Z" give 0x41-0x5A, exact and case-sensitive; anything else 0.
int KeyNameToVirtualKey(std::string_view name);
// The key a hotkey registers: the table above, and also "F1"-"F12", which the settings offer (0x70-0x7B).
int HotKeyVirtualKey(std::string_view name);

class THotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit THotKey(QObject* owner = nullptr);
    ~THotKey() override;
    THotKey(const THotKey&) = delete;
    THotKey& operator=(const THotKey&) = delete;

    bool Enabled() const { return IsEnabled; }
    // True registers (when not registered yet), false unregisters.
    void SetEnabled(bool value);

    // Changing these leaves a registered combination as it is until the next disable and enable.
    bool IsControlKey = false;
    bool IsAltKey = false;
    bool IsShiftKey = false;
    std::string Key;

    std::function<void(THotKey* sender)> OnKeyPressed;

    bool Registered() const { return IsRegistered; }

    // What a press of the registered combination does.
    void KeyPressed();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Register();
    void Unregister();

    bool IsEnabled = false;
    bool IsRegistered = false;
    // The grabbed combination, as the X server knows it.
    std::uint8_t GrabbedKeyCode = 0;
    std::uint16_t GrabbedModifiers = 0;
    std::uint16_t IgnoredModifiers = 0; // CapsLock and NumLock
};
