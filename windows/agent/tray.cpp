/*
 * Shows the notification-area icon and its menu, and turns the shell's callback messages into
 * events and menu commands for TrayState. Setters store their values under a mutex; icon changes
 * are then carried to the UI thread, while texts and check marks reach the Win32 menu when it is
 * about to open. The hidden window finds its object through GWLP_USERDATA. Building goes in a
 * fixed order: window, menu, icon, state, and last the handlers that join them.
 */
#include "agent/tray.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "agent/autostart.h"
#include "agent/compat/hook.h"
#include "config/diag.h"
#include "config/loaded.h"
#include "core/unicode.h"
#include "hookcore/state.h"
#include "windows/agent/wide.h"

namespace mirtel {

namespace {

// A command number is the position in command_ids plus one, so the first item gets 1;
// TrackPopupMenu returns 0 when nothing is chosen. Submenu rows are numbered when their entry is
// reached, so the count runs on through the nested menus. sync_menu and show_menu rely on the same
// rule, so the list must keep its order.
Result<UniqueMenu, WinError> build_menu(std::vector<std::string>& command_ids) {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return fail(WinError::last());
    auto add_item = [&](HMENU into, UINT flags, std::string_view id, std::string_view text,
                        bool checked) {
        command_ids.emplace_back(id);
        const UINT command = static_cast<UINT>(command_ids.size());
        return AppendMenuW(into, flags | MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), command,
                           wide(text).c_str()) != FALSE;
    };
    for (const MenuEntry& entry : MENU_ENTRIES) {
        bool ok = true;
        switch (entry.kind) {
            case EntryKind::Separator:
                ok = AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr) != FALSE;
                break;
            case EntryKind::Check:
            case EntryKind::Item:
                ok = add_item(menu.get(), 0, entry.id, entry.text, entry.checked);
                break;
            case EntryKind::Submenu: {
                // Until it is attached the submenu belongs to this variable, so the early returns
                // below destroy it.
                UniqueMenu sub(CreatePopupMenu());
                if (!sub) return fail(WinError::last());
                // Every submenu with another id gets the charset rows, so a further submenu needs
                // its own branch.
                if (entry.id == "methods") {
                    for (const MethodRow& row : METHOD_ROWS)
                        ok = ok && add_item(sub.get(), 0, row.id, row.text, false);
                } else {
                    for (const CharsetItem& row : CHARSET_ITEMS)
                        ok = ok && add_item(sub.get(), 0, row.id, row.text, false);
                }
                if (!ok) return fail(WinError::last());
                // The menu owns the submenu from here on.
                ok = AppendMenuW(menu.get(), MF_POPUP | MF_STRING,
                                 reinterpret_cast<UINT_PTR>(sub.get()),
                                 wide(entry.text).c_str()) != FALSE;
                if (ok) sub.release();
                break;
            }
        }
        if (!ok) return fail(WinError::last());
    }
    return menu;
}

void copy_tip(NOTIFYICONDATAW& data, const std::wstring& tip) {
    // One place is kept for the terminator: szTip holds 128 units, so a longer tip is cut to 127.
    const std::size_t n = std::min(tip.size(), std::size(data.szTip) - 1);
    std::copy_n(tip.data(), n, data.szTip);
    data.szTip[n] = L'\0';
}

}  // namespace

// Both bitmaps are only input: CreateIconIndirect copies them, so they are freed on return while
// the icon lives on.
Result<UniqueIcon, WinError> icon_from_rgba(const TrayImage& image) {
    const int w = image.width;
    const int h = image.height;
    // The exact size is required because the copy loop runs over the whole of rgba and writes as
    // much into the bitmap: 16 by 16 pixels take 1024 bytes. The cast makes the product a size_t,
    // not an int.
    if (w <= 0 || h <= 0 || image.rgba.size() != static_cast<std::size_t>(w) * h * 4)
        return fail(WinError::from_win32(ERROR_INVALID_PARAMETER));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, as the rows are stored
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap and is valid as long as it is. Rows of 32-bit pixels
    // need no padding, so the loop can treat them as one run.
    UniqueBitmap color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || bits == nullptr) return fail(WinError::last());
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];  // the DIB is blue, green, red, alpha
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    // The alpha channel decides; the mask only has to exist (rows of whole words).
    std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((w + 15) / 16) * 2 * h, 0);
    // A width of 17 gives (17 + 15) / 16 = 2 words, so 4 bytes a row.
    UniqueBitmap mask(CreateBitmap(w, h, 1, 1, mask_bits.data()));
    if (!mask) return fail(WinError::last());
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmMask = mask.get();
    icon.hbmColor = color.get();
    UniqueIcon made(CreateIconIndirect(&icon));
    if (!made) return fail(WinError::last());
    return made;
}

