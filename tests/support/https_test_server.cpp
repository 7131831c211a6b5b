// Throw-away certificates and the recording HTTPS server.
#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/settings.h"
#include "tests/support/private_sandbox.h"

// environ lets spawned children inherit the test's environment, including any variables the test
// has set.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The pointers point into argv's strings, so argv must outlive the result and stay unchanged. The
// trailing null is required by posix_spawn.
std::vector<char*> argumentVector(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, and the result is an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string lowerCase(std::string text) {
  // The unsigned char parameter keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  // For example, " x \r" gives "x". An all-whitespace string gives "" through the npos check.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Binds a TCP socket to an ephemeral port of 127.0.0.1.
int boundLoopbackSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, so bind picks a free port and getsockname reads which one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The socket is closed on failure, so a failing call leaks nothing.
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string loopbackAddress(uint16_t port) { return "https://127.0.0.1:" + std::to_string(port); }

// ---------------------------------------------------------------------------
// Certificates
// ---------------------------------------------------------------------------

const std::vector<std::string> kNewEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void makeAuthority(const fs::path& certificate, const fs::path& key, const std::string& name) {
  // Makes a self-signed authority with an unencrypted P-256 key. A failed ASSERT only returns from
  // this helper, so callers check HasFatalFailure.
  const int status = runProgram(concat(concat({"openssl", "req", "-x509"}, kNewEcKey),
                                       {"-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=" + name}));
  ASSERT_EQ(status, 0) << "openssl could not make the test authority";
}

void makeServerCertificate(const fs::path& folder, const std::string& stem, const std::string& subjectAltName,
                           const TestCertificates& authority, fs::path& certificate, fs::path& key) {
  certificate = folder / (stem + ".pem");
  key = folder / (stem + ".key");
  const fs::path request = folder / (stem + ".csr");
  const fs::path extensions = folder / (stem + ".ext");
  writeFile(extensions, "subjectAltName=" + subjectAltName +
                            "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  ASSERT_EQ(runProgram(concat(concat({"openssl", "req", "-new"}, kNewEcKey),
                              {"-keyout", key, "-out", request, "-subj", "/CN=" + stem})),
            0);
  // The request is signed with authority.key from the same folder, so the authority must be made
  // first.
  ASSERT_EQ(runProgram({"openssl", "x509", "-req", "-in", request, "-CA", authority.authority, "-CAkey",
                        folder / "authority.key", "-set_serial", "2", "-days", "2", "-extfile", extensions, "-out",
                        certificate}),
            0)
      << "openssl could not sign " << stem;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv) {
  // The arguments are copied because argumentVector needs mutable strings.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers = argumentVector(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so tool output does not clutter the test log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawnp searches PATH for the program name.
  const int spawned = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // The result is -1 when spawning fails, when the wait fails, or when the child ends by a signal
  // rather than an exit.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TestCertificates makeTestCertificates(const fs::path& folder) {
  TestCertificates made;
  fs::create_directories(folder);
  made.authority = folder / "authority.pem";
  made.otherAuthority = folder / "other-authority.pem";
  makeAuthority(made.authority, folder / "authority.key", "Pelarin Test Authority");
  // Each step returns early after a fatal failure, so the following steps never run without the
  // files they need. The struct may then be partly filled.
  if (testing::Test::HasFatalFailure()) return made;
  // The second authority signs nothing here, so it gives tests an authority that does not vouch
  // for the server certificates.
  makeAuthority(made.otherAuthority, folder / "other-authority.key", "Unrelated Test Authority");
  if (testing::Test::HasFatalFailure()) return made;
  makeServerCertificate(folder, "loopback", "IP:127.0.0.1", made, made.serverCertificate, made.serverKey);
  if (testing::Test::HasFatalFailure()) return made;
  makeServerCertificate(folder, "wrong-host", "DNS:wrong-host.invalid", made, made.wrongHostCertificate,
                        made.wrongHostKey);
  return made;
}

// ---------------------------------------------------------------------------
// HttpsTestServer
// ---------------------------------------------------------------------------

