// Base of the tests that drive the engine's pieces straight on the OpenCL
// test device: skipped where there is none, and started on an empty error
// log so that what a test reads there is its own.
#pragma once

#include <gtest/gtest.h>

#include "NNInference/NNErrorLog.h"
#include "tests/support/opencl_test_device.h"

class OpenCLDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = &OpenCLTestDevice::get();
    if (!device_->available()) GTEST_SKIP() << "no OpenCL device";
    oclErrorLog.clear();
    oclErrorPrefix.clear();
    prefix.clear();
  }

  OpenCLTestDevice* device_ = nullptr;
};
