// Signing in and out.
#include "DashboardServer.h"
#include "Pages.h"
#include "RouteHelpers.h"

namespace station {

namespace {

// Used for both the expiry signed into the token and the cookie's Max-Age (43200 seconds), so the
// two run out together.
constexpr auto kSessionLifetime = std::chrono::hours(12);

}  // namespace

void TDashboardServer::AddSignInRoutes() {
  Routes_.push_back({"GET", "/signin", false, "", TAccess::taAnyone, TWork::twHere,
                     [](const THttpRequest&, THttpResponse& res) { Html(res, SignInPage({})); }, nullptr});
  // On a sign-in worker: a password's hash takes 64 MiB and a good part of
  // a second, a few at a time.
  Routes_.push_back({"POST", "/signin", false, "", TAccess::taAnyone, TWork::twSignIn,
                     [this](const THttpRequest& req, THttpResponse& res) {
                       if (!SameOrigin(req)) return Plain(res, 403, "A sign-in comes from the dashboard's own page.");
                       // Without a viewers list there is no password to check, and the code below
                       // dereferences Viewers_.
                       if (!Viewers_) return res.Redirect("/");
                       const std::string name = req.Param("name");
                       const std::string password = req.Param("password");
                       std::string why;
                       // The length limits come first, so an oversized value is refused before
                       // Check counts or hashes anything; why is then still empty and the general
                       // message stands in.
                       if (name.size() > 64 || password.size() > 256 ||
                           !Viewers_->Check(name, password, req.RemoteAddress, why))
                         return Html(res, SignInPage(why.empty() ? "that name and password do not match" : why), 401);
                       // Check uses the hashes as last loaded, while Stamp may read the file
                       // again: a viewer found to be removed by then gets no session, although the
                       // password matched.
                       const auto stamp = Viewers_->Stamp(name);
                       if (!stamp) return Html(res, SignInPage("that name and password do not match"), 401);
                       // HttpOnly keeps the token from page scripts and SameSite=Strict keeps it
                       // off requests made by other sites. Secure is added only with a TLS
                       // certificate, since over plain HTTP a browser would not send such a cookie
                       // back.
                       res.SetHeader("Set-Cookie", std::string(kSessionCookie) + "=" +
                                                       Sessions_.Issue(name, *stamp, kSessionLifetime) +
                                                       "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                                       std::to_string(std::chrono::seconds(kSessionLifetime).count()) +
                                                       (Options_.TlsCert.empty() ? "" : "; Secure"));
                       res.Redirect("/");
                     },
                     nullptr});
  // The session ends here, not only in the browser: its cookie, if kept,
  // is refused from now on.
  Routes_.push_back({"POST", "/signout", false, "", TAccess::taAnyone, TWork::twHere,
                     [this](const THttpRequest& req, THttpResponse& res) {
                       if (!SameOrigin(req)) return Plain(res, 403, "A sign-out comes from the dashboard's own page.");
                       const std::string token = CookieValue(req.Header("cookie"), kSessionCookie);
                       // End ignores a token that does not verify, so an expired cookie is still
                       // cleared below.
                       if (!token.empty()) Sessions_.End(token);
                       // Max-Age=0 makes the browser drop the cookie; name and Path must equal
                       // those set at sign-in, or the old one stays.
                       res.SetHeader("Set-Cookie",
                                     std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
                       res.Redirect("/signin");
                     },
                     nullptr});
}

}  // namespace station
