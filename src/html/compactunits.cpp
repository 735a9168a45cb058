#include "html/compactunits.h"

#include <array>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TOBRIN_HAVE_SHUFFLE 1
#include <tmmintrin.h>
#endif

namespace tobrin::html {

int compactUnitsPortable(const char16_t *units, unsigned keep, char16_t *out)
{
    int k = 0;
    for (int i = 0; i < 16; ++i) {
        out[k] = units[i];
        k += int((keep >> i) & 1u);
    }
    return k;
}

#if defined(TOBRIN_HAVE_SHUFFLE)
namespace {

// For each mask of eight units: the byte shuffle that moves the kept units
// of a half block to its front, and how many they are.
struct ShuffleTables {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
    std::array<std::uint8_t, 256> count{};
};

constexpr ShuffleTables makeShuffleTables()
{
    ShuffleTables t;
    for (unsigned mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int unit = 0; unit < 8; ++unit) {
            if (mask & (1u << unit)) {
                t.shuffle[mask][size_t(2 * k)] = std::uint8_t(2 * unit);
                t.shuffle[mask][size_t(2 * k + 1)] = std::uint8_t(2 * unit + 1);
                ++k;
            }
        }
        for (int rest = 2 * k; rest < 16; ++rest)
            t.shuffle[mask][size_t(rest)] = 0x80; // a set high bit gives a zero byte
        t.count[mask] = std::uint8_t(k);
    }
    return t;
}

constexpr ShuffleTables kShuffleTables = makeShuffleTables();

// The second half's store overwrites the first's tail, so at most sixteen
// units are written.
__attribute__((target("ssse3"))) int shuffled(const char16_t *units, unsigned keep, char16_t *out)
{
    const unsigned low = keep & 0xFFu, high = (keep >> 8) & 0xFFu;
    const auto control = [](unsigned mask) {
        return _mm_load_si128(
            reinterpret_cast<const __m128i *>(kShuffleTables.shuffle[mask].data()));
    };
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(a, control(low)));
    const int first = kShuffleTables.count[low];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + first), _mm_shuffle_epi8(b, control(high)));
    return first + kShuffleTables.count[high];
}

} // namespace
#endif

CompactUnits compactUnitsShuffled()
{
#if defined(TOBRIN_HAVE_SHUFFLE)
    static const CompactUnits chosen = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") ? CompactUnits(shuffled) : nullptr;
    }();
    return chosen;
#else
    return nullptr;
#endif
}

CompactUnits compactUnits()
{
    const CompactUnits fast = compactUnitsShuffled();
    return fast ? fast : compactUnitsPortable;
}

} // namespace tobrin::html
