// An OpenCL context and in-order queue on the first device, for tests that
// run kernels or upload weights before a full inference session exists.
#pragma once

#include <CL/cl.h>

#include <string>
#include <vector>

struct OpenCLTestDevice {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;

  // The process-wide device; GTEST_SKIP when none is usable.
  static OpenCLTestDevice& get();
  bool available() const { return context != nullptr; }

  // Builds `source` with `options`; on failure returns null and fills `log`.
  cl_program build(const std::string& source, const std::string& options, std::string* log) const;

  cl_mem upload(const std::vector<float>& values) const;
  cl_mem allocate(size_t floatCount) const;
  std::vector<float> download(cl_mem buffer, size_t floatCount) const;
};
