#include "client/util/Crc32Fast.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVO_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kelvo {

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

// tables[k][b] is the register after feeding byte b followed by k zero bytes to a zero register,
// which lets the slicing loop consume 16 bytes with 16 independent look-ups.
constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Register form: `state` in, register out.
std::uint32_t ExtendTable(std::uint32_t state, const std::uint8_t* p, std::size_t n) {
    const auto& t = kTables;
    while (n >= 16) {
        const std::uint32_t a = Load32(p) ^ state;
        const std::uint32_t b = Load32(p + 4);
        const std::uint32_t c = Load32(p + 8);
        const std::uint32_t d = Load32(p + 12);
        state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
                t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
                t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
                t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) state = t[0][(state ^ *p++) & 0xFF] ^ (state >> 8);
    return state;
}

#ifdef KELVO_CRC_CLMUL

// x^n mod P(x) for the unreflected polynomial 0x104C11DB7.
constexpr std::uint32_t PowerModP(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t(1) << 32)) r ^= 0x104C11DB7ull;
    }
    return static_cast<std::uint32_t>(r);
}

constexpr std::uint32_t Reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// A 16-byte lane X (loaded little-endian, so bit j is the coefficient of x^(127-j)) moves D bits
// ahead as X_high * x^(D+64) + X_low * x^D, each part reduced mod P. A carry-less product of two
// reflected 64-bit operands carries one extra factor x, so each constant is x^(D+63) or x^(D-1)
// mod P, reflected into the upper half of a 64-bit word: {low, high} constants for one distance.
constexpr std::uint64_t FoldConstant(unsigned power) { return std::uint64_t(Reverse32(PowerModP(power))) << 32; }
struct FoldConstants {
    std::uint64_t low;   // multiplies bytes 0..7 of a lane
    std::uint64_t high;  // multiplies bytes 8..15 of a lane
};
constexpr FoldConstants ConstantsFor(std::size_t bytes) {
    return {FoldConstant(unsigned(8 * bytes) + 63), FoldConstant(unsigned(8 * bytes) - 1)};
}

// The lanes always hold bytes congruent (mod P) to everything folded so far, so the finished
// lanes are simply fed through the table, followed by the tail. Feeding bytes to a register
// `state` equals feeding them, with `state` xor-ed into their first four bytes, to a zero register.

// 128-bit form: four lanes, 64 bytes a step.
constexpr std::size_t kNarrowStep = 64;
constexpr FoldConstants kNarrow = ConstantsFor(kNarrowStep);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t ExtendClmul(std::uint32_t state, const std::uint8_t* p,
                                                                   std::size_t n) {
    if (n < 4 * kNarrowStep) return ExtendTable(state, p, n);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(kNarrow.high), static_cast<long long>(kNarrow.low));
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += kNarrowStep;
    n -= kNarrowStep;
    while (n >= kNarrowStep) {
        x0 = Fold(x0, k, Load(p));
        x1 = Fold(x1, k, Load(p + 16));
        x2 = Fold(x2, k, Load(p + 32));
        x3 = Fold(x3, k, Load(p + 48));
        p += kNarrowStep;
        n -= kNarrowStep;
    }
    alignas(16) std::uint8_t lanes[kNarrowStep];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16), x1);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 32), x2);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 48), x3);
    return ExtendTable(ExtendTable(0, lanes, sizeof lanes), p, n);
}

// 256-bit form (VPCLMULQDQ): four registers of two lanes each, 128 bytes a step; it multiplies
// two lanes per instruction, which doubles the rate where the multiplier is the bottleneck.
constexpr std::size_t kWideStep = 128;
constexpr FoldConstants kWide = ConstantsFor(kWideStep);

