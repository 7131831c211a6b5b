// Device enumeration and rating on described machines (a fake OpenCL query),
// and the session's refusal of a device index beyond the list.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "NNInference/NNDevices.h"
#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/TempLog.h"
#include "services/platform_paths.h"
#include "tests/support/private_sandbox.h"

namespace {

// One device of a described machine, with its memory in whole megabytes that globalMemorySize
// turns into bytes.
struct FakeDevice {
  cl_device_type type;
  std::string name;
  int32_t memoryMB;
};

struct FakePlatform {
  std::string name;
  std::vector<FakeDevice> devices;
};

// A machine described in values. Ids encode positions (never dereferenced):
// platform p is p + 1, device d of platform p is (p + 1) * 100 + d.
class FakeDeviceQuery : public OpenCLDeviceQuery {
 public:
  explicit FakeDeviceQuery(std::vector<FakePlatform> platforms) : platforms_(std::move(platforms)) {}

  // When set, platformIds throws before writing any id, so the session's platform query fails
  // outright.
  bool throwOnPlatforms = false;
  // Index of the platform whose deviceIds throws; -1 matches no platform index, so by default no
  // device query fails.
  int throwOnDevicesOfPlatform = -1;

  // Writes at most room ids but always returns the full platform count. With seven platforms and
  // room 5, it writes 5 ids and returns 7.
  cl_uint platformIds(cl_uint room, cl_platform_id* ids) override {
    if (throwOnPlatforms) throw std::runtime_error("platforms");
    for (cl_uint p = 0; p < room && p < platforms_.size(); ++p) ids[p] = platformId(p);
    return static_cast<cl_uint>(platforms_.size());
  }
  // Throws before writing anything when this platform is the chosen failing one; an id that
  // decodes to no platform makes at() throw std::out_of_range.
  cl_uint deviceIds(cl_platform_id platform, cl_uint room, cl_device_id* ids) override {
    const size_t p = platformIndex(platform);
    if (static_cast<int>(p) == throwOnDevicesOfPlatform) throw std::runtime_error("devices");
    const auto& devices = platforms_.at(p).devices;
    for (cl_uint d = 0; d < room && d < devices.size(); ++d) ids[d] = deviceId(p, d);
    return static_cast<cl_uint>(devices.size());
  }
  std::string platformName(cl_platform_id platform) override { return platforms_.at(platformIndex(platform)).name; }
  cl_device_type deviceType(cl_device_id device) override { return find(device).type; }
  std::string deviceName(cl_device_id device) override { return find(device).name; }
  std::string deviceVendor(cl_device_id) override { return "Fake vendor"; }
  // For 2048 MB this returns 2147483648 + 12345; since 12345 is below 1 << 20, shifting right by
  // 20 gives 2048 again.
  cl_ulong globalMemorySize(cl_device_id device) override {
    // A few bytes more than whole megabytes: the shift must drop them.
    return (cl_ulong(find(device).memoryMB) << 20) + 12345;
  }
  // Fixed sizes, so the test can check they are copied into DEVICES (256 and item size [2] of 64).
  size_t maxWorkGroupSize(cl_device_id) override { return 256; }
  std::array<size_t, 3> maxWorkItemSizes(cl_device_id) override { return {256, 128, 64}; }

  // Adding 1 keeps platform 0 from becoming a zero id.
  static cl_platform_id platformId(size_t p) { return reinterpret_cast<cl_platform_id>(p + 1); }
  // Platform 0, device 2 becomes 102; platform 1, device 0 becomes 200. The scheme holds only
  // while each platform has fewer than 100 devices.
  static cl_device_id deviceId(size_t p, size_t d) { return reinterpret_cast<cl_device_id>((p + 1) * 100 + d); }

 private:
  static size_t platformIndex(cl_platform_id id) { return reinterpret_cast<uintptr_t>(id) - 1; }
  // Inverts deviceId: 102 gives platform 102 / 100 - 1 = 0 and device 102 % 100 = 2.
  const FakeDevice& find(cl_device_id id) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(id);
    return platforms_.at(value / 100 - 1).devices.at(value % 100);
  }
  std::vector<FakePlatform> platforms_;
};

