#pragma once

#include <QtGlobal>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Eight bytes of text looked at as one machine word, for the decoding and
// text building loops that would otherwise take a page byte by byte. Only
// for src/html/.
namespace tobrin::html::wordscan {

constexpr quint64 kOnes = 0x0101010101010101ull;
constexpr quint64 kHighs = 0x8080808080808080ull;

// The eight bytes at p, the first one lowest, whatever the machine's order.
inline quint64 load(const unsigned char *p)
{
    quint64 w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The high bit of every byte below n (n at most 0x80) when no byte is 0x80
// or above; the lowest one marked is always exact, later ones may not be.
constexpr quint64 bytesBelow(quint64 w, unsigned n)
{
    return (w - kOnes * n) & ~w & kHighs;
}

// The high bit of bytes that are NUL, '&' or above 0x7F (lowest one exact):
// bytes that decoding has to look at.
constexpr quint64 specialBytes(quint64 w)
{
    const quint64 amp = w ^ (kOnes * '&');
    return (w | bytesBelow(w, 1) | bytesBelow(amp, 1)) & kHighs;
}

// The high bit of bytes that are white space, control or above 0x7F (lowest
// one exact): bytes that end a run of visible ASCII.
constexpr quint64 nonWordBytes(quint64 w)
{
    return (w | bytesBelow(w, 0x21)) & kHighs;
}

// Index of the first byte marked in a nonzero mask of high bits.
inline int firstMarked(quint64 mask)
{
    return std::countr_zero(mask) >> 3;
}

// How many of the four 16-bit lanes of w, from the first, hold a two-byte
// UTF-8 character (lead C2..DF, then a continuation byte).
inline int twoByteCharacters(quint64 w)
{
    const quint64 shape = (w & 0xC0E0C0E0C0E0C0E0ull) ^ 0x80C080C080C080C0ull;
    // A lead of C0 or C1 (an overlong form) has no bit of 0x1E set.
    const quint64 lead
        = ((w & 0x001E001E001E001Eull) + 0x00FE00FE00FE00FEull) & 0x0100010001000100ull;
    const quint64 bad = shape | (lead ^ 0x0100010001000100ull);
    return bad ? std::countr_zero(bad) >> 4 : 4;
}

// The four characters of twoByteCharacters' lanes as UTF-16, lane by lane.
constexpr quint64 decodeTwoByteCharacters(quint64 w)
{
    return ((w & 0x001F001F001F001Full) << 6) | ((w >> 8) & 0x003F003F003F003Full);
}

#if defined(__SSE2__)
// Past the text from p[i] (at a character) that decoding leaves as it is
// when it holds ASCII and two-byte characters only (Cyrillic text) without
// NUL or '&', sixteen bytes at a time; returns where that text ends, at a
// character again. A lead last in one block is checked with the next one.
inline qsizetype skipPlainText(const unsigned char *p, qsizetype i, qsizetype n)
{
    unsigned carry = 0; // the previous block ended with a lead
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // As signed bytes: C2..DF is -62..-33, 80..BF is -128..-65.
        const unsigned lead = unsigned(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmpgt_epi8(_mm_set1_epi8(-32), v))));
        const unsigned cont = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-64), v)));
        const unsigned high = unsigned(_mm_movemask_epi8(v));
        const unsigned nulOrAmp = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
        if (nulOrAmp != 0 || high != (lead | cont) || cont != (((lead << 1) | carry) & 0xFFFFu))
            break;
        carry = lead >> 15;
        i += 16;
    }
    return i - qsizetype(carry);
}
#endif

} // namespace tobrin::html::wordscan
