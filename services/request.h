// HTTPS requests to the vendor's web service: what both requests share.
//
// The wire encodings of the texts we send, the response buffer, a libcurl
// handle that cleans up after itself, and the transport settings every
// request gets: HTTPS only, peer certificate and host name always verified.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

// ---- Wire encodings ---------------------------------------------------------

// Each byte as two uppercase hexadecimal digits, high nibble first ("AB" ->
// "4142").
std::string hexEncode(const std::string& text);

// The text without backspace, tab, line feed, carriage return and blank.
std::string removeWhitespace(const std::string& text);

// ---- Response buffer --------------------------------------------------------

// Largest chunk the write callback takes; longer (and empty) chunks are
// dropped, but reported as consumed so that the transfer never aborts.
inline constexpr std::size_t kMaxResponseChunk = 100000;

// libcurl write callback: appends the chunk to the std::string at `buffer`.
std::size_t appendResponseChunk(char* data, std::size_t size, std::size_t count, void* buffer);

// ---- Handles ----------------------------------------------------------------

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A fresh easy handle (null when libcurl cannot make one). libcurl's global
// set-up runs once, on the first call.
CurlEasy makeCurlEasy();

// What a transfer gave back. The body is collected whether or not the
// transfer completed.
struct WebResponse {
  CURLcode code = CURLE_FAILED_INIT;  // CURLE_OK when the transfer completed
  std::string body;
  bool completed() const { return code == CURLE_OK; }
};

// ---- Transport --------------------------------------------------------------

// Base address (scheme and host) + path, without a doubled slash.
std::string serviceUrl(const std::string& baseAddress, const std::string& path);

// HTTPS only (no plain HTTP, no other scheme, no redirects), peer
// certificate and host name verified. `caFile`, when not empty, names the
// certificate authorities to trust instead of the system's bundle; there is
// deliberately no way to switch verification off.
void applySecureTransport(CURL* curl, const std::string& caFile);
