/*
 * Rewrites a dotted IPv4 text as a NAT64 address: it splits the text at the dots, turns away names
 * with letters, and joins the hexadecimal form of the parts in pairs. An input that fails one of
 * these steps is returned as it came.
 */
#include "client/net/Nat64Address.h"

#include <cctype>
#include <cstdio>

namespace kelvo {

namespace {

// Decimal digits beyond this many cannot be an address part, and would overflow the conversion.
constexpr std::size_t kMaxDecimalDigits = 9;

}  // namespace

std::string Nat64Address::FromIPv4ToIPv6(const std::string& ipv4) {
    if (ipv4.find(':') != std::string::npos) return ipv4;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = ipv4.find('.', start);
        // For the last part `dot` is npos, and the oversized count makes substr take the rest of
        // the text.
        parts.push_back(ipv4.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!isNumber(parts)) return ipv4;
    if (parts.size() < 4) return ipv4;  // no NAT64 form for a partial address
    std::string hex[4];
    for (int i = 0; i < 4; ++i) {
        hex[i] = FromDecimalToHexa(parts[static_cast<std::size_t>(i)]);
        // isNumber looks only for letters, so an empty part, as in "10..0.1", or one with other
        // signs is caught here.
        if (hex[i].empty()) return ipv4;
    }
    return "64:ff9b::" + hex[0] + hex[1] + ":" + hex[2] + hex[3];
}

bool Nat64Address::isNumber(const std::vector<std::string>& ips) {
    for (const std::string& part : ips)
        for (char c : part)
            if (std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Nat64Address::FromDecimalToHexa(const std::string& strTen) {
    if (strTen.empty() || strTen.size() > kMaxDecimalDigits) return {};
    for (char c : strTen)
        if (c < '0' || c > '9') return {};
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(std::stoul(strTen)));
    std::string hex = text;
    // The parts are joined without a separator, so each needs both digits: 1 and 2 must give
    // "0102", not "12".
    if (hex.size() == 1) hex.insert(0, "0");
    return hex;
}

}  // namespace kelvo
