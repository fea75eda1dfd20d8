// SPDX-License-Identifier: MIT
#include "wlan/networkmanager/nm_names.h"

namespace wlan::nm {

namespace {

// NMDeviceStateReason, by number.
constexpr const char* kDeviceReasons[] = {
    "NONE",
    "UNKNOWN",
    "NOW_MANAGED",
    "NOW_UNMANAGED",
    "CONFIG_FAILED",
    "IP_CONFIG_UNAVAILABLE",
    "IP_CONFIG_EXPIRED",
    "NO_SECRETS",
    "SUPPLICANT_DISCONNECT",
    "SUPPLICANT_CONFIG_FAILED",
    "SUPPLICANT_FAILED",
    "SUPPLICANT_TIMEOUT",
    "PPP_START_FAILED",
    "PPP_DISCONNECT",
    "PPP_FAILED",
    "DHCP_START_FAILED",
    "DHCP_ERROR",
    "DHCP_FAILED",
    "SHARED_START_FAILED",
    "SHARED_FAILED",
    "AUTOIP_START_FAILED",
    "AUTOIP_ERROR",
    "AUTOIP_FAILED",
    "MODEM_BUSY",
    "MODEM_NO_DIAL_TONE",
    "MODEM_NO_CARRIER",
    "MODEM_DIAL_TIMEOUT",
    "MODEM_DIAL_FAILED",
    "MODEM_INIT_FAILED",
    "GSM_APN_FAILED",
    "GSM_REGISTRATION_NOT_SEARCHING",
    "GSM_REGISTRATION_DENIED",
    "GSM_REGISTRATION_TIMEOUT",
    "GSM_REGISTRATION_FAILED",
    "GSM_PIN_CHECK_FAILED",
    "FIRMWARE_MISSING",
    "REMOVED",
    "SLEEPING",
    "CONNECTION_REMOVED",
    "USER_REQUESTED",
    "CARRIER",
    "CONNECTION_ASSUMED",
    "SUPPLICANT_AVAILABLE",
    "MODEM_NOT_FOUND",
    "BT_FAILED",
    "GSM_SIM_NOT_INSERTED",
    "GSM_SIM_PIN_REQUIRED",
    "GSM_SIM_PUK_REQUIRED",
    "GSM_SIM_WRONG",
    "INFINIBAND_MODE",
    "DEPENDENCY_FAILED",
    "BR2684_FAILED",
    "MODEM_MANAGER_UNAVAILABLE",
    "SSID_NOT_FOUND",
    "SECONDARY_CONNECTION_FAILED",
    "DCB_FCOE_FAILED",
    "TEAMD_CONTROL_FAILED",
    "MODEM_FAILED",
    "MODEM_AVAILABLE",
    "SIM_PIN_INCORRECT",
    "NEW_ACTIVATION",
    "PARENT_CHANGED",
    "PARENT_MANAGED_CHANGED",
    "OVSDB_FAILED",
    "IP_ADDRESS_DUPLICATE",
    "IP_METHOD_UNSUPPORTED",
    "SRIOV_CONFIGURATION_FAILED",
    "PEER_NOT_FOUND",
};

// NMActiveConnectionStateReason, by number.
constexpr const char* kActiveReasons[] = {
    "UNKNOWN",
    "NONE",
    "USER_DISCONNECTED",
    "DEVICE_DISCONNECTED",
    "SERVICE_STOPPED",
    "IP_CONFIG_INVALID",
    "CONNECT_TIMEOUT",
    "SERVICE_START_TIMEOUT",
    "SERVICE_START_FAILED",
    "NO_SECRETS",
    "LOGIN_FAILED",
    "CONNECTION_REMOVED",
    "DEPENDENCY_FAILED",
    "DEVICE_REALIZE_FAILED",
    "DEVICE_REMOVED",
};

template <std::size_t N>
std::string nameIn(const char* const (&names)[N], std::uint32_t reason) {
  if (reason < N) return names[reason];
  return "reason " + std::to_string(reason);
}

}  // namespace

std::string deviceReasonName(std::uint32_t reason) { return nameIn(kDeviceReasons, reason); }

std::string activeReasonName(std::uint32_t reason) { return nameIn(kActiveReasons, reason); }

}  // namespace wlan::nm
