// SPDX-License-Identifier: MIT
#include "tests/client/dialogue_cases.h"

#include <ostream>

namespace dialogue {

using namespace std::string_literals;
using json = nlohmann::json;

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Network>& threeNetworks() {
  static const std::vector<Network> networks = {
      {"HomeNet", 82, "WPA2PSK", "correct horse"},
      {"Cafe&Co", 64, "WPAPSK", "espresso shot"},
      {"Library", 40, "WPA2PSK", "quiet please"},
  };
  return networks;
}

const std::vector<std::string>& typedOnlyPassphrases() {
  static const std::vector<std::string> typed = {"horse", "incorrect horse", std::string(40, 'p')};
  return typed;
}

namespace {

const std::vector<Network>& kThree = threeNetworks();

const std::string kNoBss = "\nProfile set\nCould not obtain BSS list\n";
const std::string kInvalid = "\nEnter valid choose";
const std::string kTooLong = "\nPassword too long, at most 31 characters";

std::string refused(int result, int reason) {
  return "\nProfile refused by the WLAN service, error code " + std::to_string(result) +
         ", reason code " + std::to_string(reason);
}

const std::string kZeroByteSsid =
    "\nThis network's SSID holds a zero byte, which a profile cannot carry";

// "CorpNet" and "CorpNet\0": listed alike, the SSID's text stopping at the
// zero byte, but only the second can be put in a profile.
const std::vector<Network> kCorpNets = {{"CorpNet", 70, "WPA2PSK", "corporate key"},
                                        {"CorpNet", 60, "WPA2PSK", "the other key"}};
nlohmann::json corpNetWorld() {
  nlohmann::json corp = world(kCorpNets);
  corp["networks"][0].erase("ssid");
  corp["networks"][0]["ssid_hex"] = "436f72704e657400";
  return corp;
}

const std::string kControlSsid =
    "\nThis network's SSID holds a control character, which a profile document cannot hold";

// SSIDs with control characters XML cannot hold (each end of their two
// runs, 01-08 and 0e-1f, and 0b, 0c, 1b) are refused; tab, line feed,
// carriage return and DEL it can hold, and that SSID is joined.
const std::vector<Network> kControlNets = {
    {"SOH\x01", 90, "WPA2PSK", ""},
    {"BS\x08", 80, "WPA2PSK", ""},
    {"VT\x0b", 70, "WPA2PSK", ""},
    {"FF\x0c", 60, "WPA2PSK", ""},
    {"SO\x0e", 50, "WPA2PSK", ""},
    {"\x1b[1mUS\x1f", 40, "WPA2PSK", ""},
    {"Tab\tLF\nCR\rDEL\x7f", 30, "WPA2PSK", "correct horse"}};
std::string controlCharactersRefused() {
  std::string refusals;
  for (int i = 0; i < 6; ++i) refusals += kNumberPrompt + kControlSsid + menu(kControlNets);
  return refusals;
}

const std::vector<Network> kPadded = {{"Spaces", 50, "WPA2PSK", "pass word  "}};
const std::vector<Network> kUnreachable = {{"Attic", 10, "WPA2PSK", "correct horse", 0}};

}  // namespace

const std::vector<Case>& startUpCases() {
  static const std::vector<Case> cases = {
      Case{"OpenFails", world(kThree, {{"WlanOpenHandle", 5}}), "x",
           kStart + "Error code 5, could not create Handle!"},
      Case{"OpenFailsAtEndOfInput", world(kThree, {{"WlanOpenHandle", 5}}), "",
           kStart + "Error code 5, could not create Handle!"},
      Case{"InterfaceListFails", world(kThree, {{"WlanEnumInterfaces", 7}}), "\n",
           kStart + "Handle created!\nListing interfaces.................Error code 7 could not "
                    "capture Interface List!"},
      Case{"NetworkListFails", world(kThree, {{"WlanGetAvailableNetworkList", 3}}), "\n",
           kStart + kListing +
               "\nInterface 0:Simulated \nListing wireless networks..........Error "
               "code 3 could not capture Interface List!\n"},
      Case{"NoInterface", dialogue::worldWithInterfaces(kThree, {}), "\n",
           kStart + kListing + "\nNo wireless interface found!"},
      Case{"UnknownService",
           world(kThree),
           "\n",
           kStart + "Error code 87, could not create Handle!",
           {{"WLAN_SERVICE", "carrier-pigeon"}}},
      Case{"TwoInterfacesAndAShortDescription",
           dialogue::worldWithInterfaces(kThree, {"First adapter", "ab"}), "3\n",
           kStart + kListing + "\nInterface 0:First adap\nInterface 1:ab\0\0\0\0\0\0\0\0"s +
               "\nListing wireless networks..........SSID of wireless network obtained!\n" +
               menu(kThree)},
      Case{"EmptyNetworkList", world({}), "1\n0\n3\n",
           header() + menu({}) +
               "\nEnter SSID number for the preferred network: \nEnter valid choose" + menu({})},
      Case{"SsidOf32Bytes", world({{std::string(32, 'S'), 100, "WPA2PSK", "abcdefgh"}}), "3\n",
           header() + menu({{std::string(32, 'S'), 100, "WPA2PSK", ""}})},
  };
  return cases;
}

const std::vector<Case>& menuCases() {
  static const std::vector<Case> cases = {
      Case{"InvalidChoices", world(kThree), "0\n4\n-1\n3\n",
           header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree) +
               "Please enter valid choose\n" + menu(kThree) + "Please enter valid choose\n" +
               menu(kThree)},
      // The rest of a line that holds no number is thrown away, once.
      Case{"NonNumericChoice", world(kThree), "abc def\n3\n",
           header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree)},
      Case{"NonNumericAfterAValidChoiceDoesNotRepeatIt", world(kThree), "2\nx\n3\n",
           header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree) +
               "Please enter valid choose\n" + menu(kThree)},
      Case{"ChoiceBeyond32Bits", world(kThree), "4294967298\n3\n",
           header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree)},
      Case{"TwoChoicesOnOneLine", world(kThree), "2 3\n",
           header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree)},
      Case{"DisconnectTwice", world(kThree), "2\n2\n3\n",
           header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree) +
               "\nDisconnected successfully" + menu(kThree)},
      Case{"FailedDisconnectIsSilent", world(kThree, {{"WlanDisconnect", 1168}}), "2\n3\n",
           header() + menu(kThree) + menu(kThree)},
      Case{"EndOfInputAtTheMenu", world(kThree), "2\n",
           header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree)},
      Case{"ArgumentsAndLeadingBlanks", world(kThree), "\n\n   \t3", header() + menu(kThree)},
  };
  return cases;
}

