// Version check: what the runner sends to a local HTTPS service, the
// time-out, and the refusal of servers that cannot prove who they are.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "NNInference/TempLog.h"
#include "ailayers/AILayersClass.h"
#include "services/platform_paths.h"
#include "services/settings.h"
#include "services/version_check.h"
#include "tests/support/https_test_server.h"

namespace {

// The product name handed to the runner; the expected user agent is this name followed by "
// MacOS".
constexpr const char* kProduct = "Pelarin Evenia";
// The request path for identifier "AB": id is its hex form 4142, then the version and the build.
const std::string kExpectedPath = "/ailayerscheckupdate.php?id=4142&version=1.019&ailayersbuild=AI000Mac000000";

class VersionCheckTest : public ::testing::Test {
 protected:
  // One local HTTPS service is shared by the whole suite: created before the first test and
  // destroyed after the last.
  static void SetUpTestSuite() { service = std::make_unique<LocalWebService>("version_check_test"); }
  static void TearDownTestSuite() { service.reset(); }

  // Each test starts with settings pointing at the local service and no recorded requests; the
  // assertion stops the test when the server never came up.
  void SetUp() override {
    ASSERT_TRUE(service->ready()) << "the local HTTPS server did not start";
    service->storeSettings();
    service->server().forgetRequests();
  }

  // A runner without back-end: the version check needs none.
  std::unique_ptr<AILayers> makeRunner() {
    // Made with 0, "skin" and model system 0, which is enough for the version check.
    auto runner = std::make_unique<AILayers>(0, "skin", static_cast<ModelSystem>(0));
    // initializeAILayers writes its build text here; the tests do not read it.
    char build[1000];
    runner->initializeAILayers(kProduct, build);
    return runner;
  }