// Maps one shell code to an event, a wish to open the menu, or both. It holds no state: the caller
// passes the code before this one, which matters only for WM_CONTEXTMENU.
TrayNotice decode_tray_notice(UINT code, UINT previous) {
    auto event = [](TrayButton b, TrayAction a) { return TrayNotice{TrayEvent{b, a}, false}; };
    switch (code) {
        case WM_LBUTTONDOWN:
            return event(TrayButton::Left, TrayAction::Down);
        case WM_LBUTTONUP:
            return event(TrayButton::Left, TrayAction::Up);
        case WM_LBUTTONDBLCLK:
            return event(TrayButton::Left, TrayAction::DoubleClick);
        case WM_RBUTTONDOWN:
            return event(TrayButton::Right, TrayAction::Down);
        case WM_RBUTTONUP:
            return {TrayEvent{TrayButton::Right, TrayAction::Up}, true};
        case WM_RBUTTONDBLCLK:
            return event(TrayButton::Right, TrayAction::DoubleClick);
        case WM_MBUTTONDOWN:
            return event(TrayButton::Middle, TrayAction::Down);
        case WM_MBUTTONUP:
            return event(TrayButton::Middle, TrayAction::Up);
        case WM_MBUTTONDBLCLK:
            return event(TrayButton::Middle, TrayAction::DoubleClick);
        case WM_MOUSEMOVE:
            return event(TrayButton::None, TrayAction::Move);
        case NIN_POPUPOPEN:
            return event(TrayButton::None, TrayAction::Enter);
        case NIN_POPUPCLOSE:
            return event(TrayButton::None, TrayAction::Leave);
        // Choosing the icon with the mouse or with the keyboard gives the same event.
        case NIN_SELECT:
        case NIN_KEYSELECT:
            return event(TrayButton::None, TrayAction::Select);
        // Explorer follows a right-button release with WM_CONTEXTMENU: one menu only.
        case WM_CONTEXTMENU:
            // After WM_RBUTTONUP the menu has been asked for already, so this gives nothing; after
            // another code, as when the menu is called from the keyboard, it opens the menu.
            return {std::nullopt, previous != WM_RBUTTONUP};
        default:
            return {};
    }
}

Win32Tray::Win32Tray(bridge::UiPoster post_to_ui, UniqueWindow window, UniqueMenu menu,
                     std::vector<std::string> command_ids)
    : post_to_ui_(std::move(post_to_ui)),
      window_(std::move(window)),
      menu_(std::move(menu)),
      command_ids_(std::move(command_ids)),
      ui_thread_(GetCurrentThreadId()),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
    // The maps get their keys only here; the setters change existing entries, so an unknown id is
    // refused and not added. The starting check marks match those that build_menu put into the
    // menu.
    for (const MenuEntry& entry : MENU_ENTRIES) {
        if (entry.kind == EntryKind::Check) checks_[std::string(entry.id)] = entry.checked;
        if (entry.kind != EntryKind::Separator) texts_[std::string(entry.id)] = entry.text;
    }
    for (const MethodRow& row : METHOD_ROWS) checks_[std::string(row.id)] = false;
    for (const CharsetItem& row : CHARSET_ITEMS) checks_[std::string(row.id)] = false;
}