// Installs a fake query for one test and clears the error log around it.
class DeviceListTest : public ::testing::Test {
 protected:
  // The query, log and prefixes are process-wide, so each is restored here: no query, an empty log
  // and the "GPU " prefix.
  void TearDown() override {
    setOpenCLDeviceQuery(nullptr);
    oclErrorLog.clear();
    oclErrorPrefix = "GPU ";
    prefix.clear();
  }

  // fake_ owns the installed query for the rest of the test, because TearDown uninstalls it before
  // the fixture is destroyed. Emptying both prefixes makes logged lines start with the device
  // name. found receives getOpenCLDeviceList's result.
  std::vector<DEVICES> list(std::vector<FakePlatform> platforms, int32_t skip = 0, bool* found = nullptr) {
    fake_ = std::make_unique<FakeDeviceQuery>(std::move(platforms));
    setOpenCLDeviceQuery(fake_.get());
    oclErrorLog.clear();
    prefix = oclErrorPrefix = "";
    std::vector<DEVICES> devices;
    const bool result = session_.getOpenCLDeviceList(devices, skip);
    if (found) *found = result;
    return devices;
  }

  static std::vector<std::string> names(const std::vector<DEVICES>& devices) {
    std::vector<std::string> result;
    for (const DEVICES& d : devices) result.push_back(d.deviceName);
    return result;
  }

  std::unique_ptr<FakeDeviceQuery> fake_;
  NNInference session_;
};

constexpr cl_device_type kGpu = CL_DEVICE_TYPE_GPU;
constexpr cl_device_type kCpu = CL_DEVICE_TYPE_CPU;
constexpr cl_device_type kAccelerator = CL_DEVICE_TYPE_ACCELERATOR;

// Only exact type values earn a rating: a GPU bit combined with DEFAULT, or CUSTOM, rates 0. A GPU
// whose name contains "Intel(R)" drops from 1000 to 500.
TEST(DeviceRating, ExactTypesOnly) {
  struct Case {
    cl_device_type type;
    const char* name;
    int32_t rating;
  } cases[] = {
      {kCpu, "Some CPU", 1},
      {kCpu, "Intel(R) Xeon(R)", 1},  // halving is for GPUs only
      {kAccelerator, "Board", 100},
      {kGpu, "Radeon Pro 560X", 1000},
      {kGpu, "Intel(R) Iris(TM) Plus", 500},
      {kGpu, "intel lower case", 1000},  // the match is case-sensitive
      {kGpu | CL_DEVICE_TYPE_DEFAULT, "Default GPU", 0},
      {CL_DEVICE_TYPE_CUSTOM, "Custom", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rateDevice(c.type, c.name), c.rating) << c.name;
}

// Ratings give the order: GPU 1401 (1000), the Intel GPU (500), Accelerator (100), CPU 512 (1),
// Odd 512 (0). The 1400 MB GPU is dropped while 1401 MB is kept. The memory cut touches only the
// exact GPU type, so CPU 512 and Odd 512 stay.
TEST_F(DeviceListTest, OrdersByRatingAndDropsSmallGpus) {
  const auto devices = list({
      {"Platform A",
       {{kCpu, "CPU 512", 512},
        {kAccelerator, "Accelerator", 4096},
        {kGpu, "Intel(R) UHD Graphics 630", 2048},
        {kGpu, "GPU 1400", 1400}}},
      {"Platform B", {{kGpu, "GPU 1401", 1401}, {kGpu | CL_DEVICE_TYPE_DEFAULT, "Odd 512", 512}}},
  });
  EXPECT_EQ(names(devices), (std::vector<std::string>{"GPU 1401", "Intel(R) UHD Graphics 630", "Accelerator",
                                                      "CPU 512", "Odd 512"}));
  // Six devices were found and one was skipped, leaving 5.
  EXPECT_EQ(session_.deviceCount, 5);
  // Each skip message is followed by a blank line.
  EXPECT_EQ(oclErrorLog, "GPU 1400 GPU memory of 1400MB is less than 1.5GB, skipped.\n\n");

  const DEVICES& intel = devices[1];
  EXPECT_EQ(intel.rating, 500);
  EXPECT_EQ(intel.memoryMB, 2048);
  EXPECT_STREQ(intel.platformName, "Platform A");
  // The third device of Platform A, encoded as 102.
  EXPECT_EQ(intel.deviceId, FakeDeviceQuery::deviceId(0, 2));
  EXPECT_EQ(intel.maxWorkGroupSize, 256u);
  EXPECT_EQ(intel.maxWorkItemSizes[2], 64u);
  // Platform ids are kept in enumeration order, so index 1 holds id 2.
  EXPECT_EQ(session_.platforms[1], FakeDeviceQuery::platformId(1));
}

// Bit p of skip leaves out platform p. For example, 2 drops Second, 5 (binary 101) drops First and
// Third, and 7 drops all three.
TEST_F(DeviceListTest, SkipMaskLeavesOutPlatforms) {
  const std::vector<FakePlatform> machine = {
      {"First", {{kGpu, "GPU one", 8192}}},
      {"Second", {{kCpu, "CPU two", 1024}}},
      {"Third", {{kAccelerator, "Accelerator three", 1024}}},
  };
  struct Case {
    int32_t skip;
    std::vector<std::string> listed;
  } cases[] = {
      {0, {"GPU one", "Accelerator three", "CPU two"}},
      {1, {"Accelerator three", "CPU two"}},
      {2, {"GPU one", "Accelerator three"}},
      {5, {"CPU two"}},
      {7, {}},
  };
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(names(list(machine, c.skip, &found)), c.listed) << "skip " << c.skip;
    // found reports whether platforms exist, not whether any device was listed.
    EXPECT_TRUE(found) << "platforms exist even when all are skipped";
  }
}

