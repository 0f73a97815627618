/*
 * Fills numbered placeholders in a text from an argument list and writes single values under a
 * one-letter specifier. Apply walks the text once, copies literal characters, hands each
 * placeholder's argument to FormatValue and pads the answer. FormatValue returns nil, booleans,
 * texts and non-finite numbers directly; other numbers become a Decimal, a digit string with a
 * decimal exponent, which Fixed, Scientific and General round through RoundDigits and lay out. D
 * and X go back to the integer itself through IntegerOf. Nothing is kept between calls.
 */
#include "client/i18n/CompositeFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace kelvo {

namespace {

// `format` is the text the caller was working on: the whole text from Apply, only the specifier
// from FormatValue and IntegerOf. Being noreturn, it lets those two end in a call to it without a
// return value.
[[noreturn]] void Fail(const std::string& why, const std::string& format) {
    throw std::invalid_argument("Localization.Format: " + why + " in \"" + format + "\"");
}

// A number as decimal digits: value = 0.d1 d2 d3 ... x 10^exponent; no digits for zero.
struct Decimal {
    // Can be set on a zero too (-0.0), so the writers look at `digits` before they print a sign.
    bool negative = false;
    // The first digit is never '0'. FromInteger leaves trailing zeros in; FromDouble strips them.
    std::string digits;
    // The number of digits before the point: 12.5 is "125" with exponent 2, and 0.05 is "5" with
    // exponent -1.
    int exponent = 0;
};

Decimal FromInteger(int64_t value) {
    Decimal d;
    d.negative = value < 0;
    // The magnitude of the most negative value does not fit an int64_t.
    uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    d.digits = magnitude == 0 ? std::string() : std::to_string(magnitude);
    d.exponent = static_cast<int>(d.digits.size());
    return d;
}

// 15 significant digits, as floating-point values are formatted for display.
Decimal FromDouble(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    char text[40];
    // One digit before the point and 14 after it make the 15 significant digits. The sign was
    // already taken with signbit, which also sees -0.0.
    std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
    // "d.dddddddddddddde+XX"
    std::string digits;
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    // The loop stopped on the 'e', so atoi reads the signed exponent after it.
    int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    size_t last = digits.find_last_not_of('0');
    if (last == std::string::npos) return Decimal{d.negative, "", 0};
    d.digits = digits.substr(0, last + 1);
    // The printed exponent belongs to d.ddd, the stored one to 0.ddd, hence one more: 12.345
    // prints as 1.23450000000000e+01 and becomes "12345" with exponent 2.
    d.exponent = exponent + 1;
    return d;
}

// Keeps `keep` digits (counted from the first), rounding half away from zero.
void RoundDigits(Decimal& d, int keep) {
    // The first digit lies at least two places beyond the last one kept, so the value is below
    // half a unit and rounds to zero: 0.004 with one decimal has exponent -2 and gives keep = -1.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<size_t>(keep) >= d.digits.size()) return;
    // With keep = 0 the first digit alone decides: 0.5 without decimals is "5" with exponent 0,
    // leaves no digits, and the carry below turns it into "1" with exponent 1.
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0; --i) {
            if (d.digits[static_cast<size_t>(i)] == '9') {
                d.digits[static_cast<size_t>(i)] = '0';
            } else {
                ++d.digits[static_cast<size_t>(i)];
                break;
            }
        }
        // The carry ran through every kept digit, so the number gains a place: 9.99 with one
        // decimal goes from "99" to "00", then "100" with exponent 2, which is 10.0.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    size_t last = d.digits.find_last_not_of('0');
    d.digits.resize(last == std::string::npos ? 0 : last + 1);
    if (d.digits.empty()) d.exponent = 0;
}

// Positions outside the stored digits read as '0'. That supplies the zeros after the point of
// 0.05, whose exponent is -1, as well as the padding behind the last digit.
char DigitAt(const Decimal& d, int position) {
    return position >= 0 && static_cast<size_t>(position) < d.digits.size() ? d.digits[static_cast<size_t>(position)] : '0';
}

// Expects digits without a sign. A comma goes wherever the number of digits still to come is a
// multiple of three: 1234567 gets one before the 2 and one before the 5.
std::string Group(const std::string& integer) {
    std::string out;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) out += ',';
        out += integer[i];
    }
    return out;
}

