// The feedback upload: size limits, PNG encoding, the multipart POST and
// the notification of its outcome.
#include "services/feedback_upload.h"

#include <exception>
#include <memory>

#include "services/request.h"

namespace {

// Result texts returned in place of a server answer. feedbackNotification shows any text other
// than kFeedbackAccepted as the error content.
constexpr const char* kEncodingFailed = "Encoding Failed";
constexpr const char* kTransferFailed = "Failed";
constexpr const char* kNoHandle = "Failed1";

// Notification durations in milliseconds: five seconds after success, thirty after any failure.
constexpr int32_t kThankYouDuration = 5000;
constexpr int32_t kFailureDuration = 30000;

// The form and the header list are freed on every return path, including the return after a failed
// transfer.
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Used only for the two size limits, so the user can mail the photo instead of uploading it.
std::string askToMail(const std::string& what, const WebServiceSettings& settings) {
  return what + " Please, send it to our support email: " + settings.supportAddress + ".";
}

// Adds one part; curl copies the bytes, so they need not outlive the form.
curl_mimepart* addPart(curl_mime* form, const char* name, const void* bytes, std::size_t size) {
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, name);
  curl_mime_data(part, static_cast<const char*>(bytes), size);
  return part;
}

// Builds a three-part form (PNG, hex-encoded email, product) and posts it, blocking. Returns the
// body gathered by appendResponseChunk, or kTransferFailed when curl reports an error; any partial
// body is then dropped.
std::string postFeedbackForm(const std::vector<unsigned char>& png, const std::string& productName,
                             const std::string& email, const WebServiceSettings& settings,
                             const FeedbackUploadOptions& options) {
  CurlEasy curl = makeCurlEasy();
  if (!curl) return kNoHandle;

  // Declared after the handle, so released before it.
  std::unique_ptr<curl_mime, CurlMimeDeleter> form(curl_mime_init(curl.get()));
  curl_mimepart* photo = addPart(form.get(), "userfile", png.data(), png.size());
  curl_mime_filename(photo, "data");
  curl_mime_type(photo, "image/png");
  // Each byte becomes two hex digits, so "a@b" is sent as "614062".
  const std::string hexEmail = hexEncode(email);
  addPart(form.get(), "email", hexEmail.data(), hexEmail.size());
  const std::string product = productName + " MacOS";
  addPart(form.get(), "product", product.data(), product.size());

  // An empty "Expect:" sends the body at once instead of waiting for the
  // server's 100 (Continue).
  std::unique_ptr<curl_slist, CurlSlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));

  std::string answer;
  const std::string url = serviceUrl(settings.serviceAddress, kFeedbackPath);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendResponseChunk);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // A rate below 1 byte/s for stallTime ends the transfer; with the default options that is 60
  // seconds.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTime.count()));
  applySecureTransport(curl.get(), settings.caFile);

  // On success this is the server's raw body, such as "ok".
  if (curl_easy_perform(curl.get()) != CURLE_OK) return kTransferFailed;
  return answer;
}

}  // namespace

std::string sendFeedbackPhoto(const FeedbackPhoto& photo, const std::string& productName, const std::string& email,
                              const WebServiceSettings& settings, const FeedbackUploadOptions& options) {
  try {
    // The product is taken in 64 bits because 50000 x 50000 does not fit in int32_t. The limit is
    // exclusive: 6000 x 6000 passes, while 6000 x 6001 = 36,006,000 is rejected.
    if (int64_t(photo.width) * photo.height > kMaxFeedbackPixels) return askToMail("Image is too big.", settings);
    if (photo.rgb == nullptr || photo.width <= 0 || photo.height <= 0) return kEncodingFailed;

    // Both values are positive here, so the casts keep them unchanged.
    const auto width = static_cast<uint32_t>(photo.width);
    const auto height = static_cast<uint32_t>(photo.height);
    std::vector<unsigned char> png;
    {
      // The 8-bit copy (up to 108 MB) is gone before the transfer starts.
      const std::vector<unsigned char> rgb8 = toRgb8(photo.rgb, width, height);
      // Any nonzero encoder code becomes kEncodingFailed, and the code itself is not kept.
      if (options.encodePng(png, rgb8, width, height) != 0) return kEncodingFailed;
    }
    // The limit applies to the encoded bytes, which depend on how well the image compresses.
    if (png.size() > kMaxFeedbackPngBytes) return askToMail("Data is too big.", settings);

    return postFeedbackForm(png, productName, email, settings, options);
  } catch (const std::exception& error) {
    // Exceptions such as std::bad_alloc from the buffers become a result text instead of leaving
    // the function.
    return std::string("Exception ") + error.what();
  }
}

FeedbackNotification feedbackNotification(const std::string& resultText, const std::string& productName) {
  // The comparison is exact, so a server body of "ok\n" is shown as an error.
  if (resultText == kFeedbackAccepted) return {kThankYouDuration, "Thank you!", "Your photo has been uploaded"};
  return {kFailureDuration, resultText, productName + " Error"};
}

FeedbackNotification uploadFeedbackPhoto(const FeedbackPhoto& photo, const std::string& productName,
                                         const std::string& email) {
  // Uses the default options and blocks until the transfer ends or times out.
  const std::string result = sendFeedbackPhoto(photo, productName, email, readWebServiceSettings());
  return feedbackNotification(result, productName);
}
