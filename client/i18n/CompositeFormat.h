#pragma once
// Composite formatting of localised texts: "{index[,alignment][:format]}" items filled from an
// argument list, "{{" and "}}" for literal braces.
//
// Numbers are formatted as the invariant culture does (the point as decimal separator, "," between
// groups of three digits, "n %" for percentages), with the standard specifiers a game uses, each
// with an optional precision of 0 to 99 digits:
//   F  fixed point (default 2 decimals)        N  fixed point with group separators (default 2)
//   P  times 100, with group separators and " %" (default 2)
//   D  integer, zero-padded to the precision     X  hexadecimal (x: lower case), zero-padded
//   E  scientific, d.dddE+ddd (default 6)        G  general: fixed or scientific, whichever is shorter
// Without a specifier a number is written as G: an integer-valued number has no decimals, so 3.0
// prints "3". Floating-point values are taken at 15 significant digits and rounded half away from
// zero, so 12.345 with F2 gives "12.35" and 2.5 with F0 gives "3". D and X accept integer values only
// (a whole floating-point number counts); X writes a negative value as its 32-bit two's complement
// when it fits, else as its 64-bit one. Texts, booleans ("True", "False") and nil ("") ignore the
// format. Alignment pads with blanks to a width counted in UTF-16 units (left-aligned when
// negative).
//
// Failures throw std::invalid_argument naming the text: a malformed item, an index without an
// argument, an unknown specifier, D or X of a fractional value.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvo {

class FormatArg {
public:
    FormatArg() = default;  // nil
    FormatArg(std::string text) : m_value(std::move(text)) {}
    FormatArg(const char* text) : m_value(std::string(text)) {}
    FormatArg(bool value) : m_value(value) {}
    FormatArg(int value) : m_value(static_cast<int64_t>(value)) {}
    FormatArg(long value) : m_value(static_cast<int64_t>(value)) {}
    FormatArg(long long value) : m_value(static_cast<int64_t>(value)) {}
    FormatArg(double value) : m_value(value) {}

    using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;
    const Value& value() const { return m_value; }

private:
    Value m_value;
};

class CompositeFormat {
public:
    static std::string Apply(const std::string& format, const std::vector<FormatArg>& args);
    // One argument under one format specifier ("" for none), without alignment.
    static std::string FormatValue(const FormatArg& arg, const std::string& specifier);
};

}  // namespace kelvo
