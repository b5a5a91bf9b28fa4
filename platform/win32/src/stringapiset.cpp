// Strict and lenient UTF-8 <-> UTF-32 conversion behind the Windows conversion calls.

#include "stringapiset.h"
#include "win32text.h"

#include "errhandlingapi.h"
#include <winerror.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsSupportedCodePage(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

// One code point (already checked) as one to four UTF-8 bytes.
inline void PutUtf8(std::string& out, char32_t c)
{
    char bytes[4];
    std::size_t count;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        count = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        count = 4;
    }
    out.append(bytes, count);
}

#if defined(__SSE2__)
static_assert(sizeof(wchar_t) == 4, "the vector steps below take wide units of four bytes");

// True when the eight units at p are all ASCII.
inline bool AsciiEight(const wchar_t* p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi32(~0x7F));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

// The eight ASCII units at p as eight bytes at out.
inline void NarrowEight(const wchar_t* p, char* out)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i words = _mm_packs_epi32(a, b);   // below 0x80: nothing saturates
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}
#else
inline bool AsciiEight(const wchar_t* p)
{
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < 8; ++k)
        any |= static_cast<std::uint32_t>(p[k]);
    return any < 0x80;
}

inline void NarrowEight(const wchar_t* p, char* out)
{
    for (std::size_t k = 0; k < 8; ++k)
        out[k] = static_cast<char>(p[k]);
}
#endif

// Encodes wide text; a surrogate pair stored as two units is combined, any other surrogate or a
// value beyond U+10FFFF is invalid. Returns false on invalid input when strict. Runs of ASCII
// (the usual log record or path) are measured and copied eight units at a time.
bool EncodeUtf8(const wchar_t* text, std::size_t length, bool strict, std::string& out)
{
    // The leading ASCII run (all of a usual text) checked and copied in one pass, into room for
    // every unit as one byte; the room not used is given back.
    std::size_t i = 0;
    {
        const std::size_t start = out.size();
        out.resize(start + length);
        char* const first = out.data() + start;
        char* bytes = first;
        for (; i + 8 <= length && AsciiEight(text + i); i += 8, bytes += 8)
            NarrowEight(text + i, bytes);
        for (; i < length && static_cast<std::uint32_t>(text[i]) < 0x80; ++i)
            *bytes++ = static_cast<char>(text[i]);
        out.resize(start + static_cast<std::size_t>(bytes - first));
    }
    while (i < length) {
        // The ASCII run from i, copied in one step.
        std::size_t end = i;
        while (end + 8 <= length && AsciiEight(text + end))
            end += 8;
        while (end < length && static_cast<std::uint32_t>(text[end]) < 0x80)
            ++end;
        if (end > i) {
            const std::size_t start = out.size();
            out.resize(start + (end - i));
            char* bytes = out.data() + start;
            std::size_t k = i;
            for (; k + 8 <= end; k += 8, bytes += 8)
                NarrowEight(text + k, bytes);
            for (; k < end; ++k)
                *bytes++ = static_cast<char>(text[k]);
            i = end;
        }
        if (i == length)
            break;
        char32_t c = static_cast<char32_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const char32_t low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                PutUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            if (strict)
                return false;
            c = Replacement;
        }
        PutUtf8(out, c);
        ++i;
    }
    return true;
}

#if defined(__SSE2__)
// True when the sixteen bytes at p are all ASCII.
inline bool AsciiSixteen(const unsigned char* p)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}

// The sixteen ASCII bytes at p as sixteen wide units at out.
inline void WidenSixteen(const unsigned char* p, wchar_t* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
}
#else
inline bool AsciiSixteen(const unsigned char* p)
{
    unsigned any = 0;
    for (std::size_t k = 0; k < 16; ++k)
        any |= p[k];
    return any < 0x80;
}

inline void WidenSixteen(const unsigned char* p, wchar_t* out)
{
    for (std::size_t k = 0; k < 16; ++k)
        out[k] = static_cast<wchar_t>(p[k]);
}
#endif

