/*
 * Builds the version-check query and sends it as one libcurl GET, gathering the reply body into a
 * WebResponse. versionCheckQuery forms the query string that sendVersionCheck appends to the
 * service address taken from WebServiceSettings; the transfer's result code is stored in the
 * response for the caller.
 */
#include "services/version_check.h"

std::string versionCheckQuery(const VersionCheck& check) {
  // Whitespace is removed before the identifier is hex-encoded; the build text loses its
  // whitespace but is not encoded.
  return "?id=" + hexEncode(removeWhitespace(check.identifier)) + "&version=" + kProductVersion +
         "&ailayersbuild=" + removeWhitespace(check.build);
}

WebResponse sendVersionCheck(const VersionCheck& check, const WebServiceSettings& settings,
                             std::chrono::milliseconds timeout) {
  WebResponse response;
  CurlEasy curl = makeCurlEasy();
  // Without a curl handle no request is made and a default response with an empty body is
  // returned.
  if (!curl) return response;

  const std::string url = serviceUrl(settings.serviceAddress, kVersionCheckPath) + versionCheckQuery(check);
  const std::string userAgent = check.productName + " MacOS";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // The limit covers the whole transfer, not only the connection; the default 20000 ms is passed
  // as 20000L.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendResponseChunk);
  // appendResponseChunk gets &response.body as its user pointer, so each chunk is added to the
  // body that is returned.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 0L);  // the URL carries the identifier
  applySecureTransport(curl.get(), settings.caFile);

  // A timeout or failed connection shows up only as this CURLcode; nothing is thrown.
  response.code = curl_easy_perform(curl.get());
  return response;
}
