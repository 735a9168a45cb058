#include "html/innertext.h"

#include "html/compactunits.h"
#include "html/wordscan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tobrin {

namespace {

constexpr bool isCollapsible(unsigned char c)
{
    return c == 0x20 || c == 0x0A || c == 0x09 || c == 0x0D || c == 0x0C;
}

// One character of UTF-8 at p (the parser hands out well-formed UTF-8; any
// stray byte still becomes U+FFFD). Advances p; returns the code point.
char32_t nextCodePoint(const unsigned char *&p)
{
    const unsigned char c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    int need = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
    } else {
        ++p;
        return 0xFFFD;
    }
    for (int i = 1; i <= need; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            p += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += need + 1;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (need == 2 && cp < 0x800)
        || (need == 3 && cp < 0x10000))
        return 0xFFFD;
    return cp;
}

// A single space between two visible characters goes out at once, as the
// collapsing loop would put it out before the second one (the line has
// content and no break is pending there).
inline void oneSpaceBetweenWords(const unsigned char *&p, const unsigned char *end, char16_t *&out)
{
    if (p + 1 < end && *p == ' ' && !isCollapsible(p[1])) {
        *out++ = u' ';
        ++p;
    }
}

#if defined(__SSE2__)
// Words and single spaces sixteen bytes at a time, from p (at a visible
// character, with the line's content begun and nothing pending): a block of
// visible ASCII, two-byte characters (Cyrillic) and spaces that each stand
// alone between two visible characters comes out as the collapsing loop
// would put it, with no decision per byte. Stops at the first block that
// holds anything else (other white space, two spaces, longer characters)
// and returns where it stopped; out has moved on by what was written.
//
// A block ending in a space or in the first byte of a character gives up
// its last byte to the next one. out needs room for sixteen units past what
// the consumed bytes give: the caller reserves a unit for every byte.
const unsigned char *wordBlocks(const unsigned char *p, const unsigned char *end, char16_t *&out)
{
    static const html::CompactUnits compact = html::compactUnits();
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i space = _mm_cmpeq_epi8(b, _mm_set1_epi8(' '));
        // 09, 0A, 0C, 0D (signed compares: bytes from 80 up are negative)
        const __m128i otherWhite
            = _mm_andnot_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(0x0B)),
                               _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(0x08)),
                                             _mm_cmpgt_epi8(_mm_set1_epi8(0x0E), b)));
        const __m128i leadv = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(-63)),
                                            _mm_cmpgt_epi8(_mm_set1_epi8(-32), b)); // C2..DF
        const unsigned spaces = unsigned(_mm_movemask_epi8(space));
        const unsigned lead = unsigned(_mm_movemask_epi8(leadv));
        const unsigned cont
            = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-64), b))); // 80..BF
        const unsigned high = unsigned(_mm_movemask_epi8(b));
        const int n = ((spaces | lead) & 0x8000u) ? 15 : 16;
        const unsigned inBlock = (1u << n) - 1;
        if (_mm_movemask_epi8(otherWhite) != 0 || high != (lead | cont)
            || (spaces & (spaces >> 1)) != 0 || cont != ((lead << 1) & inBlock & 0xFFFFu))
            break;
        // Each byte as a unit, a lead joined with the byte after it.
        const __m128i next = _mm_srli_si128(b, 1);
        const __m128i lo = _mm_unpacklo_epi8(b, zero);
        const __m128i hi = _mm_unpackhi_epi8(b, zero);
        if (cont == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), hi);
            out += n;
            p += n;
            continue;
        }
        const __m128i nextLo = _mm_unpacklo_epi8(next, zero);
        const __m128i nextHi = _mm_unpackhi_epi8(next, zero);
        const __m128i low5 = _mm_set1_epi16(0x1F);
        const __m128i low6 = _mm_set1_epi16(0x3F);
        const __m128i joinedLo
            = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lo, low5), 6), _mm_and_si128(nextLo, low6));
        const __m128i joinedHi
            = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(hi, low5), 6), _mm_and_si128(nextHi, low6));
        const __m128i leadLo = _mm_unpacklo_epi8(leadv, leadv);
        const __m128i leadHi = _mm_unpackhi_epi8(leadv, leadv);
        alignas(16) char16_t units[16];
        _mm_store_si128(
            reinterpret_cast<__m128i *>(units),
            _mm_or_si128(_mm_and_si128(leadLo, joinedLo), _mm_andnot_si128(leadLo, lo)));
        _mm_store_si128(
            reinterpret_cast<__m128i *>(units + 8),
            _mm_or_si128(_mm_and_si128(leadHi, joinedHi), _mm_andnot_si128(leadHi, hi)));
        // Only the units of bytes that begin a character are kept.
        out += compact(units, ~cont & inBlock, out);
        p += n;
    }
    return p;
}
#endif
} // namespace

InnerTextBuilder::InnerTextBuilder(qsizetype expectedSize)
{
    m_capacity = m_buffer.get().capacity();
    if (m_capacity > 0) {
        m_buffer.get().resize(m_capacity);
        m_data = reinterpret_cast<char16_t *>(m_buffer.get().data());
    }
    reserveMore(qMax<qsizetype>(expectedSize, 64));
}

void InnerTextBuilder::restart(qsizetype expectedSize)
{
    m_size = 0;
    m_pendingBreaks = 0;
    m_pendingSpace = false;
    m_lineHasContent = false;
    reserveMore(qMax<qsizetype>(expectedSize, 64));
}

void InnerTextBuilder::reserveMore(qsizetype units)
{
    if (m_size + units <= m_capacity)
        return;
    qsizetype cap = qMax<qsizetype>(m_capacity * 2, m_size + units);
    m_buffer.get().resize(cap);
    m_capacity = cap;
    m_data = reinterpret_cast<char16_t *>(m_buffer.get().data());
}

