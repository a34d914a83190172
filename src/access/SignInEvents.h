// The kinds of event signing in puts on record, as the records keep them.
#pragma once

namespace station::events {
inline constexpr const char* kSignIn = "sign-in";
inline constexpr const char* kSignOut = "sign-out";
inline constexpr const char* kAutoSignOut = "automatic sign-out";
inline constexpr const char* kWrongPin = "wrong PIN";
inline constexpr const char* kPinWait = "PIN wait";
inline constexpr const char* kUnknownBadge = "unknown badge";
inline constexpr const char* kRefused = "refused action";
}  // namespace station::events
