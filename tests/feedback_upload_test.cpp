// Feedback upload: the 8-bit conversion, the multipart form a local HTTPS
// service receives, the size limits, every failure text and the
// notification each result becomes.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/feedback_upload.h"
#include "services/request.h"
#include "tests/support/https_test_server.h"

namespace {

// The product name is given to every upload. The form's product field and the error titles are
// built from it.
constexpr const char* kProduct = "Pelarin Evenia";
// The two size refusals are compared as exact strings, so any change to the wording breaks these
// tests.
const std::string kTooBig = "Image is too big. Please, send it to our support email: help@pelarin.test.";
const std::string kDataTooBig = "Data is too big. Please, send it to our support email: help@pelarin.test.";

class FeedbackUploadTest : public ::testing::Test {
 protected:
  // A single local HTTPS service serves the whole suite. It is started once before the first test
  // and released after the last.
  static void SetUpTestSuite() { service = std::make_unique<LocalWebService>("feedback_upload_test"); }
  static void TearDownTestSuite() { service.reset(); }

  // Each test starts with the reply set to "ok" and an empty request log, so request counts only
  // cover the current test.
  void SetUp() override {
    ASSERT_TRUE(service->ready()) << "the local HTTPS server did not start";
    service->server().setReply("ok");
    service->server().forgetRequests();
  }

  size_t requestCount() { return service->server().requests().size(); }

  static std::unique_ptr<LocalWebService> service;
};

std::unique_ptr<LocalWebService> FeedbackUploadTest::service;

// Float RGB photo whose values are multiples of 1/1024 in [-0.25, 1.25]:
// exact in float, so the reference below needs no care about rounding.
std::vector<float> randomPhoto(int width, int height, unsigned seed) {
  // Steps from -256 to 1280, divided by 1024, span -0.25 to 1.25. The values outside 0 to 1
  // exercise the clamping.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-256, 1280);
  std::vector<float> rgb(size_t(width) * height * 3);
  for (float& value : rgb) value = step(random) / 1024.0f;
  return rgb;
}

// trunc(v * 255 + 0.5) clamped to 0..255, computed in double.
std::vector<unsigned char> referenceBytes(const std::vector<float>& rgb) {
  std::vector<unsigned char> bytes;
  // Example: 0.2 * 255 + 0.5 = 51.5, which floors to 51. Negative results clamp to 0 and those
  // above 255 to 255.
  for (float value : rgb) bytes.push_back(static_cast<unsigned char>(std::clamp(std::floor(value * 255.0 + 0.5), 0.0, 255.0)));
  return bytes;
}

// ---- Stand-in encoders -------------------------------------------------------

uint32_t encodedWidth = 0, encodedHeight = 0;
// These globals are written only by recordingEncoder. A test resets encodedWidth before each call
// to see whether the encoder ran at all.
size_t encodedBytes = 0;

// Records what it was asked to encode, returns 100 bytes that are not a real PNG, and reports
// success, so large photos get through without real encoding.
unsigned recordingEncoder(std::vector<unsigned char>& png, const std::vector<unsigned char>& rgb, uint32_t width,
                          uint32_t height) {
  encodedWidth = width;
  encodedHeight = height;
  encodedBytes = rgb.size();
  png.assign(100, 7);
  return 0;
}
unsigned failingEncoder(std::vector<unsigned char>&, const std::vector<unsigned char>&, uint32_t, uint32_t) {
  return 83;  // lodepng: memory allocation failed
}
unsigned throwingEncoder(std::vector<unsigned char>&, const std::vector<unsigned char>&, uint32_t, uint32_t) {
  throw std::runtime_error("encoder gave up");
}
// Gives exactly the largest allowed PNG size. overLimitEncoder gives one byte more.
unsigned limitSizedEncoder(std::vector<unsigned char>& png, const std::vector<unsigned char>&, uint32_t, uint32_t) {
  png.assign(kMaxFeedbackPngBytes, 1);
  return 0;
}
unsigned overLimitEncoder(std::vector<unsigned char>& png, const std::vector<unsigned char>&, uint32_t, uint32_t) {
  png.assign(kMaxFeedbackPngBytes + 1, 1);
  return 0;
}

// ---------------------------------------------------------------------------
// 8-bit conversion
// ---------------------------------------------------------------------------

TEST(FeedbackConversionTest, FloatsBecomeRoundedClampedBytes) {
  // NaN is expected to become 0, as is anything at or below 0. Values at or above 1 saturate at
  // 255, and 0.5/255 is the smallest case that rounds up to 1.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    unsigned char byte;
  };
  const Case cases[] = {
      {0.0f, 0},       {0.4f / 255, 0},  {0.5f / 255, 1},   {0.2f, 51},  // 51.5 truncates
      {0.5f, 128},     {1.0f, 255},      {-0.5f, 0},        {1.5f, 255}, {-inf, 0},
      {inf, 255},      {std::nanf(""), 0}, {1e30f, 255},    {-1e30f, 0},
  };
  for (const Case& c : cases) {
    const float pixel[3] = {c.value, c.value, c.value};
    // A 1 x 1 photo whose three channels hold the same value has to give three equal bytes.
    EXPECT_EQ(toRgb8(pixel, 1, 1), std::vector<unsigned char>(3, c.byte)) << c.value;
  }
}

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

