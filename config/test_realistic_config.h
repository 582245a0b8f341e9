// A config.toml as a user who edits it by hand may have it: every section, comments
// of their own, Vietnamese text and 20 per-application rules.
#pragma once

#include <string>

namespace mirtel::testing {

// Builds one config text in two steps: a raw string literal holds the fixed sections, then a loop
// appends one quoted [apps] table for each executable name in a list. The settings of each table
// follow from the loop index alone, by remainder and division, so every call returns the same
// text. Some tables come out with many keys and others with two only.
inline std::string realistic_config_text() {
    std::string text = R"(# Cấu hình Mirtel của tôi
schema_version = 1

[typing]
method = "telex"       # gõ Telex
tone_style = "new"
telex_ext = false
auto_restore = true
macros = true
macros_per_app = true
charset = "unicode"

[keys]
toggle = "ctrl+shift"
remove_diacritics = "ctrl+alt+f9"
change_case = "ctrl+alt+f10"
convert_charset = "ctrl+alt+f11"
ai = "ctrl+alt+g"

[behaviour]
game_mode = false
remember_per_app = false
fix_autocomplete = true

[english]
always_english = [
    "boom",
    "peer",  # không đổi thành pể
    "deer",
]
always_vietnamese = ["đà", 'nẵng']

[diagnostics]
log = false

[update]
check = true
url = ""

[commands]
enabled = true
trigger = "/"

[ai]
provider = "cloud"
anthropic_model = "claude-haiku-5-5"
openai_model = ""
gemini_model = "gemini-flash-latest"
custom_url = "http://127.0.0.1:8080/v1" # máy chủ riêng
custom_model = """
mô hình "riêng" # không phải chú thích
"""
send_allowed = false
consented = ['custom:http://127.0.0.1:8080/v1']
bar = true
translate_to = "vi"

[account]
server = ""
)";
    const char* names[] = {"zalo.exe",     "winword.exe",    "excel.exe",      "powerpnt.exe",
                           "chrome.exe",   "firefox.exe",    "msedge.exe",     "code.exe",
                           "notepad.exe",  "teams.exe",      "slack.exe",      "discord.exe",
                           "telegram.exe", "outlook.exe",    "onenote.exe",    "wt.exe",
                           "cmd.exe",      "powershell.exe", "Tiếng Việt.exe", "steam.exe"};
    const char* methods[] = {"telex", "vni", "viqr", "telex-simple"};
    const char* charsets[] = {"unicode", "unicode-composite", "tcvn3", "vni-windows"};
    int i = 0;
    for (const char* name : names) {
        // The name must stand in quotes: a bare zalo.exe would be read as a dotted key and open
        // one more table level, and a name with a space would not parse at all.
        text += "\n[apps.\"";
        text += name;
        text += "\"]  # quy tắc ";
        text += std::to_string(i + 1);
        text += "\nmethod = \"";
        text += methods[i % 4];
        text += "\"\ncharset = \"";
        // Moves on once per four entries while the method moves each time, so entries 0 to 15
        // cover all 16 pairs; entry 5 gets "vni" with "unicode-composite".
        text += charsets[(i / 4) % 4];
        text += "\"\n";
        // These remainders vary which optional keys appear: entry 0 gets all of them, entry 7
        // none.
        if (i % 3 == 0) text += "macros = false\n";
        if (i % 5 == 0) text += "enabled = false\n";
        if (i % 2 == 0) text += "vietnamese = true\nai_bar = false\n";
        ++i;
    }
    return text;
}

}  // namespace mirtel::testing
