// SPDX-License-Identifier: MIT
// What the service tests share: profile documents, the service opened on a
// control directory, and checks of what it wrote on standard error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wlan/service.h"

namespace testing_support {

// A valid profile document as the client builds it.
std::u16string profileDocument(const std::string& name, const std::string& ssid,
                               const std::string& authentication, const std::string& passphrase);

// Sets WPA_CTRL_DIR to `dir` and the two bounds (0: unset), then opens the
// service directly.
ResultCode openWpaService(const std::string& dir, std::unique_ptr<wlan::Service>* service,
                          int scanTimeoutMs = 0, int connectTimeoutMs = 0);

// True when `err` is exactly one line "wifi-client: ..." that contains `part`.
::testing::AssertionResult isOneLineNaming(const std::string& err, const std::string& part);

// Every operation that needs the supplicant fails, without hanging or crashing.
void expectEveryOperationFails(wlan::Service& service, const Guid& iface);

ConnectionParameters profileConnection(const std::u16string& profileName, std::uint32_t flags = 0);

// A fixture for a service the test opens into service_: the profile
// "User_Profile" (WPA2PSK) stored and joined on iface_.
class StoreAndJoinTest : public ::testing::Test {
 protected:
  ResultCode store(const std::string& ssid, const std::string& passphrase,
                   ReasonCode* reason = nullptr, bool overwrite = true);
  ResultCode join();
  // store() and join(), with what they wrote on standard error.
  ResultCode storeAndJoin(const std::string& ssid, const std::string& passphrase, std::string* err);

  std::unique_ptr<wlan::Service> service_;
  Guid iface_{};
};

// StoreAndJoinTest for a service on a D-Bus system bus whose state
// directory comes from `stateVariable` (IWD_STATE_DIR, CONNMAN_STATE_DIR):
// TearDown unsets the bus, that variable and the two bounds again.
class BusServiceTest : public StoreAndJoinTest {
 protected:
  using Opener = ResultCode (*)(std::unique_ptr<wlan::Service>*);
  BusServiceTest(const char* stateVariable, Opener openService)
      : stateVariable_(stateVariable), openService_(openService) {}
  void TearDown() override;

  // Sets the bus, the state directory and the bounds, opens the service and
  // takes its first interface, if any, into iface_.
  ResultCode openOnBus(const std::string& busAddress, const std::string& stateDir, int scanMs,
                       int connectMs);

 private:
  const char* stateVariable_;
  Opener openService_;
};

}  // namespace testing_support