// Call it on the thread that pumps the window's messages: the constructor keeps the current thread
// as the UI thread, and on_ui later compares against it.
Result<std::shared_ptr<Win32Tray>, WinError> Win32Tray::create(bridge::UiPoster post_to_ui,
                                                               const TrayImage& image,
                                                               std::string_view tooltip) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = TRAY_WINDOW_CLASS;
    // A class left registered by an earlier tray in this process is good enough.
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(WinError::last());
    // Top-level and never shown: message-only windows do not hear broadcasts.
    UniqueWindow window(CreateWindowExW(0, TRAY_WINDOW_CLASS, L"Mirtel", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, instance, nullptr));
    if (!window) return fail(WinError::last());
    std::vector<std::string> ids;
    Result<UniqueMenu, WinError> menu = build_menu(ids);
    if (!menu) return fail(menu.error());
    const HWND hwnd = window.get();
    std::shared_ptr<Win32Tray> tray(
        new Win32Tray(std::move(post_to_ui), std::move(window), std::move(*menu), std::move(ids)));
    // Until this is set, window_proc leaves messages to the default handling, as it does for those
    // sent while the window is created. It comes before the icon is added, because the icon's
    // messages need the object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    // An elevated agent still hears an unelevated Explorer's restart.
    ChangeWindowMessageFilterEx(hwnd, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
    {
        std::lock_guard lock(tray->mutex_);
        tray->image_ = image;
        tray->tooltip_ = wide(tooltip);
    }
    if (!tray->add_icon()) return fail(WinError::last());
    return tray;
}

Win32Tray::~Win32Tray() {
    // The shell knows the icon by window and number, so it is removed while the window still
    // exists. Clearing the pointer afterwards keeps messages sent during the window's destruction
    // away from an object that is going away.
    remove_icon();
    if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

// The handlers are not guarded by the mutex. They are read on the UI thread while messages are
// handled, so set them there.
void Win32Tray::set_handlers(EventHandler on_event, MenuHandler on_menu) {
    on_event_ = std::move(on_event);
    on_menu_ = std::move(on_menu);
}

// Changes only the stored text; the menu shows it the next time it opens. False means that the id
// has no text of its own here, as with the rows of the submenus.
bool Win32Tray::set_text(std::string_view id, std::string_view text) {
    std::lock_guard lock(mutex_);
    const auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    it->second = text;
    return true;
}

// Works like set_text for check marks; false means that the id is not a checkable one.
bool Win32Tray::set_checked(std::string_view id, bool on) {
    std::lock_guard lock(mutex_);
    const auto it = checks_.find(id);
    if (it == checks_.end()) return false;
    it->second = on;
    return true;
}

// Reads the stored mark and not the Win32 menu, which may lag behind until it is opened.
std::optional<bool> Win32Tray::checked(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto it = checks_.find(id);
    if (it == checks_.end()) return std::nullopt;
    return it->second;
}

// True means that the image was stored. From another thread the icon itself changes later, and an
// image that cannot be made into an icon leaves the old one showing.
bool Win32Tray::set_image(const TrayImage& image) {
    {
        std::lock_guard lock(mutex_);
        image_ = image;
    }
    // The lock is released first: on the UI thread update_icon runs at once and takes the same
    // mutex.
    on_ui([](Win32Tray& tray) { tray.update_icon(); });
    return true;
}

bool Win32Tray::set_tooltip(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        tooltip_ = wide(text);
    }
    on_ui([](Win32Tray& tray) { tray.update_icon(); });
    return true;
}

bool Win32Tray::hide() {
    {
        std::lock_guard lock(mutex_);
        // The flag outlasts the removal: add_icon looks at it, so a restart of Explorer does not
        // bring a hidden icon back.
        hidden_ = true;
    }
    on_ui([](Win32Tray& tray) { tray.remove_icon(); });
    return true;
}

// Runs the change at once on the UI thread and posts it from any other, where the caller returns
// before it has been applied.
void Win32Tray::on_ui(std::function<void(Win32Tray&)> change) {
    if (GetCurrentThreadId() == ui_thread_) {
        change(*this);
        return;
    }
    // Without a poster the change is not applied now, but the stored values remain for the next
    // time the icon is built.
    if (!post_to_ui_) return;
    // A weak pointer lets the tray be destroyed while changes are queued; they then do nothing.
    post_to_ui_([weak = weak_from_this(), change = std::move(change)] {
        if (const auto tray = weak.lock()) change(*tray);
    });
}

