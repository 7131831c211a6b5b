// One-time set-up of the image libraries: FreeImage, libtiff and exiv2.
//
// Debian's FreeImage installs no libtiff handlers, so libtiff prints to
// standard error: dozens of "unknown tag" lines for every TIFF with EXIF
// data, on loading and on saving; exiv2 prints its warnings there too. The
// user learns of a failure from the loaders' and writers' results instead;
// the libraries' texts go to the diagnostic log when the setting "logging"
// is on, and nowhere otherwise.
//
// exiv2's XMP toolkit must be initialised before two threads may use it.
#pragma once

// Installs the message handlers and initialises exiv2, once per process;
// later calls do nothing. Thread-safe.
void initialiseImageLibraries();