// Decodes UTF-8 into `out`, which has room for `length` characters (never fewer than the bytes
// give), rejecting overlong forms, surrogates, values beyond U+10FFFF and truncated or stray
// continuation bytes. Returns the characters written, or npos on invalid input when strict.
constexpr std::size_t DecodeFailed = static_cast<std::size_t>(-1);
std::size_t DecodeUtf8Into(const unsigned char* text, std::size_t length, bool strict, wchar_t* out)
{
    wchar_t* put = out;
    std::size_t i = 0;
    while (i < length) {
        // A run of ASCII (all of a usual text) is checked and widened sixteen bytes at a time.
        for (; i + 16 <= length && AsciiSixteen(text + i); i += 16, put += 16)
            WidenSixteen(text + i, put);
        if (i == length)
            break;
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            *put++ = static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        std::size_t count = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1; c = lead & 0x1F; minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2; c = lead & 0x0F; minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3; c = lead & 0x07; minimum = 0x10000;
        }
        bool valid = false;
        std::size_t consumed = 1;   // a bad sequence is replaced as far as it went
        if (count > 0) {
            valid = true;
            for (std::size_t k = 1; k <= count; ++k) {
                if (i + k >= length || (text[i + k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                c = (c << 6) | (text[i + k] & 0x3F);
                consumed = k + 1;
            }
            if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
                valid = false;
                consumed = count + 1;
            }
        }
        if (!valid) {
            if (strict)
                return DecodeFailed;
            *put++ = static_cast<wchar_t>(Replacement);
            i += consumed;
            continue;
        }
        *put++ = static_cast<wchar_t>(c);
        i += count + 1;
    }
    return static_cast<std::size_t>(put - out);
}

// The same appended to `out`; false on invalid input when strict (`out` then unchanged).
bool DecodeUtf8(const unsigned char* text, std::size_t length, bool strict, std::wstring& out)
{
    const std::size_t start = out.size();
    out.resize(start + length);
    const std::size_t written = DecodeUtf8Into(text, length, strict, out.data() + start);
    out.resize(written == DecodeFailed ? start : start + written);
    return written != DecodeFailed;
}

} // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideText, int wideLength, LPSTR output,
                        int outputSize, LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    if (!IsSupportedCodePage(codePage) || wideText == nullptr || wideLength == 0 || wideLength < -1 ||
        outputSize < 0 || (outputSize > 0 && output == nullptr) || defaultChar != nullptr || usedDefaultChar != nullptr) {
        // UTF-8 accepts no default character, as on Windows.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const std::size_t length = wideLength == -1 ? std::wcslen(wideText) + 1 : static_cast<std::size_t>(wideLength);
    std::string encoded;
    if (!EncodeUtf8(wideText, length, (flags & WC_ERR_INVALID_CHARS) != 0, encoded)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (encoded.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(encoded.size());
    if (outputSize == 0)
        return needed;
    if (outputSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(output, encoded.data(), encoded.size());
    return needed;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR output, int outputSize)
{
    if (!IsSupportedCodePage(codePage) || text == nullptr || length == 0 || length < -1 || outputSize < 0 ||
        (outputSize > 0 && output == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const std::size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    // A short text is decoded on the stack, a longer one on the heap; the output is written only
    // once the whole text decoded and fits.
    constexpr std::size_t StackRoom = 256;
    wchar_t stackRoom[StackRoom];
    std::wstring heapRoom;
    wchar_t* room = stackRoom;
    if (count > StackRoom) {
        heapRoom.resize(count);
        room = heapRoom.data();
    }
    const std::size_t decoded =
        DecodeUtf8Into(reinterpret_cast<const unsigned char*>(text), count, (flags & MB_ERR_INVALID_CHARS) != 0, room);
    if (decoded == DecodeFailed) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    const int needed = static_cast<int>(decoded);
    if (outputSize == 0)
        return needed;
    if (outputSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(output, room, decoded);
    return needed;
}

namespace Win32Text {

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = Replacement;
    PutUtf8(out, c);
}

void AppendUtf8(std::string& out, std::wstring_view text)
{
    EncodeUtf8(text.data(), text.size(), false, out);
}

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, out);
    return out;
}

} // namespace Win32Text