  static std::unique_ptr<LocalWebService> service;
};

std::unique_ptr<LocalWebService> VersionCheckTest::service;

// Reads the runner's temporary log as one string; a missing log gives an empty one.
std::string readLog() {
  std::ifstream in(tempFolderPath() / kTempLogFileName);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// What is sent
// ---------------------------------------------------------------------------

TEST(VersionCheckQueryTest, IdentifierIsHexEncodedAfterWhitespaceRemoval) {
  struct Case {
    std::string identifier, build, query;
  };
  const Case cases[] = {
      {"AB", "AI000Mac000000", "?id=4142&version=1.019&ailayersbuild=AI000Mac000000"},
      {" A\tB", "AI000Mac000000", "?id=4142&version=1.019&ailayersbuild=AI000Mac000000"},
      {"\bA\r\nB ", "AI 000\tMac\n", "?id=4142&version=1.019&ailayersbuild=AI000Mac"},
      // Characters with a meaning in a URL cannot reach the query unencoded.
      {"a&b=c#", "B1", "?id=6126623D6323&version=1.019&ailayersbuild=B1"},
      {"\xC3\xA9", "B1", "?id=C3A9&version=1.019&ailayersbuild=B1"},
      {"", "B1", "?id=&version=1.019&ailayersbuild=B1"},
  };
  // Worked case: " A\tB" loses its space and tab and becomes "AB", hex 4142; the build loses
  // whitespace too, so "AI 000\tMac\n" becomes "AI000Mac"; an empty identifier still gives "?id=".
  for (const Case& c : cases)
    EXPECT_EQ(versionCheckQuery({c.identifier, c.build, kProduct}), c.query) << c.identifier;
}

TEST_F(VersionCheckTest, RunnerSendsIdentifierVersionBuildAndUserAgent) {
  auto runner = makeRunner();
  // Both spellings must produce the same request, since whitespace is removed before encoding.
  for (const std::string identifier : {"AB", " A\tB"}) {
    runner->getAILayersVersion(identifier);
    const auto requests = service->server().requests();
    ASSERT_EQ(requests.size(), 1u) << identifier;
    EXPECT_EQ(requests[0].requestLine, "GET " + kExpectedPath + " HTTP/1.1");
    ASSERT_TRUE(requests[0].hasHeader("user-agent"));
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Pelarin Evenia MacOS");
    EXPECT_EQ(requests[0].body, "");
    // Cleared between iterations so each identifier sees exactly one request.
    service->server().forgetRequests();
  }
}

// The runner sends nothing for an empty identifier, although versionCheckQuery would still build
// "?id=".
TEST_F(VersionCheckTest, EmptyIdentifierSendsNothing) {
  auto runner = makeRunner();
  runner->getAILayersVersion("");
  EXPECT_TRUE(service->server().requests().empty());
}

TEST_F(VersionCheckTest, LogAnnouncesTheCheckWithoutTheIdentifier) {
  // Logging is switched on in the runner group before the runner is made and switched off again at
  // the end.
  setToReg(kSettingsGroupRunner, "logging", "1");
  auto runner = makeRunner();
  runner->getAILayersVersion("private-identifier");
  ASSERT_EQ(service->server().requests().size(), 1u);

  const std::string log = readLog();
  EXPECT_NE(log.find("*** Checking version..."), std::string::npos) << log;
  EXPECT_EQ(log.find("private-identifier"), std::string::npos) << log;
  // The identifier appears in the log neither as written nor hex-encoded.
  EXPECT_EQ(log.find(hexEncode("private-identifier")), std::string::npos) << log;
  setToReg(kSettingsGroupRunner, "logging", "0");
}

TEST_F(VersionCheckTest, LongAnswerIsCollectedWhole) {
  // Far more than one write-callback chunk: a long answer must not abort.
  const std::string answer(300000, 'x');
  // The reply is 300000 bytes, sent through sendVersionCheck directly with the service's settings.
  service->server().setReply(answer);
  const WebResponse response = sendVersionCheck({"AB", kAILayersBuild, kProduct}, service->settings());
  // The reply goes back to "ok" before any assertion, so a failure cannot leave the long reply for
  // later tests.
  service->server().setReply("ok");
  EXPECT_TRUE(response.completed()) << curl_easy_strerror(response.code);
  EXPECT_EQ(response.body, answer);
}

// ---------------------------------------------------------------------------
// Unreachable service
// ---------------------------------------------------------------------------

TEST_F(VersionCheckTest, RefusedConnectionEndsTheCheckQuietly) {
  // Points the stored service address at a port where the connection is refused.
  setToReg(kSettingsGroupProduct, kServiceAddressKey, "https://127.0.0.1:" + std::to_string(refusedPort()));
  auto runner = makeRunner();
  runner->getAILayersVersion("AB");  // returns: model loading goes on
  // The error text is only the runner's own missing-model message; the failed check adds nothing
  // to it.
  EXPECT_EQ(runner->getErrorText(2048), "\nAILayersClass: modelLogic is null!");  // nothing added
}

TEST_F(VersionCheckTest, SilentServiceEndsAtTheTimeOut) {
  SilentServer silent;
  WebServiceSettings settings = service->settings();
  settings.serviceAddress = silent.baseAddress();
  const auto start = std::chrono::steady_clock::now();
  // A 300 ms time-out is passed in, so the call ends with CURLE_OPERATION_TIMEDOUT and an empty
  // body.
  const WebResponse response =
      sendVersionCheck({"AB", kAILayersBuild, kProduct}, settings, std::chrono::milliseconds(300));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(response.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(response.code);
  EXPECT_TRUE(response.body.empty());
  EXPECT_LT(elapsed, std::chrono::seconds(10));  // ended by the time-out, not by chance
}

// ---------------------------------------------------------------------------
// Transport security
// ---------------------------------------------------------------------------

TEST_F(VersionCheckTest, OnlyVerifiedHttpsServersGetTheRequest) {
  // A second server whose certificate is made out for another host, keeping its own record of
  // requests.
  HttpsTestServer wrongHost(service->certificates().wrongHostCertificate, service->certificates().wrongHostKey,
                            service->folder() / "wrong-host-requests");
  ASSERT_TRUE(wrongHost.running());
  const std::string good = service->server().baseAddress();
  // substr(5) drops "https" and keeps "://host:port", so the same address is tried over plain
  // HTTP.
  const std::string plain = "http" + good.substr(5);

  struct Case {
    const char* what;
    std::string address;
    std::string caFile;
    CURLcode expected;
  };
  const Case cases[] = {
      {"trusted authority, matching address", good, service->certificates().authority, CURLE_OK},
      {"certificate of an unknown authority", good, service->certificates().otherAuthority,
       CURLE_PEER_FAILED_VERIFICATION},
      {"system authorities only", good, "", CURLE_PEER_FAILED_VERIFICATION},
      {"certificate for another host", wrongHost.baseAddress(), service->certificates().authority,
       CURLE_PEER_FAILED_VERIFICATION},
      {"plain HTTP", plain, service->certificates().authority, CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Case& c : cases) {
    WebServiceSettings settings = service->settings();
    settings.serviceAddress = c.address;
    // An empty caFile leaves only the system's authorities, which do not know the test authority.
    settings.caFile = c.caFile;
    const WebResponse response = sendVersionCheck({"AB", kAILayersBuild, kProduct}, settings);
    EXPECT_EQ(response.code, c.expected) << c.what << ": " << curl_easy_strerror(response.code);
    // Requests are counted on both servers: exactly one when the call succeeded and none
    // otherwise, so a refused certificate means no request body was ever delivered.
    const size_t delivered = service->server().requests().size() + wrongHost.requests().size();
    EXPECT_EQ(delivered, c.expected == CURLE_OK ? 1u : 0u) << c.what;
    service->server().forgetRequests();
  }
}

}  // namespace
