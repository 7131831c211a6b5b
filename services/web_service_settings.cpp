/*
 * Reads the service, licence and support addresses and the CA file from the product settings group
 * through getFromReg, each falling back to its default; the CA file defaults to empty.
 */
#include "services/web_service_settings.h"

#include "services/settings.h"

WebServiceSettings readWebServiceSettings() {
  WebServiceSettings settings;
  settings.serviceAddress = getFromReg(kSettingsGroupProduct, kServiceAddressKey, kDefaultServiceAddress);
  settings.licenseAddress = getFromReg(kSettingsGroupProduct, kLicenseAddressKey, kDefaultLicenseAddress);
  settings.supportAddress = getFromReg(kSettingsGroupProduct, kSupportAddressKey, kDefaultSupportAddress);
  settings.caFile = getFromReg(kSettingsGroupProduct, kServiceCAFileKey, "");
  return settings;
}