// Fixed point with `decimals` digits after the point; a value that rounds to zero has no sign.
std::string Fixed(Decimal d, int decimals, bool grouped) {
    // Exponent plus decimals is the count of digits down to the last wanted place: 12.345 with two
    // decimals keeps 2 + 2 = 4 digits, "12345" becomes "1235", and the result is 12.35. The
    // exponent is read again afterwards because a carry may have raised it.
    RoundDigits(d, d.exponent + decimals);
    std::string integer;
    for (int i = 0; i < d.exponent; ++i) integer += DigitAt(d, i);
    if (integer.empty()) integer.push_back('0');
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += grouped ? Group(integer) : integer;
    if (decimals > 0) {
        out += '.';
        for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
    }
    return out;
}

std::string ExponentText(int exponent, char letter, int minDigits) {
    std::string digits = std::to_string(std::abs(exponent));
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
    return std::string(1, letter) + (exponent < 0 ? "-" : "+") + digits;
}

std::string Scientific(Decimal d, int decimals, char letter) {
    // One digit stands before the point, so decimals + 1 are kept: 1234.5 with two decimals keeps
    // "123" and gives 1.23E+003.
    RoundDigits(d, decimals + 1);
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += DigitAt(d, 0);
    if (decimals > 0) {
        out += '.';
        for (int i = 1; i <= decimals; ++i) out += DigitAt(d, i);
    }
    return out + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, letter, 3);
}

// Fixed point when the scientific exponent lies in (-5, precision), else scientific with at least
// two exponent digits; no trailing zeros either way.
std::string General(Decimal d, int precision, char letter) {
    RoundDigits(d, precision);
    if (d.digits.empty()) return "0";
    std::string sign = d.negative ? "-" : "";
    int scientific = d.exponent - 1;
    int significant = static_cast<int>(d.digits.size());
    if (scientific > -5 && scientific < precision) {
        // Just the digits that are left, so Fixed does not round a second time. 12.5 gives 3 - 2 =
        // 1 decimal; 1200 is "12" with exponent 4, the difference is negative, and Fixed fills in
        // the two zeros.
        int decimals = std::max(0, significant - d.exponent);
        return Fixed(d, decimals, false);
    }
    std::string out = sign;
    out += d.digits[0];
    if (significant > 1) {
        out += '.';
        out.append(d.digits, 1, std::string::npos);
    }
    return out + ExponentText(scientific, letter, 2);
}

// The precision only pads and never cuts. -1 gives FFFFFFFF, while a value below the 32-bit range
// gives all 16 digits.
std::string Hex(int64_t value, bool upper, int precision) {
    uint64_t bits = value >= std::numeric_limits<int32_t>::min() && value < 0
                        ? static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(value)))
                        : static_cast<uint64_t>(value);
    char text[20];
    std::snprintf(text, sizeof text, upper ? "%llX" : "%llx", static_cast<unsigned long long>(bits));
    std::string out = text;
    while (static_cast<int>(out.size()) < precision) out.insert(out.begin(), '0');
    return out;
}

// The integer a D or X specifier writes; a fractional or out-of-range value is an error.
int64_t IntegerOf(const FormatArg::Value& value, const std::string& specifier) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
    double d = std::get<double>(value);
    // The upper bound is exclusive because 2^63 is itself a double but does not fit an int64_t;
    // -2^63 does fit. Casting a value outside this range would be undefined.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
        return static_cast<int64_t>(d);
    Fail("format '" + specifier + "' needs an integer, got " + std::to_string(d), specifier);
}

int Utf16Length(const std::string& text) {
    int units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;         // beyond the basic plane: a surrogate pair
    }
    return units;
}

}  // namespace