// Both loops cap at five, so a 7 by 7 machine yields 25 devices, ending at P4D4.
TEST_F(DeviceListTest, VisitsFivePlatformsAndFiveDevicesEach) {
  std::vector<FakePlatform> machine;
  for (int p = 0; p < 7; ++p) {
    FakePlatform platform{"Platform " + std::to_string(p), {}};
    for (int d = 0; d < 7; ++d) platform.devices.push_back({kCpu, "P" + std::to_string(p) + "D" + std::to_string(d), 1024});
    machine.push_back(platform);
  }
  const auto devices = list(machine);
  ASSERT_EQ(devices.size(), 25u);
  EXPECT_STREQ(devices.front().deviceName, "P0D0");  // equal ratings keep the enumeration order
  EXPECT_STREQ(devices.back().deviceName, "P4D4");
}

// Device and platform names are both cut to their first 199 characters.
TEST_F(DeviceListTest, CutsLongNamesAt199Characters) {
  const std::string longName(300, 'n');
  const std::string longPlatform(250, 'p');
  const auto devices = list({{longPlatform, {{kCpu, longName, 1024}}}});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(std::string(devices[0].deviceName), longName.substr(0, 199));
  EXPECT_EQ(std::string(devices[0].platformName), longPlatform.substr(0, 199));
}

// No platforms returns false with a driver message. Platforms that keep no device return true and
// end the log with "No suitable devices found.".
TEST_F(DeviceListTest, ReportsMissingPlatformsAndDevices) {
  bool found = true;
  EXPECT_TRUE(list({}, 0, &found).empty());
  EXPECT_FALSE(found);
  EXPECT_EQ(oclErrorLog, "No OpenCL platforms found.\nPlease install OpenCL drivers for your hardware\n");

  EXPECT_TRUE(list({{"Empty", {}}, {"Small GPU only", {{kGpu, "Tiny", 1024}}}}, 0, &found).empty());
  EXPECT_TRUE(found);
  EXPECT_EQ(oclErrorLog, "Tiny GPU memory of 1024MB is less than 1.5GB, skipped.\n\nNo suitable devices found.\n");
  EXPECT_EQ(session_.deviceCount, 0);
}

