// The composite format of localised texts, held against what the invariant culture writes.
#include "client/i18n/CompositeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

TEST(CompositeFormat, FormatsNumbersWithTheStandardSpecifiers) {
    const Case cases[] = {
        // no specifier: integers exact, floating point at 15 digits, whole values without decimals
        {"{0}", {3.0}, "3"},
        {"{0}", {12.345}, "12.345"},
        {"{0}", {0.1 + 0.2}, "0.3"},
        {"{0}", {-7}, "-7"},
        {"{0}", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"{0}", {1e15}, "1E+15"},
        {"{0}", {123456789012345.0}, "123456789012345"},
        {"{0}", {0.0001}, "0.0001"},
        {"{0}", {0.00001}, "1E-05"},
        {"{0}", {-0.0}, "0"},
        // fixed point, rounding half away from zero on the displayed digits
        {"{0}/{1}/{2:F1}", {"a", 1, 12.345}, "a/1/12.3"},
        {"{0:F2}", {12.345}, "12.35"},
        {"{0:F}", {1.0 / 3}, "0.33"},
        {"{0:F0}", {2.5}, "3"},
        {"{0:f0}", {-2.5}, "-3"},
        {"{0:F2}", {42}, "42.00"},
        {"{0:F3}", {-0.0004}, "0.000"},
        {"{0:F3}", {0.0005}, "0.001"},
        {"{0:F1}", {9.96}, "10.0"},
        // group separators, percentages
        {"{0:N}", {1234567.891}, "1,234,567.89"},
        {"{0:N0}", {-1234}, "-1,234"},
        {"{0:n1}", {999.95}, "1,000.0"},
        {"{0:N2}", {12.0}, "12.00"},
        {"{0:P}", {0.1234}, "12.34 %"},
        {"{0:P1}", {0.5}, "50.0 %"},
        {"{0:P0}", {1}, "100 %"},
        {"{0:P0}", {12.5}, "1,250 %"},
        // integers: decimal and hexadecimal with a minimum of digits
        {"{0:D3}", {7}, "007"},
        {"{0:D}", {-42}, "-42"},
        {"{0:D5}", {3.0}, "00003"},
        {"{0:X}", {255}, "FF"},
        {"{0:x4}", {255}, "00ff"},
        {"{0:X}", {-1}, "FFFFFFFF"},
        {"{0:X}", {int64_t{-4294967296}}, "FFFFFFFF00000000"},
        // scientific and general
        {"{0:E}", {12345.678}, "1.234568E+004"},
        {"{0:e2}", {0.000123}, "1.23e-004"},
        {"{0:G3}", {12345}, "1.23E+04"},
        {"{0:G}", {2.50}, "2.5"},
        {"{0:F2}", {std::nan("")}, "NaN"},
        // alignment counts UTF-16 units; texts, booleans and nil ignore the specifier
        {"[{0,6:F1}]", {3.14159}, "[   3.1]"},
        {"[{0,-5}]", {"\xE4\xBD\xA0\xE5\xA5\xBD"}, "[\xE4\xBD\xA0\xE5\xA5\xBD   ]"},
        {"[{0,3}]", {"\xF0\x9F\x98\x80"}, "[ \xF0\x9F\x98\x80]"},
        {"{0:F2}|{1}|{2}|{3:D}", {"abc", true, FormatArg(), false}, "abc|True||False"},
        {"{{{0}}} {1,4:D2} {0:X2}", {10, 5}, "{10}   05 0A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompositeFormat::Apply(c.format, c.args), c.expected) << c.format;
    }
}

TEST(CompositeFormat, RejectsMalformedItemsAndFormatsThatDoNotApply) {
    const Case cases[] = {
        {"{0:D}", {1.5}, nullptr},     {"{0:X}", {0.25}, nullptr},  {"{0:Q}", {1}, nullptr},
        {"{0:F100}", {1}, nullptr},    {"{0:Fx}", {1}, nullptr},    {"{1}", {1}, nullptr},
        {"{", {1}, nullptr},           {"}", {1}, nullptr},         {"{x}", {1}, nullptr},
        {"{0,}", {1}, nullptr},        {"{0 x}", {1}, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(CompositeFormat::Apply(c.format, c.args), std::invalid_argument) << c.format;
    }
}

}  // namespace
