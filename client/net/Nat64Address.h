#pragma once
// The NAT64 form of a dotted IPv4 address under the well-known prefix 64:ff9b::/96, for a Lua game
// that must reach an IPv4 game server from an IPv6-only network. Nothing in the client applies it
// on its own: WebSocketClient connects to the address exactly as given, and exposes these helpers
// under its own name for Lua.
//
// Pure functions: any thread.
#include <string>
#include <vector>

namespace kelvo {

class Nat64Address {
public:
    // "64:ff9b::" followed by the four parts as two groups of hexadecimal digits ("10.0.0.1" gives
    // "64:ff9b::0a00:0001"). A text with a colon (already IPv6), a host name (a part holding a
    // letter), or one that is not four decimal parts comes back unchanged.
    static std::string FromIPv4ToIPv6(const std::string& ipv4);
    // False when any part holds an ASCII letter.
    static bool isNumber(const std::vector<std::string>& ips);
    // The decimal text in lowercase hexadecimal, at least two digits; empty for anything that is
    // not a plain decimal number.
    static std::string FromDecimalToHexa(const std::string& strTen);
};

}  // namespace kelvo
