// HTTPS requests: wire encodings, response buffer, handles and transport.
#include "services/request.h"

#include <mutex>

// ---------------------------------------------------------------------------
// Wire encodings
// ---------------------------------------------------------------------------

std::string hexEncode(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char byte : text) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string removeWhitespace(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c == '\b' || c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    kept += c;
  }
  return kept;
}

// ---------------------------------------------------------------------------
// Response buffer
// ---------------------------------------------------------------------------

std::size_t appendResponseChunk(char* data, std::size_t size, std::size_t count, void* buffer) {
  const std::size_t bytes = size * count;
  if (bytes >= 1 && bytes <= kMaxResponseChunk) static_cast<std::string*>(buffer)->append(data, bytes);
  return bytes;  // always "consumed": a returned short count would abort the transfer
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

CurlEasy makeCurlEasy() {
  // curl_global_init is not safe to race; the first request may come from
  // the model-loading thread or the user-interface thread.
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

// ---------------------------------------------------------------------------
// Transport
// ---------------------------------------------------------------------------

std::string serviceUrl(const std::string& baseAddress, const std::string& path) {
  std::string base = baseAddress;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

void applySecureTransport(CURL* curl, const std::string& caFile) {
  // The version check carries the caller's identifier and the upload a
  // photo: neither may ever leave the machine unencrypted.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // Requests run on application threads: time-outs must not use signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}