TEST_F(FeedbackUploadTest, SendsPhotoEmailAndProductAsThreeParts) {
  // Odd sizes make sure rows are not padded or swapped somewhere between conversion and decoding.
  const int width = 37, height = 23;
  const std::vector<float> photo = randomPhoto(width, height, 5);
  struct Case {
    std::string email, sentEmail;
  };
  // An empty address is sent as an empty part. A non-empty one is not sent as typed: the expected
  // form is fixed in the case.
  for (const Case& c : {Case{"", ""}, Case{"a@b", "614062"}}) {
    // sendFeedbackPhoto returns the server's reply text, which SetUp set to "ok".
    EXPECT_EQ(sendFeedbackPhoto({photo.data(), width, height}, kProduct, c.email, service->settings()), "ok");
    const auto requests = service->server().requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.requestLine, "POST /submitimage.php HTTP/1.1");
    EXPECT_EQ(request.headers.at("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    // The request must not carry an Expect header, so the body is sent without waiting for an
    // interim reply.
    EXPECT_FALSE(request.hasHeader("expect"));
    ASSERT_EQ(request.parts.size(), 3u);

    const RecordedPart& file = request.parts.at("userfile");
    EXPECT_EQ(file.fileName, "data");
    EXPECT_EQ(file.contentType, "image/png");
    std::vector<unsigned char> decoded;
    unsigned decodedWidth = 0, decodedHeight = 0;
    // The upload is decoded as 8-bit RGB and must equal the reference conversion exactly, which
    // the 1/1024 steps make possible.
    ASSERT_EQ(lodepng::decode(decoded, decodedWidth, decodedHeight,
                              reinterpret_cast<const unsigned char*>(file.content.data()), file.content.size(),
                              LCT_RGB, 8),
              0u);
    EXPECT_EQ(decodedWidth, unsigned(width));
    EXPECT_EQ(decodedHeight, unsigned(height));
    EXPECT_EQ(decoded, referenceBytes(photo));

    EXPECT_EQ(request.parts.at("email").content, c.sentEmail);
    // The product field is the given name with " MacOS" appended.
    EXPECT_EQ(request.parts.at("product").content, "Pelarin Evenia MacOS");
    // In this order on the wire.
    const size_t userfile = request.body.find("name=\"userfile\"");
    const size_t email = request.body.find("name=\"email\"");
    const size_t product = request.body.find("name=\"product\"");
    EXPECT_LT(userfile, email);
    EXPECT_LT(email, product);
    EXPECT_NE(product, std::string::npos);
    // Clearing the log lets the next case expect exactly one request again.
    service->server().forgetRequests();
  }
}

// ---------------------------------------------------------------------------
// Results and notifications
// ---------------------------------------------------------------------------

TEST_F(FeedbackUploadTest, OnlyLowerCaseOkThanksTheUser) {
  // uploadFeedbackPhoto takes no settings argument, so the service's settings must be in the store
  // first.
  service->storeSettings();  // the dialog's entry point reads the settings store
  const std::vector<float> photo = randomPhoto(8, 8, 1);
  struct Case {
    std::string reply;
    FeedbackNotification shown;
  };
  // Only an exact lower-case "ok" gives the 5000 ms thank-you. Every other reply, including "OK",
  // "ok" with a newline and an empty reply, is shown as it came for 30000 ms under the product
  // name plus " Error".
  const Case cases[] = {
      {"ok", {5000, "Thank you!", "Your photo has been uploaded"}},
      {"OK", {30000, "OK", "Pelarin Evenia Error"}},
      {"ok\n", {30000, "ok\n", "Pelarin Evenia Error"}},
      {"Upload limit reached", {30000, "Upload limit reached", "Pelarin Evenia Error"}},
      {"", {30000, "", "Pelarin Evenia Error"}},
  };
  for (const Case& c : cases) {
    service->server().setReply(c.reply);
    const FeedbackNotification shown = uploadFeedbackPhoto({photo.data(), 8, 8}, kProduct, "");
    EXPECT_EQ(shown.duration, c.shown.duration) << c.reply;
    EXPECT_EQ(shown.content, c.shown.content) << c.reply;
    EXPECT_EQ(shown.title, c.shown.title) << c.reply;
  }
  // Every case reached the server, one request each, whatever the reply was.
  EXPECT_EQ(requestCount(), std::size(cases));
}

TEST(FeedbackNotificationTest, FailureTextsAreShownForHalfAMinute) {
  // feedbackNotification needs no server. Each failure text is shown as it is, under the title of
  // whichever product is passed.
  for (const std::string& text : std::vector<std::string>{"Failed", "Failed1", "Encoding Failed", "Exception bad_alloc", kTooBig}) {
    const FeedbackNotification shown = feedbackNotification(text, "Other Product");
    EXPECT_EQ(shown.duration, 30000);
    EXPECT_EQ(shown.content, text);
    EXPECT_EQ(shown.title, "Other Product Error");
  }
}

// ---------------------------------------------------------------------------
// Size limits
// ---------------------------------------------------------------------------

TEST_F(FeedbackUploadTest, AtMost36MillionPixelsAreSent) {
  // 6000 x 6000 is exactly 36,000,000 pixels, the largest size allowed.
  FeedbackUploadOptions options;
  options.encodePng = recordingEncoder;
  {
    const std::vector<float> largest(size_t(6000) * 6000 * 3, 0.5f);
    encodedWidth = encodedHeight = 0;
    EXPECT_EQ(sendFeedbackPhoto({largest.data(), 6000, 6000}, kProduct, "", service->settings(), options), "ok");
    EXPECT_EQ(encodedWidth, 6000u);
    EXPECT_EQ(encodedHeight, 6000u);
    EXPECT_EQ(encodedBytes, size_t(6000) * 6000 * 3);
    EXPECT_EQ(requestCount(), 1u);
  }
  // Refused before a single pixel is read: no pixels are given.
  struct Case {
    int32_t width, height;
  };
  // 6000 x 6001 is 36,006,000 pixels, just over the limit. 65536 x 65536 is 2^32, which does not
  // fit in 32 bits. 36000001 x 1 is one pixel over the limit in a single row.
  for (const Case& c : {Case{6000, 6001}, Case{6001, 6000}, Case{65536, 65536}, Case{36000001, 1}}) {
    encodedWidth = 0;
    // The pixel pointer is null, so the refusal must come before anything is read, and
    // encodedWidth staying 0 proves the encoder never ran.
    EXPECT_EQ(sendFeedbackPhoto({nullptr, c.width, c.height}, kProduct, "", service->settings(), options), kTooBig)
        << c.width << " x " << c.height;
    EXPECT_EQ(encodedWidth, 0u);
  }
  // The only request is the one from the 6000 x 6000 upload.
  EXPECT_EQ(requestCount(), 1u);
}

TEST_F(FeedbackUploadTest, AtMost40MiBOfPngAreSent) {
  const std::vector<float> photo = randomPhoto(4, 4, 2);
  FeedbackUploadOptions options;
  options.encodePng = overLimitEncoder;
  // One byte over the PNG limit gives the data-size text, and nothing is sent.
  EXPECT_EQ(sendFeedbackPhoto({photo.data(), 4, 4}, kProduct, "", service->settings(), options), kDataTooBig);
  EXPECT_EQ(requestCount(), 0u);

  options.encodePng = limitSizedEncoder;
  EXPECT_EQ(sendFeedbackPhoto({photo.data(), 4, 4}, kProduct, "", service->settings(), options), "ok");
  const auto requests = service->server().requests();
  ASSERT_EQ(requests.size(), 1u);
  // A PNG of exactly the limit is sent whole.
  EXPECT_EQ(requests[0].parts.at("userfile").content.size(), kMaxFeedbackPngBytes);
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST_F(FeedbackUploadTest, EncoderFailuresSendNothing) {
  const std::vector<float> photo = randomPhoto(4, 4, 3);
  struct Case {
    const char* what;
    FeedbackPhoto photo;
    PngEncoder encoder;
    std::string result;
  };
  // A zero or negative size and a null pixel pointer fail as "Encoding Failed", even with the real
  // encoder. A thrown exception turns into its message with "Exception " in front.
  const Case cases[] = {
      {"encoder error", {photo.data(), 4, 4}, failingEncoder, "Encoding Failed"},
      {"empty photo", {photo.data(), 0, 4}, encodePngRgb8, "Encoding Failed"},
      {"negative size", {photo.data(), -4, 4}, encodePngRgb8, "Encoding Failed"},
      {"no pixels", {nullptr, 4, 4}, encodePngRgb8, "Encoding Failed"},
      {"exception", {photo.data(), 4, 4}, throwingEncoder, "Exception encoder gave up"},
  };
  for (const Case& c : cases) {
    FeedbackUploadOptions options;
    options.encodePng = c.encoder;
    EXPECT_EQ(sendFeedbackPhoto(c.photo, kProduct, "", service->settings(), options), c.result) << c.what;
  }
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(FeedbackUploadTest, TransferFailuresGiveFailed) {
  const std::vector<float> photo = randomPhoto(4, 4, 4);
  SilentServer silent;
  FeedbackUploadOptions options;
  // The 300 ms connect timeout keeps the hanging cases short. Each case must finish within ten
  // seconds.
  options.connectTimeout = std::chrono::milliseconds(300);

  struct Case {
    const char* what;
    std::string address, caFile;
  };
  const Case cases[] = {
      {"connection refused", "https://127.0.0.1:" + std::to_string(refusedPort()), service->certificates().authority},
      {"no answer to the handshake", silent.baseAddress(), service->certificates().authority},
      {"untrusted certificate", service->server().baseAddress(), service->certificates().otherAuthority},
      {"plain HTTP", "http" + service->server().baseAddress().substr(5), service->certificates().authority},
  };
  for (const Case& c : cases) {
    WebServiceSettings settings = service->settings();
    settings.serviceAddress = c.address;
    settings.caFile = c.caFile;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendFeedbackPhoto({photo.data(), 4, 4}, kProduct, "", settings, options), "Failed") << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
  }
  // None of these failures may reach the service's request log.
  EXPECT_EQ(requestCount(), 0u);
}

}  // namespace