const std::vector<Case>& connectCases() {
  static const std::vector<Case> cases = {
      Case{"Joins", world(kThree), "1\n0\ncorrect horse\n2\n3\n",
           header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
      Case{"JoinsAnSsidWithAnAmpersandUsingWpa", world(kThree), "1\n1\nespresso shot\n1\n3\n",
           header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
      Case{"NumberAtTheCountIsRefused", world(kThree), "1\n3\n3\n",
           header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
      Case{"NegativeNumberIsRefused", world(kThree), "1\n-1\n3\n",
           header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
      Case{"NonNumericNumberIsRefused", world(kThree), "1\nfirst one\n3\n",
           header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
      Case{"SecurityTypeIsCheckedAfterThePassphrase", world(kThree), "1\n0\ncorrect horse\n3\n3\n",
           header() + menu(kThree) + kAllPrompts + kInvalid + menu(kThree)},
      Case{"NonNumericSecurityType", world(kThree), "1\n0\ncorrect horse\nWPA2\n3\n",
           header() + menu(kThree) + kAllPrompts + kInvalid + menu(kThree)},
      Case{"PassphraseKeepsTrailingSpacesAfterBlankLines", world(kPadded),
           "1\n0\n\n  \t\n   pass word  \n2\n3\n",
           header() + menu(kPadded) + kAllPrompts + kJoined + menu(kPadded)},
      Case{"TypedAheadInputFeedsLaterPrompts", world(kThree), "1 2 quiet please\n2 3\n",
           header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
      Case{"WrongPassphrase", world(kThree), "1\n0\nincorrect horse\n2\n3\n",
           header() + menu(kThree) + kAllPrompts + kNotJoined + menu(kThree)},
      Case{"SecurityMismatch", world(kThree), "1\n0\ncorrect horse\n1\n3\n",
           header() + menu(kThree) + kAllPrompts + kNotJoined + menu(kThree)},
      Case{"AccessPointsCannotBeListed", world(kUnreachable), "1\n0\ncorrect horse\n2\n3\n",
           header() + menu(kUnreachable) + kAllPrompts + kNoBss + menu(kUnreachable)},
      Case{"TooShortPassphraseIsRefused", world(kThree), "1\n0\nhorse\n2\n3\n",
           header() + menu(kThree) + kAllPrompts + refused(1206, 0x80000 + 12) + menu(kThree)},
      Case{"LongestPassphraseIsTaken", world({{"Long", 70, "WPA2PSK", std::string(31, '~')}}),
           "1\n0\n" + std::string(31, '~') + "\n2\n3\n",
           header() + menu({{"Long", 70, "WPA2PSK", ""}}) + kAllPrompts + kJoined +
               menu({{"Long", 70, "WPA2PSK", ""}})},
      // Overlong: refused before the service sees it; the rest of its line goes too.
      Case{"OverlongPassphraseIsRefused", world(kThree),
           "1\n0\n" + std::string(40, 'p') + " 2\n3\n",
           header() + menu(kThree) + kNumberPrompt + kPasswordPrompt + kTooLong + menu(kThree)},
      Case{"EndOfInputAtThePassphrase", world(kThree), "1\n0\n\n",
           header() + menu(kThree) + kNumberPrompt + kPasswordPrompt},
      Case{"EndOfInputAtTheSecurityType", world(kThree), "1\n0\ncorrect horse",
           header() + menu(kThree) + kAllPrompts},
      Case{"EndOfInputAtTheNumber", world(kThree), "1", header() + menu(kThree) + kNumberPrompt},
      Case{"TwoJoinsOneAfterTheOther", world(kThree),
           "1\n0\ncorrect horse\n2\n1\n2\nquiet please\n2\n3\n",
           header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree) + kAllPrompts + kJoined +
               menu(kThree)},
      // Refused before the passphrase: joining it would join plain "CorpNet".
      Case{"SsidWithAZeroByteIsRefusedAtOnce", corpNetWorld(), "1\n0\n1\n1\nthe other key\n2\n3\n",
           header() + menu(kCorpNets) + kNumberPrompt + kZeroByteSsid + menu(kCorpNets) +
               kAllPrompts + kJoined + menu(kCorpNets)},
      // Refused before the passphrase: the service would refuse the document.
      Case{"SsidWithAControlCharacterIsRefusedAtOnce", world(kControlNets),
           "1\n0\n1\n1\n1\n2\n1\n3\n1\n4\n1\n5\n1\n6\ncorrect horse\n2\n3\n",
           header() + menu(kControlNets) + controlCharactersRefused() + kAllPrompts + kJoined +
               menu(kControlNets)},
      Case{"StoreReportsAReasonCode",
           [] {
             nlohmann::json refusing = world(kThree);
             refusing["set_profile_reason_code"] = 13;
             return refusing;
           }(),
           "1\n0\ncorrect horse\n2\n3\n",
           header() + menu(kThree) + kAllPrompts + refused(1206, 13) + menu(kThree)},
  };
  return cases;
}

}  // namespace dialogue