std::string CompositeFormat::FormatValue(const FormatArg& arg, const std::string& specifier) {
    const FormatArg::Value& value = arg.value();
    // Nil, booleans, texts and, further down, NaN and the infinities return before the specifier
    // is looked at, so even an unknown specifier is no error for them.
    if (std::holds_alternative<std::monostate>(value)) return {};
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    if (const std::string* text = std::get_if<std::string>(&value)) return *text;

    const bool integer = std::holds_alternative<int64_t>(value);
    const double real = integer ? 0.0 : std::get<double>(value);
    if (!integer && !std::isfinite(real)) return std::isnan(real) ? "NaN" : real > 0 ? "Infinity" : "-Infinity";
    Decimal number = integer ? FromInteger(std::get<int64_t>(value)) : FromDouble(real);

    // The longest int64_t has 19 digits, so at this precision an integer is neither rounded nor
    // written in scientific form.
    if (specifier.empty()) return General(number, integer ? 19 : 15, 'E');
    const char letter = specifier[0];
    int precision = -1;
    if (specifier.size() > 1) {
        // One letter and at most two digits, which limits the precision to 99.
        if (specifier.size() > 3) Fail("unsupported format '" + specifier + "'", specifier);
        precision = 0;
        for (size_t i = 1; i < specifier.size(); ++i) {
            if (specifier[i] < '0' || specifier[i] > '9') Fail("unsupported format '" + specifier + "'", specifier);
            precision = precision * 10 + (specifier[i] - '0');
        }
    }
    const auto orDefault = [&](int fallback) { return precision < 0 ? fallback : precision; };
    switch (letter) {
        case 'F':
        case 'f':
            return Fixed(number, orDefault(2), false);
        case 'N':
        case 'n':
            return Fixed(number, orDefault(2), true);
        case 'P':
        case 'p':
            // Moving the exponent avoids a floating-point multiplication: 0.125 becomes 12.50 %.
            // Zero has to keep exponent 0, or Fixed would write 00.00.
            number.exponent += number.digits.empty() ? 0 : 2;  // times 100, exactly
            return Fixed(number, orDefault(2), true) + " %";
        case 'E':
        case 'e':
            return Scientific(number, orDefault(6), letter);
        case 'G':
        case 'g':
            // G0 counts as G without a precision.
            return General(number, precision > 0 ? precision : (integer ? 19 : 15), letter == 'G' ? 'E' : 'e');
        case 'D':
        case 'd': {
            // The padding counts digits without the sign: -5 with D3 gives -005.
            Decimal whole = FromInteger(IntegerOf(value, specifier));
            std::string digits = whole.digits.empty() ? "0" : whole.digits;
            while (static_cast<int>(digits.size()) < precision) digits.insert(digits.begin(), '0');
            return (whole.negative ? "-" : "") + digits;
        }
        case 'X':
        case 'x':
            return Hex(IntegerOf(value, specifier), letter == 'X', orDefault(0));
        default:
            Fail("unsupported format '" + specifier + "'", specifier);
    }
}

std::string CompositeFormat::Apply(const std::string& format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            Fail("unmatched '}'", format);
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The first '}' ends the item, so a specifier cannot contain a brace. Doubled braces were
        // taken before this point: "{{{0}}}" with 5 gives {5}.
        const size_t close = format.find('}', i + 1);
        if (close == std::string::npos) Fail("unmatched '{'", format);
        const std::string item = format.substr(i + 1, close - i - 1);
        size_t pos = 0;
        size_t index = 0;
        bool digits = false;
        while (pos < item.size() && item[pos] >= '0' && item[pos] <= '9') {
            index = index * 10 + static_cast<size_t>(item[pos] - '0');
            // Checked after each digit, so the index cannot overflow however many digits follow;
            // the width below is limited the same way.
            if (index > 1000000) Fail("index too large", format);
            digits = true;
            ++pos;
        }
        if (!digits) Fail("missing index", format);
        while (pos < item.size() && item[pos] == ' ') ++pos;
        int width = 0;
        bool leftAlign = false;
        if (pos < item.size() && item[pos] == ',') {
            ++pos;
            while (pos < item.size() && item[pos] == ' ') ++pos;
            if (pos < item.size() && item[pos] == '-') {
                leftAlign = true;
                ++pos;
            }
            bool widthDigits = false;
            while (pos < item.size() && item[pos] >= '0' && item[pos] <= '9') {
                width = width * 10 + (item[pos] - '0');
                if (width > 1000000) Fail("alignment too large", format);
                widthDigits = true;
                ++pos;
            }
            if (!widthDigits) Fail("missing alignment", format);
            while (pos < item.size() && item[pos] == ' ') ++pos;
        }
        std::string specifier;
        if (pos < item.size()) {
            if (item[pos] != ':') Fail("malformed item", format);
            // Everything after the colon belongs to the specifier, blanks included, so "{0: F2}"
            // fails for a finite number.
            specifier = item.substr(pos + 1);
        }
        if (index >= args.size()) Fail("index without a parameter", format);
        std::string text;
        try {
            text = FormatValue(args[index], specifier);
        } catch (const std::invalid_argument&) {
            // FormatValue knows only the specifier; throwing again names the parameter and the
            // whole text.
            Fail("format '" + specifier + "' does not apply to parameter " + std::to_string(index), format);
        }
        const int length = Utf16Length(text);
        // A text longer than the width is not cut.
        const size_t pad = width > length ? static_cast<size_t>(width - length) : 0;
        if (!leftAlign) out.append(pad, ' ');
        out += text;
        if (leftAlign) out.append(pad, ' ');
        // The loop's own increment then steps past the closing brace.
        i = close;
    }
    return out;
}

}  // namespace kelvo