// Serves both creation and a restart of Explorer, so it builds everything from the stored image
// and tooltip. A hidden tray counts as success.
bool Win32Tray::add_icon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = TRAY_ICON_ID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = WM_TRAY_ICON;
    {
        std::lock_guard lock(mutex_);
        if (hidden_) return true;
        Result<UniqueIcon, WinError> icon = icon_from_rgba(image_);
        if (!icon) {
            // create() reads its failure from the last error, so the icon's error is put there as
            // a Win32 code: 0x80070057 becomes 87.
            SetLastError(static_cast<DWORD>(HRESULT_CODE(icon.error().hresult)));
            return false;
        }
        icon_ = std::move(*icon);
        copy_tip(data, tooltip_);
    }
    data.hIcon = icon_.get();
    // The mutex is free again by now, so a slow Explorer does not hold up threads that call the
    // setters.
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    // The version belongs to the added icon and must be set after each NIM_ADD. It decides the
    // message layout that handle() reads: the code in the low word of lParam and the anchor in
    // wParam.
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    shown_ = true;
    return true;
}

void Win32Tray::update_icon() {
    // With no icon in place there is nothing to modify; the next add_icon picks up the stored
    // values.
    if (!shown_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = TRAY_ICON_ID;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    UniqueIcon icon;
    {
        std::lock_guard lock(mutex_);
        // An update queued earlier can run after hide() has set the flag but before the removal
        // runs; it stops here.
        if (hidden_) return;
        Result<UniqueIcon, WinError> made = icon_from_rgba(image_);
        // The new tooltip waits as well when the image fails, since both go to the shell in one
        // call.
        if (!made) return;
        icon = std::move(*made);
        copy_tip(data, tooltip_);
    }
    data.hIcon = icon.get();
    // The old icon goes only once the new one is in place.
    if (Shell_NotifyIconW(NIM_MODIFY, &data)) icon_ = std::move(icon);
}

void Win32Tray::remove_icon() {
    // The exchange lets only one caller delete the icon: after hide(), the destructor finds false
    // and sends nothing.
    if (!shown_.exchange(false) || !window_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = TRAY_ICON_ID;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// Copies the stored state into the menu, with index i standing for command i + 1. Submenu rows
// have no stored text, so they keep the one they were built with and only their marks change; a
// plain item has text but no mark.
void Win32Tray::sync_menu() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < command_ids_.size(); ++i) {
        const UINT command = static_cast<UINT>(i + 1);
        const std::string& id = command_ids_[i];
        if (const auto it = texts_.find(id); it != texts_.end()) {
            // The structure takes a writable pointer, so the converted text needs a named variable
            // that lasts through the call.
            std::wstring text = wide(it->second);
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_STRING;
            item.dwTypeData = text.data();
            SetMenuItemInfoW(menu_.get(), command, FALSE, &item);
        }
        if (const auto it = checks_.find(id); it != checks_.end())
            CheckMenuItem(menu_.get(), command,
                          MF_BYCOMMAND | (it->second ? MF_CHECKED : MF_UNCHECKED));
    }
}

void Win32Tray::show_menu(POINT at) {
    sync_menu();
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_.get());
    // Follows the system's setting for the side on which menus open.
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // This blocks until the menu closes, while messages go on being handled. The choice comes back
    // as the return value, and no WM_COMMAND is sent.
    const auto command = static_cast<UINT>(TrackPopupMenu(
        menu_.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | align | TPM_BOTTOMALIGN, at.x,
        at.y, 0, window_.get(), nullptr));
    // The empty message makes the window's thread switch tasks once more; without it the next menu
    // may close as soon as it appears.
    PostMessageW(window_.get(), WM_NULL, 0, 0);
    // Zero means that the menu was dismissed or could not be shown. Command 3 is the third id,
    // command_ids_[2].
    if (command >= 1 && command <= command_ids_.size() && on_menu_)
        on_menu_(command_ids_[command - 1]);
}

