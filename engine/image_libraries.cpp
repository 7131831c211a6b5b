/*
 * Sends the warnings and errors of libtiff, FreeImage and exiv2 to the diagnostic log, or drops
 * them when logging is off. initialiseImageLibraries reads the setting into loggingOn once, then
 * installs the handlers. Each handler builds one line of text and passes it to logLine, which
 * checks the flag.
 */
#include "engine/image_libraries.h"

#include <FreeImage.h>
#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "NNInference/TempLog.h"
#include "services/settings.h"

namespace {

// Read once: the handlers run for every tag of every TIFF file.
bool loggingOn = false;

void logLine(const std::string& line) {
  if (loggingOn) addLineToTempLog(kTempLogFileName, line);
}

// The early return skips formatting entirely when logging is off, which matters because this runs
// for every tag. Longer messages are cut to 1023 characters, and a null module drops the " in ..."
// part.
void logTiffMessage(const char* kind, const char* module, const char* format, va_list arguments) {
  if (!loggingOn) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  logLine(std::string("libtiff ") + kind + (module != nullptr ? std::string(" in ") + module : "") + ": " + text);
}

void tiffWarning(const char* module, const char* format, va_list arguments) {
  logTiffMessage("warning", module, format, arguments);
}

void tiffError(const char* module, const char* format, va_list arguments) {
  logTiffMessage("error", module, format, arguments);
}

// A format with no known name prints "?", and a null message prints as empty.
void freeImageMessage(FREE_IMAGE_FORMAT format, const char* message) {
  const char* formatName = FreeImage_GetFormatFromFIF(format);
  logLine(std::string("FreeImage (") + (formatName != nullptr ? formatName : "?") + "): " +
          (message != nullptr ? message : ""));
}

// The level is ignored, so messages of every level are logged.
void exiv2Message(int /*level*/, const char* message) { logLine(std::string("exiv2: ") + message); }

}  // namespace

void initialiseImageLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The flag is set before any handler is installed, so every message already sees its final
    // value. Only the exact value "1" turns logging on.
    loggingOn = getFromReg(kSettingsGroupBackend, "logging", "0") == "1";
    TIFFSetWarningHandler(tiffWarning);
    TIFFSetErrorHandler(tiffError);
    FreeImage_SetOutputMessage(freeImageMessage);
    Exiv2::LogMsg::setHandler(exiv2Message);
    Exiv2::XmpParser::initialize();
  });
}