void InnerTextBuilder::flushBeforeContent()
{
    if (m_pendingBreaks > 0) {
        if (m_size > 0) {
            for (int i = 0; i < m_pendingBreaks; ++i)
                m_data[m_size++] = u'\n';
        }
        m_pendingBreaks = 0;
        m_pendingSpace = false;
    } else if (m_pendingSpace) {
        m_data[m_size++] = u' ';
        m_pendingSpace = false;
    }
}

void InnerTextBuilder::text(const char *utf8, bool preserveWhiteSpace)
{
    text(utf8, std::strlen(utf8), preserveWhiteSpace);
}

void InnerTextBuilder::text(const char *utf8, size_t length, bool preserveWhiteSpace)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    if (length == 0)
        return;
    // Never more UTF-16 units than UTF-8 bytes, plus what is pending before.
    reserveMore(qsizetype(length) + 4);
    const unsigned char *end = p + length;
    if (preserveWhiteSpace) {
        while (p < end) {
            flushBeforeContent();
            if (*p == '\r') {
                // Line ends arrive as the page wrote them; text uses "\n".
                ++p;
                if (p < end && *p == '\n')
                    ++p;
                m_data[m_size++] = u'\n';
            } else {
                const char32_t cp = nextCodePoint(p);
                if (cp >= 0x10000) {
                    m_data[m_size++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                    m_data[m_size++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    m_data[m_size++] = char16_t(cp);
                }
            }
        }
        m_lineHasContent = true;
        return;
    }
    // The collapsing loop works on locals; pending line breaks and spaces go
    // out just before the next visible character.
    char16_t *out = m_data + m_size;
    bool pendingSpace = m_pendingSpace;
    bool lineHasContent = m_lineHasContent;
    while (p < end) {
        const unsigned char c = *p;
        if (isCollapsible(c)) {
            pendingSpace = lineHasContent;
            ++p;
            continue;
        }
        if (m_pendingBreaks > 0) {
            if (out != m_data) {
                for (int i = 0; i < m_pendingBreaks; ++i)
                    *out++ = u'\n';
            }
            m_pendingBreaks = 0;
        } else if (pendingSpace) {
            *out++ = u' ';
        }
        pendingSpace = false;
        lineHasContent = true;
#if defined(__SSE2__)
        if (const unsigned char *const from = p; (p = wordBlocks(p, end, out)) != from)
            continue;
#endif
        if (c < 0x80) {
            // The common run: plain ASCII up to the next space, eight bytes
            // at a time while they last. All eight are widened (the room
            // reserved above holds them), only those before the first byte
            // that ends the run count.
            *out++ = char16_t(*p++);
            while (p + 8 <= end) {
                const quint64 stop = html::wordscan::nonWordBytes(html::wordscan::load(p));
                for (int i = 0; i < 8; ++i)
                    out[i] = char16_t(p[i]);
                const int word = stop ? html::wordscan::firstMarked(stop) : 8;
                out += word;
                p += word;
                if (word < 8)
                    break;
            }
            while (p < end && *p < 0x80 && !isCollapsible(*p))
                *out++ = char16_t(*p++);
            oneSpaceBetweenWords(p, end, out);
            continue;
        }
        // Runs of two-byte characters (Cyrillic) without the general
        // decoder, four at a time while they last.
        while (p + 8 <= end) {
            const quint64 w = html::wordscan::load(p);
            const int chars = html::wordscan::twoByteCharacters(w);
            const quint64 units = html::wordscan::decodeTwoByteCharacters(w);
            for (int i = 0; i < 4; ++i)
                out[i] = char16_t(units >> (16 * i));
            out += chars;
            p += 2 * chars;
            if (chars < 4)
                break;
        }
        while (p + 1 < end && (p[0] & 0xE0) == 0xC0 && p[0] >= 0xC2 && (p[1] & 0xC0) == 0x80) {
            *out++ = char16_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        }
        if (p >= end || *p < 0x80) {
            oneSpaceBetweenWords(p, end, out);
            continue;
        }
        const char32_t cp = nextCodePoint(p);
        if (cp >= 0x10000) {
            *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
    }
    m_size = out - m_data;
    m_pendingSpace = pendingSpace;
    m_lineHasContent = lineHasContent;
}

void InnerTextBuilder::requireLineBreaks(int count)
{
    if (count > m_pendingBreaks)
        m_pendingBreaks = count;
    m_pendingSpace = false;
    m_lineHasContent = false;
}

void InnerTextBuilder::literal(char16_t c)
{
    reserveMore(4);
    m_pendingSpace = false;
    flushBeforeContent();
    m_data[m_size++] = c;
    m_lineHasContent = false;
}

void InnerTextBuilder::contextBoundary()
{
    m_pendingSpace = false;
    m_lineHasContent = false;
}

QString InnerTextBuilder::take()
{
    QString &buffer = m_buffer.get();
    if (buffer.capacity() * qsizetype(sizeof(QChar)) > html::kKeptBufferBytes) {
        // A buffer this large is not kept for the next page anyway: the text
        // leaves in it, with no copy, and the room never written goes back
        // (a shrinking realloc, which moves nothing).
        buffer.resize(m_size);
        buffer.squeeze();
        QString text = std::move(buffer);
        buffer = QString();
        m_data = nullptr;
        m_capacity = 0;
        restart(0);
        return text;
    }
    // A smaller one stays for the thread's next page; the copy of its text
    // is cheaper than the faults of fresh memory the next page would take.
    QString text(reinterpret_cast<const QChar *>(m_data), m_size);
    restart(0);
    return text;
}

} // namespace tobrin
