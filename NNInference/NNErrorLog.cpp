#include "NNInference/NNErrorLog.h"

#include <cstdio>
#include <iostream>

#include "NNInference/TempLog.h"

std::string oclErrorLog;
std::string oclErrorPrefix = "GPU ";
std::string prefix;
std::string modelLogicErrorMessage;
bool globalLogging = false;
std::function<void(const std::string&)> errorCallback = OCLConsoleMessage;

namespace {

// OpenCL 1.0 status names, indexed by the negated code.
const char* const kStatusNames[64] = {
    "CL_SUCCESS",
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",  // -13 .. -29
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
};

}  // namespace

const char* oclErrorName(int code) {
  if (code > 0 || code < -63) return "Unspecified Error";
  return kStatusNames[-code];
}

void NNreportError(const std::string& text) {
  if (prefix == oclErrorPrefix) oclErrorPrefix.clear();  // heading already written
  if (!oclErrorPrefix.empty()) oclErrorLog += oclErrorPrefix + "\n";
  oclErrorLog += text + "\n";
  prefix = oclErrorPrefix;
}

void __oclCheckErrorEX(int status, int expected, void (*callback)(int), const char* file, int line,
                       const std::string& extra) {
  if (status == expected) return;
  if (oclErrorLog.empty()) {
    // The heading runs straight into the error text, without a line feed.
    oclErrorLog = oclErrorPrefix;
    prefix = oclErrorPrefix;
  }
  int code = status == 0 ? -9999 : status;
  std::string text = "!!! Error # " + std::to_string(code) + " (" + oclErrorName(code) + ") at line " +
                     std::to_string(line) + " , in file " + file + " !!!\n\n" + extra + "\n\n";
  if (globalLogging) addLineToTempLog(kTempLogFileName, text);
  oclErrorLog += text;
  if (callback) callback(code);
}

void errorCallbackConsole(const std::string& text) {
  std::cerr << text << "\n" << std::flush;
}

void OCLConsoleMessage(const std::string& text) {
  std::cout << text << "\n" << oclErrorLog << "\n" << std::flush;
  std::string word;
  std::cin >> word;
  oclErrorLog.clear();
}

void collectErrorMessage(const std::string& text) {
  if (!text.empty() && text.back() == '\n') {
    modelLogicErrorMessage += text + "\n";
  } else {
    modelLogicErrorMessage += text;
  }
}
