// SPDX-License-Identifier: MIT
#include "service_fixture.h"

#include <cstdlib>

#include "wlan/profile.h"
#include "wlan/wpa_supplicant/wpa_service.h"

namespace testing_support {

std::u16string profileDocument(const std::string& name, const std::string& ssid,
                               const std::string& authentication, const std::string& passphrase) {
  std::string text =
      "<?xml version=\"1.0\"?><WLANProfile "
      "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\"><name>" +
      name + "</name><SSIDConfig><SSID><name>" + ssid +
      "</name></SSID><nonBroadcast>false</nonBroadcast></SSIDConfig>"
      "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
      "<autoSwitch>false</autoSwitch><MSM><security><authEncryption><authentication>" +
      authentication +
      "</authentication><encryption>AES</encryption><useOneX>false</useOneX>"
      "</authEncryption><sharedKey><keyType>passPhrase</keyType><protected>false</protected>"
      "<keyMaterial>" +
      passphrase + "</keyMaterial></sharedKey></security></MSM></WLANProfile>";
  std::u16string units;
  for (unsigned char byte : text) units.push_back(byte);
  return units;
}

ResultCode openWpaService(const std::string& dir, std::unique_ptr<wlan::Service>* service,
                          int scanTimeoutMs, int connectTimeoutMs) {
  setenv("WPA_CTRL_DIR", dir.c_str(), 1);
  auto bound = [](const char* name, int ms) {
    if (ms == 0) {
      unsetenv(name);
    } else {
      setenv(name, std::to_string(ms).c_str(), 1);
    }
  };
  bound("WLAN_SCAN_TIMEOUT_MS", scanTimeoutMs);
  bound("WLAN_CONNECT_TIMEOUT_MS", connectTimeoutMs);
  return wlan::wpa::openService(service);
}

::testing::AssertionResult isOneLineNaming(const std::string& err, const std::string& part) {
  if (err.rfind("wifi-client: ", 0) != 0 || err.empty() || err.back() != '\n' ||
      err.find('\n') != err.size() - 1) {
    return ::testing::AssertionFailure() << "not one wifi-client line: \"" << err << "\"";
  }
  if (err.find(part) == std::string::npos) {
    return ::testing::AssertionFailure() << "\"" << err << "\" does not name \"" << part << "\"";
  }
  return ::testing::AssertionSuccess();
}

void expectEveryOperationFails(wlan::Service& service, const Guid& iface) {
  AvailableNetworkList* list = nullptr;
  EXPECT_NE(service.getAvailableNetworkList(iface, 0, &list), kSuccess);
  auto document = profileDocument("home", "Home", "WPA2PSK", "fake test words");
  ReasonCode reason = 0;
  EXPECT_NE(service.setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(reason, wlan::kReasonStoreFailed);
  BssList* bss = nullptr;
  SsidRecord home{4, {'H', 'o', 'm', 'e'}};
  EXPECT_NE(service.getNetworkBssList(iface, home, kBssTypeInfrastructure, true, &bss), kSuccess);
  std::u16string name = u"home";
  EXPECT_NE(service.connect(iface, profileConnection(name)), kSuccess);
  EXPECT_NE(service.disconnect(iface), kSuccess);
}

ConnectionParameters profileConnection(const std::u16string& profileName, std::uint32_t flags) {
  return {
      kConnectionModeProfile, profileName.c_str(), nullptr, nullptr, kBssTypeInfrastructure, flags};
}

ResultCode StoreAndJoinTest::store(const std::string& ssid, const std::string& passphrase,
                                   ReasonCode* reason, bool overwrite) {
  ReasonCode ignored = 0;
  std::u16string document = profileDocument("User_Profile", ssid, "WPA2PSK", passphrase);
  return service_->setProfile(iface_, 0, document.c_str(), overwrite,
                              reason != nullptr ? reason : &ignored);
}

ResultCode StoreAndJoinTest::join() {
  // The parameters point into it.
  static const std::u16string kProfileName = u"User_Profile";
  ConnectionParameters parameters = profileConnection(kProfileName, kConnectionFlagHiddenNetwork);
  return service_->connect(iface_, parameters);
}

ResultCode StoreAndJoinTest::storeAndJoin(const std::string& ssid, const std::string& passphrase,
                                          std::string* err) {
  ::testing::internal::CaptureStderr();
  ResultCode stored = store(ssid, passphrase);
  ResultCode result = stored == kSuccess ? join() : stored;
  *err = ::testing::internal::GetCapturedStderr();
  return result;
}

void BusServiceTest::TearDown() {
  for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", stateVariable_, "WLAN_SCAN_TIMEOUT_MS",
                           "WLAN_CONNECT_TIMEOUT_MS"}) {
    unsetenv(name);
  }
}

ResultCode BusServiceTest::openOnBus(const std::string& busAddress, const std::string& stateDir,
                                     int scanMs, int connectMs) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
  setenv(stateVariable_, stateDir.c_str(), 1);
  setenv("WLAN_SCAN_TIMEOUT_MS", std::to_string(scanMs).c_str(), 1);
  setenv("WLAN_CONNECT_TIMEOUT_MS", std::to_string(connectMs).c_str(), 1);
  ResultCode result = openService_(&service_);
  if (result == kSuccess) {
    InterfaceInfoList* list = nullptr;
    EXPECT_EQ(service_->enumInterfaces(&list), kSuccess);
    if (list->itemCount > 0) iface_ = list->items[0].identifier;
  }
  return result;
}

}  // namespace testing_support
