// A throw-away certificate authority and a recording HTTPS server on
// 127.0.0.1, for the tests of the web requests.
//
// The certificates are made with openssl at test time; the server is
// https_test_server.py (Python's http.server wrapped in TLS). It records
// every request it gets and answers with a text the test chooses. It stops
// when this object goes, when the test program dies, or after two minutes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "services/web_service_settings.h"

// Runs a program (looked up in PATH) without a shell, its output discarded.
// Returns its exit status, or -1 when it could not be run.
int runProgram(const std::vector<std::string>& argv);

struct TestCertificates {
  std::filesystem::path authority;      // the CA the client is told to trust
  std::filesystem::path otherAuthority;  // a CA that signed nothing we serve
  std::filesystem::path serverCertificate, serverKey;        // for IP 127.0.0.1
  std::filesystem::path wrongHostCertificate, wrongHostKey;  // for another host name
};

// Makes the certificates in `folder`; fails the current test when openssl
// does not work (check with HasFatalFailure).
TestCertificates makeTestCertificates(const std::filesystem::path& folder);

struct RecordedPart {
  std::string content;
  std::string fileName;
  std::string contentType;
};

struct RecordedRequest {
  std::string requestLine;                     // "GET /path?query HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::map<std::string, RecordedPart> parts;   // multipart form parts by name

  bool hasHeader(const std::string& lowerCaseName) const { return headers.count(lowerCaseName) != 0; }
};

class HttpsTestServer {
 public:
  // Serves with the given certificate; records under `recordFolder`.
  HttpsTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                  const std::filesystem::path& recordFolder);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return port_ != 0; }
  // "https://127.0.0.1:<port>"
  std::string baseAddress() const;
  // The answer body of the following requests.
  void setReply(const std::string& reply);
  // Every request recorded so far, oldest first; forgetRequests empties it.
  std::vector<RecordedRequest> requests() const;
  void forgetRequests();

 private:
  std::filesystem::path recordFolder_;
  int firstUnseen_ = 1;  // number of the oldest request not forgotten
  pid_t child_ = -1;
  int stdinPipe_ = -1;  // closing it stops the server
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 that accepts connections but never answers: the
// kernel completes the TCP handshake, then the TLS handshake waits for ever.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string baseAddress() const;

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 with nothing listening: connections are refused at once.
uint16_t refusedPort();

// What a web request test needs: a settings file and TMPDIR of this process
// alone (ctest runs test cases as parallel processes), the certificates and
// a recording server for 127.0.0.1 that the client's authority trusts.
class LocalWebService {
 public:
  explicit LocalWebService(const std::string& name);
  ~LocalWebService();  // stops the server and removes the folder
  LocalWebService(const LocalWebService&) = delete;
  LocalWebService& operator=(const LocalWebService&) = delete;

  bool ready() const { return server_ && server_->running(); }
  HttpsTestServer& server() { return *server_; }
  const TestCertificates& certificates() const { return certificates_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Addresses of the local server, its authority trusted, support address
  // kTestSupportAddress.
  WebServiceSettings settings() const;
  // The same settings, written to the settings store.
  void storeSettings() const;

  static constexpr const char* kTestSupportAddress = "help@pelarin.test";

 private:
  std::filesystem::path folder_;
  TestCertificates certificates_;
  std::unique_ptr<HttpsTestServer> server_;
};
