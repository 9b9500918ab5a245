// The texts the windows show, in one place, exactly as the user sees them.
#pragma once

namespace stringres {
inline constexpr char msg_inf[] = "Information";
inline constexpr char msg_select_store_room[] = "Select a Store Room First";
inline constexpr char msg_no_write_allowed[] = "Don't have write permission at this location";
inline constexpr char msg_no_system_allowed[] = "System Directories cannot be Protected";
inline constexpr char msg_only_dir[] = "Only Directories can be Protected";
inline constexpr char call_direct[] = "CALL_DIRECT";

inline constexpr char title_error[] = "Error";
inline constexpr char msg_config_missing[] = "Configuration File Missing. Re-Install Application";
inline constexpr char msg_config_invalid[] = "Invalid Configration file found! Re-Install";
inline constexpr char msg_store_room_protect[] = "Store Room Cannot be Protected.";

// Ours: a desktop without a notification area would leave a tray process unreachable.
inline constexpr char msg_no_tray[] =
    "This desktop has no notification area, so the tray icon cannot be shown. Turn on stealth mode "
    "to use the hotkeys instead.";

// Tray menu.
inline constexpr char mnu_locked_folders[] = "View Locked Folders";
inline constexpr char mnu_settings[] = "Settings";
inline constexpr char mnu_share[] = "Share Your Experience With Us";
inline constexpr char mnu_about[] = "About";

// Command-line switches, compared exactly.
inline constexpr char arg_stop[] = "-stopmesys32";
inline constexpr char arg_start[] = "-startunlocksys32";
inline constexpr char arg_settings[] = "-settings";

// The program's own executable file name, which "-stopmesys32" ends.
inline constexpr char exe_file_name[] = "Quillmere";
} // namespace stringres
