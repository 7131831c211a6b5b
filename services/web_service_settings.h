// Where the vendor's web service lives, read from the settings store.
//
// All four are settings of the product group so that a deployment (or a
// test) can point the application elsewhere without a rebuild. The defaults
// use a reserved domain that never resolves: nothing is sent anywhere until
// a real address is configured.
#pragma once

#include <string>

// Settings keys (group kSettingsGroupProduct).
inline constexpr const char* kServiceAddressKey = "serviceAddress";
inline constexpr const char* kLicenseAddressKey = "licenseAddress";
inline constexpr const char* kSupportAddressKey = "supportAddress";
inline constexpr const char* kServiceCAFileKey = "serviceCAFile";

inline constexpr const char* kDefaultServiceAddress = "https://service.pelarin.example";
inline constexpr const char* kDefaultLicenseAddress = "https://www.pelarin.example/license";
inline constexpr const char* kDefaultSupportAddress = "support@pelarin.example";

struct WebServiceSettings {
  std::string serviceAddress;  // scheme and host of the service, e.g. "https://host"
  std::string licenseAddress;  // web page of the end-user licence agreement
  std::string supportAddress;  // e-mail address quoted when a photo is too big to send
  std::string caFile;          // certificate authorities to trust; empty: the system's
};

// Reads the four settings (a missing one is stored with its default).
WebServiceSettings readWebServiceSettings();
