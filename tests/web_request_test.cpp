// What both web requests share: the wire encodings, the response buffer
// rule, service addresses and their settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "services/request.h"
#include "services/settings.h"
#include "services/web_service_settings.h"
#include "tests/support/private_sandbox.h"

namespace {

TEST(WireEncodingTest, HexIsTwoUppercaseDigitsPerByteHighNibbleFirst) {
  struct Case {
    std::string text, hex;
  };
  const Case cases[] = {
      {"AB", "4142"},
      {"", ""},
      {std::string("\x00\x0F\xF0\xFF", 4), "000FF0FF"},
      {"a@b.c", "6140622E63"},
      {"\xC3\xA9", "C3A9"},  // UTF-8 bytes, not characters
  };
  // Each byte becomes two upper-case hex digits, for example 0x0F gives "0F", and empty text gives
  // empty hex.
  for (const Case& c : cases) EXPECT_EQ(hexEncode(c.text), c.hex);
}

TEST(WireEncodingTest, WhitespaceRemovalTakesExactlyFiveCharacters) {
  EXPECT_EQ(removeWhitespace(" A\tB"), "AB");
  // Only backspace, tab, newline, carriage return and space are removed, wherever they occur.
  EXPECT_EQ(removeWhitespace("\b\t\n\r x \b\t\n\r "), "x");
  // Vertical tab, form feed, other controls and non-ASCII stay.
  EXPECT_EQ(removeWhitespace("\v\f\x01\xC2\xA0"), "\v\f\x01\xC2\xA0");
  EXPECT_EQ(removeWhitespace(""), "");
}

TEST(ResponseBufferTest, ChunksOfOneTo100000BytesAreAppendedAndAllAreConsumed) {
  struct Case {
    size_t size, count;
    bool appended;
  };
  // Appended only when size × count is between 1 and 100000: 3 × 40000 = 120000 is refused, as are
  // zero sizes and counts.
  const Case cases[] = {
      {1, 1, true}, {1, 100000, true}, {2, 50000, true}, {100000, 1, true},
      {1, 0, false}, {0, 5, false}, {1, 100001, false}, {3, 40000, false},
  };
  // 120003 bytes cover the largest product tried, 120000.
  std::vector<char> data(120003, 'd');
  for (const Case& c : cases) {
    std::string buffer = "before";
    // The return value is always size × count, even when the chunk is dropped, so the transfer is
    // never aborted.
    EXPECT_EQ(appendResponseChunk(data.data(), c.size, c.count, &buffer), c.size * c.count);
    EXPECT_EQ(buffer.size(), 6 + (c.appended ? c.size * c.count : 0)) << c.size << " x " << c.count;
  }
}

TEST(ServiceUrlTest, PathFollowsTheBaseAddressWithOneSlash) {
  EXPECT_EQ(serviceUrl("https://host", "/submitimage.php"), "https://host/submitimage.php");
  EXPECT_EQ(serviceUrl("https://host/", "/submitimage.php"), "https://host/submitimage.php");
  // Trailing slashes of the base address are dropped, so exactly one slash joins it to the path.
  EXPECT_EQ(serviceUrl("https://host:8443//", "/a.php"), "https://host:8443/a.php");
}

TEST(WebServiceSettingsTest, DefaultsAreStoredAndStoredValuesWin) {
  // Settings are read and written inside a private sandbox that is removed at the end.
  const std::filesystem::path sandbox = usePrivateSandbox("web_request_test-");
  // With nothing stored, the three addresses come back as their defaults and caFile is empty.
  const WebServiceSettings defaults = readWebServiceSettings();
  EXPECT_EQ(defaults.serviceAddress, kDefaultServiceAddress);
  EXPECT_EQ(defaults.licenseAddress, kDefaultLicenseAddress);
  EXPECT_EQ(defaults.supportAddress, kDefaultSupportAddress);
  EXPECT_EQ(defaults.caFile, "");
  // Written on first read, so that they can be found and edited.
  EXPECT_EQ(getFromReg(kSettingsGroupProduct, kServiceAddressKey, "absent"), kDefaultServiceAddress);

  setToReg(kSettingsGroupProduct, kServiceAddressKey, "https://127.0.0.1:9");
  setToReg(kSettingsGroupProduct, kLicenseAddressKey, "https://127.0.0.1/eula");
  setToReg(kSettingsGroupProduct, kSupportAddressKey, "someone@pelarin.test");
  setToReg(kSettingsGroupProduct, kServiceCAFileKey, "/tmp/authority.pem");
  // Values stored beforehand win over the defaults for all four keys.
  const WebServiceSettings stored = readWebServiceSettings();
  EXPECT_EQ(stored.serviceAddress, "https://127.0.0.1:9");
  EXPECT_EQ(stored.licenseAddress, "https://127.0.0.1/eula");
  EXPECT_EQ(stored.supportAddress, "someone@pelarin.test");
  EXPECT_EQ(stored.caFile, "/tmp/authority.pem");
  std::filesystem::remove_all(sandbox);
}

}  // namespace
