/*
 * Sets up one OpenCL context and queue per process, on the first device of the first platform, and
 * wraps program building and float-buffer transfers on it. If no device is found, the context
 * stays null and available() reports false.
 */
#include "tests/support/opencl_test_device.h"

OpenCLTestDevice& OpenCLTestDevice::get() {
  // The lambda runs once, on the first call; later calls return the same object.
  static OpenCLTestDevice device = [] {
    OpenCLTestDevice d;
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &d.platform, &count) != CL_SUCCESS || count == 0) return d;
    if (clGetDeviceIDs(d.platform, CL_DEVICE_TYPE_ALL, 1, &d.device, &count) != CL_SUCCESS || count == 0) return d;
    cl_int status = CL_SUCCESS;
    d.context = clCreateContext(nullptr, 1, &d.device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) {
      // Resetting the context makes available() report false.
      d.context = nullptr;
      return d;
    }
    d.queue = clCreateCommandQueue(d.context, d.device, 0, &status);
    return d;
  }();
  return device;
}

cl_program OpenCLTestDevice::build(const std::string& source, const std::string& options, std::string* log) const {
  const char* text = source.c_str();
  size_t length = source.size();
  cl_int status = CL_SUCCESS;
  // The explicit length means the source does not depend on a terminating NUL.
  cl_program program = clCreateProgramWithSource(context, 1, &text, &length, &status);
  if (status != CL_SUCCESS) return nullptr;
  if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
    if (log) {
      size_t size = 0;
      // First asks how long the build log is, then reads it into a string of that size.
      clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
      log->assign(size, '\0');
      clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log->data(), nullptr);
    }
    // A failed program is released here, so the caller only ever owns a built program.
    clReleaseProgram(program);
    return nullptr;
  }
  return program;
}

cl_mem OpenCLTestDevice::upload(const std::vector<float>& values) const {
  // OpenCL rejects zero-sized buffers, so an empty vector gets a one-float buffer instead.
  if (values.empty()) return allocate(1);
  cl_int status = CL_SUCCESS;
  // CL_MEM_COPY_HOST_PTR copies the data when the buffer is created; the const_cast only satisfies
  // the API's non-const pointer. The result is null if creation fails.
  return clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, values.size() * sizeof(float),
                        const_cast<float*>(values.data()), &status);
}

cl_mem OpenCLTestDevice::allocate(size_t floatCount) const {
  cl_int status = CL_SUCCESS;
  // A count of zero is raised to one float, for the same reason as in upload.
  return clCreateBuffer(context, CL_MEM_READ_WRITE, (floatCount ? floatCount : 1) * sizeof(float), nullptr, &status);
}

std::vector<float> OpenCLTestDevice::download(cl_mem buffer, size_t floatCount) const {
  std::vector<float> values(floatCount);
  if (floatCount) {
    // CL_TRUE makes the read blocking, so `values` is filled when the call returns.
    clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, floatCount * sizeof(float), values.data(), 0, nullptr, nullptr);
  }
  return values;
}
