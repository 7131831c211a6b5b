// Error reports of the inference engine.
//
// Failures accumulate as text in one process-wide log (oclErrorLog) that the
// back-end hands to its caller. OpenCL status codes become readable lines with
// the place where they happened. The error sink (errorCallback) is where a
// session sends the messages it wants a person to see.
#pragma once

#include <functional>
#include <string>

// ---- Process-wide state -----------------------------------------------------
extern std::string oclErrorLog;     // accumulated error text
extern std::string oclErrorPrefix;  // heading for the next error block
extern std::string prefix;          // heading last written into oclErrorLog
extern std::string modelLogicErrorMessage;  // messages collected by collectErrorMessage
extern bool globalLogging;          // set by the first session initialised with logging
extern std::function<void(const std::string&)> errorCallback;

// Name of an OpenCL status for codes 0 .. -63 ("" for -13 .. -29).
const char* oclErrorName(int code);

// ---- Reporting --------------------------------------------------------------
// Appends a failure text (and a line feed) to oclErrorLog, preceded once by the
// current heading when it has not been written yet.
void NNreportError(const std::string& text);

// Records an OpenCL status that differs from `expected`. Never throws.
void __oclCheckErrorEX(int status, int expected, void (*callback)(int), const char* file, int line,
                       const std::string& extra);

// Every OpenCL call is followed by this check; the place is this source line.
#define oclCheckError(status) __oclCheckErrorEX((status), 0, nullptr, __FILE__, __LINE__, std::string())
#define oclCheckErrorExtra(status, extra) __oclCheckErrorEX((status), 0, nullptr, __FILE__, __LINE__, (extra))

// ---- Sinks ------------------------------------------------------------------
// Writes the text and a line feed to standard error.
void errorCallbackConsole(const std::string& text);
// Writes the text and oclErrorLog to standard output, waits for one word on
// standard input, and empties oclErrorLog. The sink for use without a back-end.
void OCLConsoleMessage(const std::string& text);
// Collects messages for the back-end; a message ending in a line feed gets a
// second one so messages stay separated by a blank line.
void collectErrorMessage(const std::string& text);
