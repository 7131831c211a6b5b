// Opening the licence page: the address reaches the desktop's opener as one
// untouched argument, never through a shell, and only web addresses go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "services/open_address.h"
#include "tests/support/private_sandbox.h"

namespace fs = std::filesystem;

namespace {

class OpenAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = usePrivateSandbox("open_address_test-");
    // Stand-in opener: writes its argument count and arguments, one a line.
    opener = folder / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (folder / "seen.part").string()
                          << "'\nmv '" << (folder / "seen.part").string() << "' '" << (folder / "seen").string()
                          << "'\n";
    chmod(opener.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(folder); }

  // What the opener was given; empty when it has not run within ten seconds.
  std::string waitForOpener() {
    for (int tries = 0; tries < 1000 && !fs::exists(folder / "seen"); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder / "seen");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path folder, opener;
};

TEST_F(OpenAddressTest, AddressArrivesAsOneArgumentUntouchedByAShell) {
  const fs::path marker = folder / "marker";
  const std::string address = "https://127.0.0.1/eula?a=1&b=$(touch " + marker.string() + ");x=`id` 'q' \"r\" *";
  ASSERT_TRUE(openWebAddress(address, opener.string()));
  EXPECT_EQ(waitForOpener(), "1\n" + address + "\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(OpenAddressTest, OnlyWebAddressesAreOpened) {
  for (const std::string address :
       {"", "--help", "-", "file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/", " https://x.test",
        "/usr/bin/id", "HTTPS:/x"})
    EXPECT_FALSE(openWebAddress(address, opener.string())) << address;
  EXPECT_TRUE(openWebAddress("http://127.0.0.1/eula", opener.string()));
  EXPECT_EQ(waitForOpener(), "1\nhttp://127.0.0.1/eula\n");
}

TEST_F(OpenAddressTest, MissingOpenerIsReported) {
  EXPECT_FALSE(openWebAddress("https://127.0.0.1/eula", (folder / "no-such-opener").string()));
  EXPECT_FALSE(openWebAddress("https://127.0.0.1/eula", "pelarin-no-such-opener-program"));
}

}  // namespace
