// What the dashboard's handlers share: answers of a kind, and checks of
// what a request gave.
#pragma once

#include <string>

#include "http/HttpMessage.h"

namespace station {

using http::THttpRequest;
using http::THttpResponse;

constexpr size_t kLongestValue = 200;
constexpr const char* kSessionCookie = "line_session";

void Plain(THttpResponse& res, int status, const std::string& message);
void Html(THttpResponse& res, const std::string& page, int status = 200);
// YYYY-MM-DD, a day that exists.
bool ValidDate(const std::string& text);
// Valid UTF-8 without a NUL: what a page may take from a request.
bool ReadableText(const std::string& text);
// Whether a form came from the dashboard's own pages: a browser names the
// page's origin on a POST, and another site's page names its own. A request
// that names none (a script) is taken as it comes.
bool SameOrigin(const THttpRequest& req);
// Whether the figures asked for count engineering runs too.
bool WithEngineering(const THttpRequest& req);
// A value the request gave, checked for length; false (and a 400) for one
// that is too long.
bool Value(const THttpRequest& req, THttpResponse& res, const char* name, std::string& value);
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace station