// Built by hand rather than through list() so throwOnPlatforms is set before the first query runs.
TEST_F(DeviceListTest, QueryExceptionsBecomeReports) {
  const std::vector<FakePlatform> machine = {{"First", {{kCpu, "CPU one", 1024}}},
                                             {"Second", {{kCpu, "CPU two", 1024}}}};
  fake_ = std::make_unique<FakeDeviceQuery>(machine);
  fake_->throwOnPlatforms = true;
  setOpenCLDeviceQuery(fake_.get());
  oclErrorLog.clear();
  prefix = oclErrorPrefix = "";
  std::vector<DEVICES> devices;
  EXPECT_FALSE(session_.getOpenCLDeviceList(devices, 0));
  EXPECT_EQ(oclErrorLog,
            "Exception while trying to get OpenCL platform ids. Please check your OpenCL installation.\n");

  // A failing device query ends the platform loop: the second platform is not visited.
  fake_->throwOnPlatforms = false;
  fake_->throwOnDevicesOfPlatform = 0;
  oclErrorLog.clear();
  // Platforms were found, so the result stays true even though the device loop stopped at the
  // first platform.
  EXPECT_TRUE(session_.getOpenCLDeviceList(devices, 0));
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(oclErrorLog, "Exception in clGetDeviceIDs\nNo suitable devices found.\n");
}

// For a two-device list, 2 is one past the last index and -1 is negative. Each index fails with a
// message naming the model and the index.
TEST_F(DeviceListTest, IndexBeyondTheListNamesModelAndIndex) {
  list({{"Platform", {{kGpu, "GPU", 4096}, {kCpu, "CPU", 4096}}}});
  // Drops the listing's own log so only initialize's messages are compared.
  oclErrorLog.clear();
  NNInference session;
  for (int32_t index : {3, 2, -1}) {
    EXPECT_FALSE(session.initialize(index, false, "skin", 0));
    EXPECT_FALSE(session.initialized);
    // The fresh session enumerates through the installed fake by itself, so it also counts 2
    // devices.
    EXPECT_EQ(session.deviceCount, 2);
    EXPECT_EQ(oclErrorLog, "All devices failed for skin: " + std::to_string(index) +
                               "\nPlease install or update OpenCL drivers for your hardware\n\n");
    oclErrorLog.clear();
  }
}

TEST_F(DeviceListTest, LogsWhatItFindsWhenLogging) {
  // A folder of this test's own: other programs write the same log file.
  usePrivateSandbox("device_list_log");
  const std::filesystem::path logPath = tempFolderPath() / kTempLogFileName;
  fake_ = std::make_unique<FakeDeviceQuery>(std::vector<FakePlatform>{
      {"Platform", {{kGpu, "Small", 1024}, {kGpu, "Big", 4096}}}});
  setOpenCLDeviceQuery(fake_.get());
  NNInference session;
  // Index 7 lies beyond the single device kept (Big), so initialize fails, yet logging is on and
  // the enumeration is still written to the file.
  EXPECT_FALSE(session.initialize(7, true, "skin", 0));
  EXPECT_TRUE(globalLogging);

  std::ifstream file(logPath);
  std::stringstream text;
  text << file.rdbuf();
  const std::string log = text.str();
  const char* expectedInOrder[] = {
      "***************Initializing NNInference ******************\n",
      " Found platforms: 1\n",
      " Found devices: 2\n",
      " Found device: Small Rating:1000  Memory:1024\n",
      " GPU memory is less than 1.5GB, skipped.\n",
      " Found device: Big Rating:1000  Memory:4096\n",
      " Device 0: Big Rating:1000  Memory:4096\n",
  };
  // Each search starts at the previous match, so the lines must appear in this order, with
  // anything allowed between them.
  size_t at = 0;
  for (const char* line : expectedInOrder) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << log;
    at = found;
  }
  globalLogging = false;  // process-wide; keep the other tests quiet
}

}  // namespace
