// A request as the pages see it, and the answer they give: plain values,
// so that nothing above this folder knows which library speaks HTTP.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace station::http {

struct THttpRequest {
  std::string Method;                              // GET, HEAD, POST...
  std::string Target;                              // as sent: path and query, still encoded
  std::string Path;                                // decoded
  std::multimap<std::string, std::string> Params;  // the query's, and a form's, decoded
  std::map<std::string, std::string> Headers;      // by lower-case name
  std::string RemoteAddress;
  std::string Body;

  std::string Header(const std::string& lowerCaseName) const;
  bool HasHeader(const std::string& lowerCaseName) const { return Headers.count(lowerCaseName) != 0; }
  // The first value of a parameter, or "".
  std::string Param(const std::string& name) const;
  bool HasParam(const std::string& name) const { return Params.count(name) != 0; }
};

// A body made a piece at a time as the client takes it, so that a long one
// is never held whole: each call sets the next piece, and returns false once
// there is none (with `next` empty).
using TBodyPieces = std::function<bool(std::string& next)>;

struct THttpResponse {
  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  // Set: the body is sent in pieces, as they are made, and `Body` is unused.
  TBodyPieces Pieces;
  // A live page's stream: kept open; what the server broadcasts is written
  // to it, and `Body` is its first message.
  bool Live = false;

  void SetHeader(const std::string& name, const std::string& value);
  void Redirect(const std::string& location, int status = 303);
};

// Percent-decoding; with `plusIsSpace` as a query or form is written. False
// for a '%' that two hex digits do not follow.
bool DecodeUrlPart(const std::string& text, bool plusIsSpace, std::string& decoded);
// NAME=VALUE&... into `params`; false for a part that cannot be decoded.
bool ParseQuery(const std::string& text, std::multimap<std::string, std::string>& params);

}  // namespace station::http