__attribute__((target("vpclmulqdq,avx2"))) inline __m256i LoadWide(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("vpclmulqdq,avx2"))) inline __m256i FoldWide(__m256i lane, __m256i k, __m256i next) {
    const __m256i lo = _mm256_clmulepi64_epi128(lane, k, 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(lane, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

__attribute__((target("vpclmulqdq,avx2"))) std::uint32_t ExtendWideClmul(std::uint32_t state, const std::uint8_t* p,
                                                                        std::size_t n) {
    if (n < 4 * kWideStep) return ExtendTable(state, p, n);
    const __m256i k = _mm256_set_epi64x(static_cast<long long>(kWide.high), static_cast<long long>(kWide.low),
                                        static_cast<long long>(kWide.high), static_cast<long long>(kWide.low));
    __m256i x0 = _mm256_xor_si256(LoadWide(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(state)));
    __m256i x1 = LoadWide(p + 32), x2 = LoadWide(p + 64), x3 = LoadWide(p + 96);
    p += kWideStep;
    n -= kWideStep;
    while (n >= kWideStep) {
        x0 = FoldWide(x0, k, LoadWide(p));
        x1 = FoldWide(x1, k, LoadWide(p + 32));
        x2 = FoldWide(x2, k, LoadWide(p + 64));
        x3 = FoldWide(x3, k, LoadWide(p + 96));
        p += kWideStep;
        n -= kWideStep;
    }
    alignas(32) std::uint8_t lanes[kWideStep];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), x0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 32), x1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 64), x2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 96), x3);
    return ExtendTable(ExtendTable(0, lanes, sizeof lanes), p, n);
}

bool HasClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

bool HasWideClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    // The system must save the upper halves of the vector registers (XCR0 bits 1 and 2).
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0x6u) != 0x6u) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) && (ecx & bit_VPCLMULQDQ);
}

#endif

bool PathAvailable(Crc32Fast::Path path) {
    switch (path) {
        case Crc32Fast::Path::Table: return true;
#ifdef KELVO_CRC_CLMUL
        case Crc32Fast::Path::CarryLessMultiply: {
            static const bool available = HasClmul();
            return available;
        }
        case Crc32Fast::Path::WideCarryLessMultiply: {
            static const bool available = HasWideClmul();
            return available;
        }
#endif
        default: return false;
    }
}

// Function-local so a static initialiser elsewhere that hashes early still gets the right path.
Crc32Fast::Path ActivePathOnce() {
    static const Crc32Fast::Path path = PathAvailable(Crc32Fast::Path::WideCarryLessMultiply)
                                            ? Crc32Fast::Path::WideCarryLessMultiply
                                        : PathAvailable(Crc32Fast::Path::CarryLessMultiply)
                                            ? Crc32Fast::Path::CarryLessMultiply
                                            : Crc32Fast::Path::Table;
    return path;
}

std::uint32_t ExtendWith(Crc32Fast::Path path, std::uint32_t state, const std::uint8_t* p, std::size_t n) {
    if (!PathAvailable(path)) path = Crc32Fast::Path::Table;
    switch (path) {
#ifdef KELVO_CRC_CLMUL
        case Crc32Fast::Path::WideCarryLessMultiply: return ExtendWideClmul(state, p, n);
        case Crc32Fast::Path::CarryLessMultiply: return ExtendClmul(state, p, n);
#endif
        default: return ExtendTable(state, p, n);
    }
}

}  // namespace

std::uint32_t Crc32Fast::Update(std::uint32_t crc, const void* data, std::size_t size) {
    if (size == 0) return crc;
    return ~ExtendWith(ActivePathOnce(), ~crc, static_cast<const std::uint8_t*>(data), size);
}

Crc32Fast::Path Crc32Fast::ActivePath() { return ActivePathOnce(); }

bool Crc32Fast::Available(Path path) { return PathAvailable(path); }

std::uint32_t Crc32Fast::UpdateWith(Path path, std::uint32_t crc, const void* data, std::size_t size) {
    if (size == 0) return crc;
    return ~ExtendWith(path, ~crc, static_cast<const std::uint8_t*>(data), size);
}

const std::array<std::uint32_t, 256>& Crc32Fast::Table() { return kTables[0]; }

}  // namespace kelvo
