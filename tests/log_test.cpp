// Error log, OpenCL status texts, error sinks and the diagnostic log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "NNInference/NNErrorLog.h"
#include "NNInference/TempLog.h"
#include "services/platform_paths.h"

namespace {

// Clears the shared error globals and deletes the log file before each test, so no text, heading
// or file from an earlier test leaks into the next one's checks.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oclErrorLog.clear();
    oclErrorPrefix.clear();
    prefix.clear();
    modelLogicErrorMessage.clear();
    globalLogging = false;
    std::filesystem::remove(logPath());
  }
  static std::filesystem::path logPath() { return tempFolderPath() / kTempLogFileName; }
};

TEST_F(ErrorLogTest, StatusTextNamesCodeLineAndFile) {
  struct Case {
    int status;
    const char* name;
  };
  const Case cases[] = {{-5, "CL_OUT_OF_RESOURCES"}, {-20, ""}, {-70, "Unspecified Error"},
                        {-63, "CL_INVALID_GLOBAL_WORK_SIZE"}, {-30, "CL_INVALID_VALUE"}, {0, "Unspecified Error"}};
  for (const Case& c : cases) {
    oclErrorLog.clear();
    // Status 0 is checked against an expected 1, so it still counts as a failure; the text then
    // shows -9999 in place of the code.
    __oclCheckErrorEX(c.status, c.status == 0 ? 1 : 0, nullptr, "NNInference/NNLayer.cpp", 42, "global 100x1");
    int shown = c.status == 0 ? -9999 : c.status;
    EXPECT_EQ(oclErrorLog, "!!! Error # " + std::to_string(shown) + " (" + c.name +
                               ") at line 42 , in file NNInference/NNLayer.cpp !!!\n\nglobal 100x1\n\n")
        << c.status;
  }
}

TEST_F(ErrorLogTest, ExpectedStatusRecordsNothing) {
  // A status equal to the expected one leaves the log untouched, whether it is 0 or an error code
  // such as -5.
  __oclCheckErrorEX(0, 0, nullptr, "f", 1, "");
  __oclCheckErrorEX(-5, -5, nullptr, "f", 1, "");
  EXPECT_EQ(oclErrorLog, "");
}

TEST_F(ErrorLogTest, StatusCheckStartsWithHeadingAndPassesCodeToCallback) {
  // Static so that the capture-less lambda can record the code it is handed.
  static int seen = 0;
  oclErrorPrefix = "AILayers CPU";
  __oclCheckErrorEX(-4, 0, [](int code) { seen = code; }, "f", 7, "");
  // rfind at position 0 only matches at the start, so this asserts the heading comes first.
  EXPECT_EQ(oclErrorLog.rfind("AILayers CPU!!! Error # -4 ", 0), 0u) << oclErrorLog;
  EXPECT_EQ(prefix, "AILayers CPU");
  EXPECT_EQ(seen, -4);
}

TEST_F(ErrorLogTest, HeadingWrittenOnceAfterDeviceChange) {
  // With no device heading set yet, "first" is written bare; a heading is added only when
  // oclErrorPrefix differs from the one last written.
  NNreportError("first");
  oclErrorPrefix = "SkinRedness Device B";
  NNreportError("second");
  NNreportError("third");
  EXPECT_EQ(oclErrorLog, "first\nSkinRedness Device B\nsecond\nthird\n");

  oclErrorPrefix = "SkinRedness Device C";
  NNreportError("fourth");
  EXPECT_EQ(oclErrorLog, "first\nSkinRedness Device B\nsecond\nthird\nSkinRedness Device C\nfourth\n");
}

TEST_F(ErrorLogTest, CollectedMessagesKeepABlankLineAfterLineFeeds) {
  // A trailing line feed gets a second one, which leaves a blank line; text without one is
  // appended as it is, and an empty message adds nothing.
  collectErrorMessage("abc\n");
  EXPECT_EQ(modelLogicErrorMessage, "abc\n\n");
  modelLogicErrorMessage.clear();
  collectErrorMessage("abc");
  collectErrorMessage("def");
  collectErrorMessage("");
  EXPECT_EQ(modelLogicErrorMessage, "abcdef");
}

TEST_F(ErrorLogTest, StatusFailureIsLoggedOnlyWhenLoggingIsOn) {
  // Logging is off here, so the failure must not create the file.
  __oclCheckErrorEX(-5, 0, nullptr, "f", 1, "");
  EXPECT_FALSE(std::filesystem::exists(logPath()));

  globalLogging = true;
  __oclCheckErrorEX(-5, 0, nullptr, "f", 1, "");
  std::ifstream file(logPath());
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_NE(content.str().find("CL_OUT_OF_RESOURCES"), std::string::npos);
}

TEST_F(ErrorLogTest, TempLogEntriesAreStampedAndSeparated) {
  addLineToTempLog(kTempLogFileName, "one");
  addLineToTempLog(kTempLogFileName, "two");
  std::ifstream file(logPath());
  std::stringstream content;
  content << file.rdbuf();
  // Dates and times carry no leading zeros, and each entry ends with a blank line.
  std::regex entry(R"(\d{4}-([1-9]|1[0-2])-[1-9]\d? ([1-9]?\d):([1-5]?\d):([1-5]?\d) one\n\n)"
                   R"(\d{4}-([1-9]|1[0-2])-[1-9]\d? ([1-9]?\d):([1-5]?\d):([1-5]?\d) two\n\n)");
  EXPECT_TRUE(std::regex_match(content.str(), entry)) << content.str();
}

}  // namespace