LRESULT Win32Tray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TRAY_ICON) {
        const UINT code = LOWORD(lparam);
        const TrayNotice notice = decode_tray_notice(code, previous_notice_);
        // The code is stored before the menu opens. WM_CONTEXTMENU can arrive while show_menu is
        // still blocked, and it must already find WM_RBUTTONUP here or a second menu would be
        // asked for.
        previous_notice_ = code;
        // The event goes out first, because opening the menu holds this call until the menu
        // closes.
        if (notice.event && on_event_) on_event_(*notice.event);
        if (notice.menu) {
            // Version 4 gives the anchor in wParam; a zero one means "where the pointer is".
            POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
            if (wparam == 0) GetCursorPos(&at);
            show_menu(at);
        }
        return 0;
    }
    // Registration returns 0 when it fails, and 0 is also WM_NULL, which show_menu posts. Without
    // the second test each closed menu would then look like a restart of Explorer.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // Explorer started again and forgot every icon.
        shown_ = false;
        add_icon();
        return 0;
    }
    return DefWindowProcW(window_.get(), message, wparam, lparam);
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    // The handlers run inside this call, and an exception must not travel up through the system's
    // message dispatch.
    try {
        return tray->handle(message, wparam, lparam);
    } catch (...) {
        report_warning("Lỗi trong khay; tiếp tục.");
        return 0;
    }
}

void connect_tray(Win32Tray& view, const std::shared_ptr<TrayState>& tray) {
    // TrayState is given the view, so strong pointers in the view's handlers would form a cycle
    // that keeps both alive.
    std::weak_ptr<TrayState> weak = tray;
    view.set_handlers(
        [weak](const TrayEvent& event) {
            if (const auto t = weak.lock()) t->on_tray_event(event);
        },
        [weak](std::string_view id) {
            if (const auto t = weak.lock()) t->on_menu_event(id);
        });
}

Result<BuiltTray, WinError> build_tray(bridge::UiPoster post_to_ui, const LoadedConfig& loaded,
                                       ConfigSender config_tx, Overrides overrides,
                                       ShellActions shell) {
    const bool alt_z = toggle_is_alt_z(loaded.config.keys.toggle);
    auto view =
        Win32Tray::create(std::move(post_to_ui), vietnamese_tray_image(), tray_tooltip(alt_z));
    if (!view) return fail(view.error());
    // Only the actions that the caller left empty get a default here.
    if (!shell.report) shell.report = [](std::string_view line) { report_warning(line); };
    if (!shell.set_log_enabled) shell.set_log_enabled = diag::set_enabled;
    if (!shell.small_icon_width) shell.small_icon_width = small_icon_width;
    TraySeams seams{
        .view = *view,
        .store = std::make_shared<FileConfigStore>(),
        .run_value = std::make_shared<RegistryRunValue>(),
        .hook = std::make_shared<HookThreadLink>(),
        .shell = std::move(shell),
    };
    auto state = std::make_shared<TrayState>(std::move(seams), std::move(config_tx),
                                             std::move(overrides), loaded.path);
    // The menu state is filled in before the handlers are connected, so the first click already
    // meets the loaded configuration.
    state->refresh_tray_menu(loaded.config);
    connect_tray(**view, state);
    return BuiltTray{.view = std::move(*view), .state = std::move(state)};
}

bool RegistryRunValue::exists() { return run_value_exists(); }

Status<std::string> RegistryRunValue::write(bool on) {
    if (Status<WinError> written = write_run_value(on); !written)
        return fail(written.error().text());
    return Done{};
}

// A thread id of 0 stands for no hook thread.
bool HookThreadLink::running() const { return HOOK_THREAD_ID.load() != 0; }

bool HookThreadLink::post(HookMessage message) {
    // The id is read once, so the check and the post concern the same thread even if the value
    // changes in between.
    const std::uint32_t thread = HOOK_THREAD_ID.load();
    if (thread == 0) return false;
    // A message other than Config and Toggle becomes WM_QUIT, which ends the thread's message
    // loop.
    UINT code = WM_QUIT;
    if (message == HookMessage::Config) code = WM_HOOK_CONFIG;
    if (message == HookMessage::Toggle) code = WM_HOOK_TOGGLE;
    return PostThreadMessageW(thread, code, 0, 0) != FALSE;
}

int small_icon_width() { return GetSystemMetrics(SM_CXSMICON); }

TrayImage vietnamese_tray_image() { return tray_image_for(true, small_icon_width()); }

}  // namespace mirtel