HttpsTestServer::HttpsTestServer(const fs::path& certificate, const fs::path& key, const fs::path& recordFolder)
    : recordFolder_(recordFolder) {
  // The record folder is emptied so requests recorded by an earlier run are not read back.
  fs::remove_all(recordFolder_);
  fs::create_directories(recordFolder_);

  int toServer[2], fromServer[2];
  // O_CLOEXEC keeps these ends out of other children. dup2 in the spawned child clears the flag on
  // the copies placed at descriptors 0 and 1.
  if (pipe2(toServer, O_CLOEXEC) != 0) return;
  if (pipe2(fromServer, O_CLOEXEC) != 0) {
    close(toServer[0]);
    close(toServer[1]);
    return;
  }
  std::vector<std::string> argv = {"python3", std::string(PELARIN_TEST_SUPPORT_DIR) + "/https_test_server.py",
                                   certificate, key, recordFolder_};
  std::vector<char*> pointers = argumentVector(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
  const bool spawned = posix_spawnp(&child_, "python3", &actions, nullptr, pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Otherwise, reading fromServer would never see end-of-file
  // if the child exited.
  close(toServer[0]);
  close(fromServer[1]);
  // The write end stays open for the server's lifetime and is closed first in the destructor.
  stdinPipe_ = toServer[1];
  // -1 stops the destructor from signalling a child that was never started.
  if (!spawned) child_ = -1;

  // The first line of its output is the port; give it ten seconds.
  std::string line;
  pollfd ready{fromServer[0], POLLIN, 0};
  char c = 0;
  // Output is read one byte at a time, so nothing past the first line is consumed. The loop stops
  // at a newline, after 10 seconds without data, at end-of-file, or on an error.
  while (spawned && line.find('\n') == std::string::npos && poll(&ready, 1, 10000) == 1 &&
         read(fromServer[0], &c, 1) == 1)
    line += c;
  close(fromServer[0]);
  // atoi gives 0 for an empty or non-numeric line, so port_ is 0 when start-up failed.
  port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
}

HttpsTestServer::~HttpsTestServer() {
  if (stdinPipe_ >= 0) close(stdinPipe_);
  if (child_ > 0) {
    // The child is sent SIGTERM, then waitpid reaps it so no zombie remains.
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(recordFolder_, ignored);
}

std::string HttpsTestServer::baseAddress() const { return loopbackAddress(port_); }

// Overwrites the file named reply in the record folder.
void HttpsTestServer::setReply(const std::string& reply) { writeFile(recordFolder_ / "reply", reply); }

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::vector<RecordedRequest> recorded;
  // Requests live in numbered folders. Reading stops at the first number with no head file, so a
  // request whose head is not yet written ends the list.
  for (int number = firstUnseen_; fs::exists(recordFolder_ / std::to_string(number) / "head"); ++number) {
    const fs::path folder = recordFolder_ / std::to_string(number);
    RecordedRequest request;
    std::istringstream head(readFile(folder / "head"));
    std::string line;
    std::getline(head, line);
    request.requestLine = trim(line);
    while (std::getline(head, line)) {
      const auto colon = line.find(':');
      // Header names are lowercased and values trimmed. Lines without a colon are skipped, and a
      // repeated header keeps its last value.
      if (colon != std::string::npos) request.headers[lowerCase(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    request.body = readFile(folder / "body");
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("part-", 0) != 0 || entry.path().extension() == ".info") continue;
      RecordedPart part;
      part.content = readFile(entry.path());
      std::istringstream info(readFile(entry.path().string() + ".info"));
      while (std::getline(info, line)) {
        // 9 and 5 are the lengths of the prefixes "filename=" and "type=".
        if (line.rfind("filename=", 0) == 0) part.fileName = line.substr(9);
        if (line.rfind("type=", 0) == 0) part.contentType = line.substr(5);
      }
      request.parts[name.substr(5)] = part;
    }
    recorded.push_back(request);
  }
  return recorded;
}

// Advances past the requests present now. Requests that arrive later are still returned.
void HttpsTestServer::forgetRequests() { firstUnseen_ += static_cast<int>(requests().size()); }

// ---------------------------------------------------------------------------
// SilentServer and refusedPort
// ---------------------------------------------------------------------------

SilentServer::SilentServer() {
  socket_ = boundLoopbackSocket(port_);
  // The socket listens but never accepts, so a connection may be queued by the kernel but is never
  // answered.
  if (socket_ >= 0) listen(socket_, 8);
}

SilentServer::~SilentServer() {
  if (socket_ >= 0) close(socket_);
}

std::string SilentServer::baseAddress() const { return loopbackAddress(port_); }

uint16_t refusedPort() {
  uint16_t port = 0;
  const int fd = boundLoopbackSocket(port);
  // The port was bound but never listened on, so connections to it are refused.
  if (fd >= 0) close(fd);  // bound, never listened: nothing answers there
  return port;
}

// ---------------------------------------------------------------------------
// LocalWebService
// ---------------------------------------------------------------------------

LocalWebService::LocalWebService(const std::string& name)
    : folder_(usePrivateSandbox(name)) {
  certificates_ = makeTestCertificates(folder_ / "certificates");
  // When certificate creation failed fatally, no server is started and server_ stays null.
  if (testing::Test::HasFatalFailure()) return;
  server_ = std::make_unique<HttpsTestServer>(certificates_.serverCertificate, certificates_.serverKey,
                                              folder_ / "requests");
}

LocalWebService::~LocalWebService() {
  // The server is destroyed first, so its child is stopped and its records removed before the
  // whole folder goes.
  server_.reset();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

WebServiceSettings LocalWebService::settings() const {
  WebServiceSettings settings;
  // The service address is empty when the server was never made.
  settings.serviceAddress = server_ ? server_->baseAddress() : "";
  settings.licenseAddress = "https://127.0.0.1/license";
  settings.supportAddress = kTestSupportAddress;
  // The CA file is the test authority, so a client trusts the loopback certificate and no other.
  settings.caFile = certificates_.authority;
  return settings;
}

void LocalWebService::storeSettings() const {
  const WebServiceSettings local = settings();
  // The four values are written to the product group, which is where the service settings are read
  // from.
  setToReg(kSettingsGroupProduct, kServiceAddressKey, local.serviceAddress);
  setToReg(kSettingsGroupProduct, kLicenseAddressKey, local.licenseAddress);
  setToReg(kSettingsGroupProduct, kSupportAddressKey, local.supportAddress);
  setToReg(kSettingsGroupProduct, kServiceCAFileKey, local.caFile);
}
