// Who may ask the bridge for what, decided from a request's head alone, before any
// body is read:
//   1. exactly one Host, equal to "127.0.0.1:<port>" (no other name, so a page of
//      another site cannot reach us through DNS rebinding);
//   2. Origin, when sent, exactly "http://127.0.0.1:<port>"; required on anything
//      but GET, so another site's form or fetch is refused;
//   3. the path: the page files (no token), POST /invoke/<name>, GET /events,
//      POST /window/drag; anything else 404, a known path with another method 405;
//   4. the token: one X-Mirtel-Token header (?t= on /events, which EventSource
//      cannot give headers) naming a live window; /window/drag for "ai" only.
// A refusal is a bare status; the caller says nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/pages.h"

namespace mirtel::bridge {

// Sent with every answer; the pages are written for it (no inline script or style).
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self'";

inline constexpr std::string_view TOKEN_HEADER = "X-Mirtel-Token";

enum class Route : std::uint8_t { Page, Invoke, Events, Drag };

struct RequestHead {
    std::string_view method;
    std::string_view target;              // path and query as sent
    std::vector<std::string_view> hosts;  // every Host field
    std::vector<std::string_view> origins;
    std::vector<std::string_view> tokens;  // every X-Mirtel-Token field
};

struct Admission {
    unsigned status = 403;  // 0 when admitted; else the refusal
    Route route = Route::Page;
    const PageFile* page = nullptr;  // Route::Page
    std::string command;             // Route::Invoke, percent-decoded
    std::string token;               // Route::Invoke, Events, Drag
    std::string label;               // the token's window label
};

// The window label a live token names; none for any other text.
using LabelOf = std::function<std::optional<std::string>(std::string_view token)>;

Admission admit(const RequestHead& head, std::uint16_t port, const LabelOf& label_of);

// "%xx" escapes decoded; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Equal texts, compared in time that depends on the length only.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace mirtel::bridge
