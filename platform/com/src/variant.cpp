// VARIANT ownership (init, clear, copy) and VariantChangeType.
//
// Conversions go through one intermediate value (integer, real, boolean, text, date, currency,
// object). Rules, as OLE Automation has them:
// - reals become integers by rounding half to even; a value outside the target's range gives
//   DISP_E_OVERFLOW; VARIANT_TRUE is -1 (all bits set in unsigned targets);
// - texts are read in the invariant (en-US) culture: decimal numbers with '.', ',' separating
//   thousands, an optional exponent, a sign in front or the number in parentheses (negative),
//   "&H" hexadecimal and "&O" octal (read as two's complement into the target's width, so
//   "&HFFFF" is -1 as VT_I2), "True"/"False" (any case) for booleans, and dates as
//   "YYYY-MM-DD[ T]hh:mm[:ss[.fff]]", "M/D/YYYY [h:mm[:ss] [AM|PM]]" or "h:mm[:ss] [AM|PM]";
//   anything else is DISP_E_TYPEMISMATCH; an exponent beyond the range of a double is
//   DISP_E_OVERFLOW;
// - numbers are written as text with up to 15 significant digits; a VT_R4 with the fewest digits
//   (7 to 9) that read back to the same float; zero of either sign as "0"; booleans as "-1"/"0",
//   or "True"/"False" with VARIANT_ALPHABOOL (or VARIANT_LOCALBOOL); dates as
//   "M/D/YYYY h:mm:ss AM" rounded to the nearest second (the date alone at midnight, the time
//   alone on day 0);
// - an IDispatch converts to a value through its default property (DISPID_VALUE) unless
//   VARIANT_NOVALUEPROP is given; VT_UNKNOWN and VT_DISPATCH convert into each other by
//   QueryInterface (E_NOINTERFACE when the object lacks the interface);
// - VT_EMPTY converts to 0, "" and False; VT_NULL converts only to VT_NULL and VT_EMPTY.
#include "internal.h"
#include "datetime.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>

namespace {

// Lists the types without array or by-reference flags that the code below can clear and copy. It
// is wider than the set that converts: VT_DECIMAL passes here, yet Read has no case for it and
// VariantChangeTypeEx refuses it as a target. VT_RECORD and VT_VARIANT are left out, so
// VariantCopy rejects both.
bool KnownPlainType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_BOOL: case VT_ERROR: case VT_UNKNOWN: case VT_DISPATCH: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// ---- the intermediate value -------------------------------------------------------------------------

struct Value {
    // The kind decides which of the fields below has meaning. Signed uses i, Unsigned uses u, and
    // Real and Date share r. Currency also uses i, holding the amount times 10000, so code that
    // reads i must look at the kind before treating it as a whole number.
    enum Kind { Empty, Null, Signed, Unsigned, Real, Bool, Text, Date, Currency, Object, Error } kind = Empty;
    long long i = 0;
    // Needed because a VT_UI8 can exceed long long. The narrower unsigned types fit in i and are
    // read as Signed.
    unsigned long long u = 0;
    double r = 0;
    bool b = false;
    bool single = false;            // a Real that came from a VT_R4
    bool radix = false;             // an Unsigned read from "&H"/"&O" text: two's complement
    std::wstring text;
    // Borrowed from the variant that was read, so that variant must stay uncleared until ToTarget
    // has finished with this value.
    IUnknown* object = nullptr;     // not owned
    bool isDispatch = false;
    SCODE error = 0;
};

// Flattens a variant, direct or by reference, into a Value so that ToTarget needs one case per
// kind instead of one per source type. Text is copied into the Value, but an object pointer is
// taken without AddRef.
HRESULT Read(const VARIANT& v, Value& out)
{
    VARTYPE vt = v.vt;
    const bool byref = (vt & VT_BYREF) != 0;
    vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
    if (byref && !v.byref)
        return E_INVALIDARG;
    // Follows the reference to the inner variant, which may itself be by reference; the recursion
    // then resolves that one too.
    if (byref && vt == VT_VARIANT)
        return Read(*v.pvarVal, out);
    // The array flag is tested before the switch, as an array has no single value to convert,
    // whatever its element type.
    if (vt & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    // Both union members are passed in, but the pointer is dereferenced just for a by-reference
    // variant. In a direct one those same bytes are the value, not an address.
    auto get = [&](auto direct, auto* pointer) { return byref ? *pointer : direct; };
    switch (vt) {
    case VT_EMPTY: out.kind = Value::Empty; return S_OK;
    case VT_NULL: out.kind = Value::Null; return S_OK;
    case VT_I1: out.kind = Value::Signed; out.i = get(v.cVal, v.pcVal); return S_OK;
    case VT_UI1: out.kind = Value::Signed; out.i = get(v.bVal, v.pbVal); return S_OK;
    case VT_I2: out.kind = Value::Signed; out.i = get(v.iVal, v.piVal); return S_OK;
    case VT_UI2: out.kind = Value::Signed; out.i = get(v.uiVal, v.puiVal); return S_OK;
    case VT_I4: out.kind = Value::Signed; out.i = get(v.lVal, v.plVal); return S_OK;
    case VT_INT: out.kind = Value::Signed; out.i = get(v.intVal, v.pintVal); return S_OK;
    case VT_UI4: out.kind = Value::Signed; out.i = get(v.ulVal, v.pulVal); return S_OK;
    case VT_UINT: out.kind = Value::Signed; out.i = get(v.uintVal, v.puintVal); return S_OK;
    case VT_I8: out.kind = Value::Signed; out.i = get(v.llVal, v.pllVal); return S_OK;
    case VT_UI8: out.kind = Value::Unsigned; out.u = get(v.ullVal, v.pullVal); return S_OK;
    case VT_R4: out.kind = Value::Real; out.r = get(v.fltVal, v.pfltVal); out.single = true; return S_OK;
    case VT_R8: out.kind = Value::Real; out.r = get(v.dblVal, v.pdblVal); return S_OK;
    case VT_DATE: out.kind = Value::Date; out.r = get(v.date, v.pdate); return S_OK;
    case VT_CY: out.kind = Value::Currency; out.i = get(v.cyVal, v.pcyVal).int64; return S_OK;
    // A nonzero value other than VARIANT_TRUE also counts as true, so a stored 1 comes out as -1
    // after conversion.
    case VT_BOOL: out.kind = Value::Bool; out.b = get(v.boolVal, v.pboolVal) != VARIANT_FALSE; return S_OK;
    case VT_ERROR: out.kind = Value::Error; out.error = get(v.scode, v.pscode); return S_OK;
    case VT_BSTR: {
        BSTR s = get(v.bstrVal, v.pbstrVal);
        out.kind = Value::Text;
        // A null BSTR is a valid empty string and has length 0. Giving the length explicitly keeps
        // characters that follow an embedded null.
        out.text.assign(s ? s : L"", SysStringLen(s));
        return S_OK;
    }
    case VT_UNKNOWN:
        out.kind = Value::Object;
        out.object = get(v.punkVal, v.ppunkVal);
        return S_OK;
    case VT_DISPATCH:
        out.kind = Value::Object;
        out.object = get(v.pdispVal, v.ppdispVal);
        out.isDispatch = true;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// ---- text forms -------------------------------------------------------------------------------------

std::wstring Trim(const std::wstring& s)
{
    // The bounds form a half-open range. For text made up of spaces a reaches the end, b cannot
    // pass below it, and the result is empty.
    std::size_t a = 0, b = s.size();
    while (a < b && std::iswspace(static_cast<wint_t>(s[a])))
        ++a;
    while (b > a && std::iswspace(static_cast<wint_t>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    // Both strings must end together; without this test a prefix such as "Tru" would equal "True".
    return i == a.size() && !b[i];
}

// A number from text: an integer when it has no fraction or exponent and fits, otherwise a real.
// S_OK, DISP_E_TYPEMISMATCH for what is no number, DISP_E_OVERFLOW for an exponent out of range.
HRESULT ParseNumber(const std::wstring& raw, Value& out)
{
    const std::wstring s = Trim(raw);
    if (s.empty())
        return DISP_E_TYPEMISMATCH;
    // std::from_chars works on char, so the text is narrowed first. Refusing wider characters here
    // keeps the cast from turning a foreign character into an ASCII digit.
    std::string ascii;
    for (wchar_t c : s) {
        if (c < 0 || c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        ascii += static_cast<char>(c);
    }
    // A bare "&H" is too short for this branch. It falls through to the decimal path and is
    // refused there because it holds no digit.
    if (ascii.size() > 2 && ascii[0] == '&') {
        // Clearing bit 0x20 folds an ASCII letter to upper case, so "&hff" and "&HFF" read alike.
        const char marker = static_cast<char>(ascii[1] & ~0x20);
        const int base = marker == 'H' ? 16 : marker == 'O' ? 8 : 0;
        if (!base)
            return DISP_E_TYPEMISMATCH;
        unsigned long long v = 0;
        const char* last = ascii.data() + ascii.size();
        // For an unsigned result from_chars accepts no sign, so "&H-1" fails as a type mismatch.
        // More than 64 bits of digits gives the overflow below.
        auto [p, ec] = std::from_chars(ascii.data() + 2, last, v, base);
        if (ec == std::errc::result_out_of_range)
            return DISP_E_OVERFLOW;
        if (ec != std::errc() || p != last)
            return DISP_E_TYPEMISMATCH;
        out.kind = Value::Unsigned;
        out.u = v;
        // The target's width is unknown here, so the raw bits are kept and flagged. AsInteger
        // applies the sign later: "&HFFFF" is stored as 65535 and becomes -1 for VT_I2.
        out.radix = true;
        return S_OK;
    }
    // The sign: in front, or the whole number in parentheses.
    bool negative = false;
    std::size_t a = 0, b = ascii.size();
    // Parentheses replace the sign and cannot be combined with one: "(5)" gives -5, while "(-5)"
    // leaves a second sign that is refused below. "()" leaves an empty range and fails for lack of
    // a digit.
    if (ascii[a] == '(' && ascii[b - 1] == ')') {
        negative = true;
        ++a;
        --b;
    } else if (ascii[a] == '+' || ascii[a] == '-') {
        negative = ascii[a] == '-';
        ++a;
    }
    // Thousands separators only in the integer part, never first.
    std::string digits = "-";
    bool seenDigit = false;
    bool inInteger = true;
    for (std::size_t k = a; k < b; ++k) {
        const char c = ascii[k];
        // Group sizes are not checked, so "1,2,3" reads as 123. A comma after the point or
        // exponent is not skipped: it lands in digits and makes the parse stop early, which is a
        // type mismatch.
        if (c == ',' && inInteger) {
            if (!seenDigit)
                return DISP_E_TYPEMISMATCH;
            continue;
        }
        if (c == '.' || c == 'e' || c == 'E')
            inInteger = false;
        if (c >= '0' && c <= '9')
            seenDigit = true;
        digits += c;
    }
    // The test for a second sign matters for input such as "+-5". Parsing starts after the
    // built-in minus, so from_chars would otherwise accept the remaining "-5".
    if (!seenDigit || digits.size() < 2 || digits[1] == '+' || digits[1] == '-')
        return DISP_E_TYPEMISMATCH;
    const char* first = digits.data() + (negative ? 0 : 1);
    const char* last = digits.data() + digits.size();
    long long v = 0;
    // Parsing with the sign included lets the lowest long long be read, since its magnitude alone
    // would not fit. "1.0" stops at the point and a too long number is out of range, so both go on
    // to the double parse.
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && p == last) {
        out.kind = Value::Signed;
        out.i = v;
        return S_OK;
    }
    double d = 0;
    auto [q, ec2] = std::from_chars(first, last, d);
    // The end position is checked before the range error, so trailing characters count as a type
    // mismatch even when the number in front of them is out of range. The NaN test is there
    // because from_chars accepts spelled-out NaN forms.
    if (q != last || std::isnan(d))
        return DISP_E_TYPEMISMATCH;
    if (ec2 == std::errc::result_out_of_range) {
        // Too small reads as zero, too large overflows: the sign of the exponent tells which.
        const std::size_t e = digits.find_first_of("eE");
        // "1e-400" has a minus after the e and reads as 0, while "1e400" has none and overflows.
        const bool tiny = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        if (!tiny)
            return DISP_E_OVERFLOW;
        d = 0.0;
    } else if (ec2 != std::errc() || std::isinf(d)) {
        return DISP_E_TYPEMISMATCH;
    }
    out.kind = Value::Real;
    out.r = d;
    return S_OK;
}

// Widens char by char, which is enough because the formatters that call it produce ASCII.
std::wstring ToWide(const char* s)
{
    std::wstring out;
    for (; *s; ++s)
        out += static_cast<wchar_t>(*s);
    return out;
}

// "%.*G" without the C library's locale (an application may have set one with a decimal comma).
template <typename Real>
std::string FormatGeneral(Real value, int digits)
{
    // At most 15 significant digits are requested, so sign, point and exponent fit with room to
    // spare. The general form switches to an exponent once the number needs more digits than
    // requested: with 15 digits, 1e15 becomes "1E+15" but 100000 stays "100000".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

std::wstring FormatReal(double value, int digits)
{
    // Negative zero compares equal to 0.0 and would otherwise be printed as "-0".
    if (value == 0.0)
        return L"0";   // either sign
    return ToWide(FormatGeneral(value, digits).c_str());
}

// The fewest significant digits, from 7 on, that read back to the same float.
std::wstring FormatSingle(float value)
{
    if (value == 0.0f)
        return L"0";
    std::string text;
    // 0.1f stops at 7 digits as "0.1". 16777216 gives "1.677722E+07" with 7 digits, which reads
    // back as 16777220, so the loop goes on to 8 digits and "16777216". Nine digits identify a
    // finite float, so no longer form is needed.
    for (int digits = 7; digits <= 9; ++digits) {
        text = FormatGeneral(value, digits);
        float back = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        if (ec == std::errc() && back == value)
            break;
    }
    return ToWide(text.c_str());
}

std::wstring FormatCurrency(long long scaled)
{
    const bool negative = scaled < 0;
    // The negation is done in unsigned arithmetic, because negating the lowest long long as a
    // signed value would overflow.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(scaled)
                                            : static_cast<unsigned long long>(scaled);
    std::wstring text = std::to_wstring(magnitude / 10000);
    unsigned long long fraction = magnitude % 10000;
    if (fraction) {
        wchar_t digits[8];
        // The zero padding keeps the place of the digits: a remainder of 50 becomes "0050" and
        // then ".005". For -12500 the parts are 1 and 2500, giving "-1.25".
        std::swprintf(digits, 8, L"%04llu", fraction);
        std::wstring f = digits;
        while (!f.empty() && f.back() == L'0')
            f.pop_back();
        text += L'.' + f;
    }
    return negative ? L'-' + text : text;
}

// The same moment rounded to the nearest second, through the calendar parts (the fraction of a
// negative OLE DATE counts the time of day away from zero).
DATE RoundDateToSecond(DATE value)
{
    // Works on calendar parts because adding half a second to the DATE itself would move a
    // negative value the wrong way. If a conversion fails, the value is returned as it came.
    ComInternal::DateParts p;
    if (!ComInternal::PartsFromDate(value, p) || p.millisecond == 0)
        return value;
    const bool up = p.millisecond >= 500;
    p.millisecond = 0;
    // The carry runs from seconds up to the day: 23:59:59.700 becomes 0:00:00 of the next date,
    // and 10:59:59.500 becomes 11:00:00.
    if (up && ++p.second == 60) {
        p.second = 0;
        if (++p.minute == 60) {
            p.minute = 0;
            if (++p.hour == 24) {
                p.hour = 0;
                // The next calendar day: whole day numbers are linear on both sides of day 0.
                ComInternal::DateParts midnight = p;
                midnight.hour = midnight.minute = midnight.second = 0;
                DATE day = 0;
                ComInternal::DateParts next;
                // The day is stepped at midnight, where the DATE is a whole number, so adding 1.0
                // works before day 0 as well: -1.0 becomes 0.0, which is 12/30/1899. Month and
                // year ends are left to PartsFromDate.
                if (!ComInternal::DateFromParts(midnight, day) || !ComInternal::PartsFromDate(day + 1.0, next))
                    return value;
                p.year = next.year;
                p.month = next.month;
                p.day = next.day;
            }
        }
    }
    DATE rounded = value;
    return ComInternal::DateFromParts(p, rounded) ? rounded : value;
}

std::wstring FormatDate(DATE value)
{
    value = RoundDateToSecond(value);
    ComInternal::DateParts p;
    // A value outside the calendar range is still written, as a plain number, instead of failing.
    if (!ComInternal::PartsFromDate(value, p))
        return FormatReal(value, 15);
    // Truncation toward zero makes values between -1 and 1 day 0. For these the time is printed
    // even at midnight, so 0.0 gives "12:00:00 AM" and not an empty text.
    const bool dayZero = std::trunc(value) == 0.0;
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
    wchar_t buffer[64];
    std::wstring text;
    if (!dayZero) {
        std::swprintf(buffer, 64, L"%u/%u/%u", p.month, p.day, p.year);
        text = buffer;
    }
    if (dayZero || !midnight) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1; the AM or PM after the time tells
        // them apart.
        const unsigned hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::swprintf(buffer, 64, L"%u:%02u:%02u %ls", hour12, p.minute, p.second, p.hour < 12 ? L"AM" : L"PM");
        if (!text.empty())
            text += L' ';
        text += buffer;
    }
    return text;
}

// Reads an unsigned decimal field; advances `i`.
bool ReadField(const std::wstring& s, std::size_t& i, unsigned& value, std::size_t maxDigits = 4)
{
    // Stops after maxDigits and leaves further digits unread. The caller then meets a digit where
    // it expects a separator or the end: "123:00" reads 12 as the hour and fails at the "3". The
    // limit also keeps value from overflowing.
    const std::size_t start = i;
    value = 0;
    while (i < s.size() && i - start < maxDigits && s[i] >= L'0' && s[i] <= L'9')
        value = value * 10 + static_cast<unsigned>(s[i++] - L'0');
    return i > start;
}

// Reads the time starting at i and leaves i after the last character it used. It does not insist
// on reaching the end of the text; ParseDate checks that, and so refuses trailing characters.
bool ParseTime(const std::wstring& s, std::size_t& i, ComInternal::DateParts& p)
{
    if (!ReadField(s, i, p.hour, 2) || i >= s.size() || s[i] != L':')
        return false;
    ++i;
    if (!ReadField(s, i, p.minute, 2))
        return false;
    if (i < s.size() && s[i] == L':') {
        ++i;
        if (!ReadField(s, i, p.second, 2))
            return false;
        if (i < s.size() && s[i] == L'.') {
            ++i;
            const std::size_t start = i;
            unsigned fraction = 0;
            if (!ReadField(s, i, fraction, 3))
                return false;
            // Scales a short fraction to milliseconds by its digit count: ".5" reads as 5 and
            // becomes 500, ".05" reads as 5 and becomes 50. A fourth digit stays unread and makes
            // ParseDate fail.
            for (std::size_t n = i - start; n < 3; ++n)
                fraction *= 10;
            p.millisecond = fraction;
        }
    }
    while (i < s.size() && s[i] == L' ')
        ++i;
    if (i + 1 < s.size() + 0 && i + 2 <= s.size()) {
        const std::wstring marker = s.substr(i, 2);
        const bool am = EqualsNoCase(marker, L"AM");
        const bool pm = EqualsNoCase(marker, L"PM");
        if (am || pm) {
            // With a marker the hour must be on the 12-hour clock, so "13:00 PM" and "0:30 AM" are
            // refused. Without a marker the hour is taken as written.
            if (p.hour < 1 || p.hour > 12)
                return false;
            // The remainder maps 12 to 0 before the half day is added: 12 AM becomes 0, 12 PM
            // becomes 12 and 3 PM becomes 15.
            p.hour = p.hour % 12 + (pm ? 12 : 0);
            i += 2;
        }
    }
    return true;
}

// The first number is read before its meaning is known. The character after it decides whether it
// was a year, a month or an hour.
bool ParseDate(const std::wstring& raw, DATE& out)
{
    const std::wstring s = Trim(raw);
    ComInternal::DateParts p;
    std::size_t i = 0;
    unsigned a = 0;
    if (!ReadField(s, i, a))
        return false;
    if (i < s.size() && s[i] == L'-') {                       // YYYY-MM-DD
        p.year = a;
        ++i;
        if (!ReadField(s, i, p.month, 2) || i >= s.size() || s[i] != L'-')
            return false;
        ++i;
        if (!ReadField(s, i, p.day, 2))
            return false;
        if (i < s.size() && (s[i] == L'T' || s[i] == L' ')) {
            ++i;
            if (!ParseTime(s, i, p))
                return false;
        }
    } else if (i < s.size() && s[i] == L'/') {                // M/D/YYYY
        p.month = a;
        ++i;
        if (!ReadField(s, i, p.day, 2) || i >= s.size() || s[i] != L'/')
            return false;
        ++i;
        if (!ReadField(s, i, p.year))
            return false;
        if (i < s.size() && s[i] == L' ') {
            while (i < s.size() && s[i] == L' ')
                ++i;
            if (!ParseTime(s, i, p))
                return false;
        }
    } else {                                                   // a time alone, on day 0
        // The number already read was the hour, so reading starts over and ParseTime takes the
        // whole text. The date fields of p keep their initial values.
        i = 0;
        if (!ParseTime(s, i, p))
            return false;
    }
    // The whole trimmed text must be used up, which is what turns leftovers such as "2024-01-05x"
    // into a failure.
    if (i != s.size())
        return false;
    return ComInternal::DateFromParts(p, out);
}

// ---- numeric targets --------------------------------------------------------------------------------

// The value as a real (for rounding and range checks); false for kinds that are no number.
HRESULT AsReal(const Value& v, double& out)
{
    switch (v.kind) {
    case Value::Empty: out = 0; return S_OK;
    case Value::Signed: out = static_cast<double>(v.i); return S_OK;
    case Value::Unsigned: out = static_cast<double>(v.u); return S_OK;
    case Value::Real:
    case Value::Date: out = v.r; return S_OK;
    case Value::Currency: out = static_cast<double>(v.i) / 10000.0; return S_OK;
    case Value::Bool: out = v.b ? -1.0 : 0.0; return S_OK;
    case Value::Text: {
        Value n;
        const HRESULT parsed = ParseNumber(v.text, n);
        if (FAILED(parsed))
            return parsed;
        // Recurses just once, since ParseNumber yields Signed, Unsigned or Real and not Text.
        return AsReal(n, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// The value as an integer within [lo, hi] (reals rounded half to even). Booleans give -1 or 0,
// which unsigned targets take as all bits set.
HRESULT AsInteger(const Value& v, long long lo, unsigned long long hi, bool unsignedTarget, long long& s,
                  unsigned long long& u)
{
    // Handled before the range checks, as -1 would fail them for an unsigned target. For VT_UI1 u
    // becomes 255. Signed targets take s, unsigned targets take u, and the caller picks the
    // matching one.
    if (v.kind == Value::Bool) {
        s = v.b ? -1 : 0;
        u = v.b ? hi : 0;
        return S_OK;
    }
    if (v.kind == Value::Text) {
        Value n;
        const HRESULT parsed = ParseNumber(v.text, n);
        if (FAILED(parsed))
            return parsed;
        return AsInteger(n, lo, hi, unsignedTarget, s, u);
    }
    if (v.kind == Value::Unsigned && v.radix && !unsignedTarget) {
        // "&H"/"&O" text fills the target's bits: the top bit is the sign.
        const unsigned long long mask = hi * 2 + 1;
        if (v.u > mask)
            return DISP_E_OVERFLOW;
        s = v.u > hi ? static_cast<long long>(v.u | ~mask) : static_cast<long long>(v.u);
        u = static_cast<unsigned long long>(s);
        return S_OK;
    }
    if (v.kind == Value::Signed) {
        // The comparison with hi is made for values from 0 up, because a negative one cast to
        // unsigned would look huge and fail even where lo allows it.
        if (v.i < lo || (v.i >= 0 && static_cast<unsigned long long>(v.i) > hi))
            return DISP_E_OVERFLOW;
        s = v.i;
        u = static_cast<unsigned long long>(v.i);
        return S_OK;
    }
    if (v.kind == Value::Unsigned) {
        if (v.u > hi)
            return DISP_E_OVERFLOW;
        s = static_cast<long long>(v.u);
        u = v.u;
        return S_OK;
    }
    double r = 0;
    const HRESULT hr = AsReal(v, r);
    if (FAILED(hr))
        return hr;
    // Rounding comes before the range check, so for VT_I1 127.4 becomes 127 and fits, while 127.5
    // becomes 128 and overflows.
    r = std::nearbyint(r);   // default rounding mode: half to even
    // The upper bound is exclusive because the largest 64-bit values have no exact double. For
    // VT_I8 hi already turns into 2 to the power 63, which must be refused or the cast below would
    // be undefined. NaN needs its own test, as it fails both comparisons.
    if (std::isnan(r) || r < static_cast<double>(lo) || r >= static_cast<double>(hi) + 1.0)
        return DISP_E_OVERFLOW;
    if (unsignedTarget) {
        u = static_cast<unsigned long long>(r);
        s = static_cast<long long>(u);
    } else {
        s = static_cast<long long>(r);
        u = static_cast<unsigned long long>(s);
    }
    return S_OK;
}

// Declared ahead because ToTarget and ThroughDefaultProperty call each other.
HRESULT ToTarget(const Value& v, VARTYPE vt, LCID lcid, USHORT flags, VARIANT& out, int depth);

// The default property of an IDispatch, converted on.
HRESULT ThroughDefaultProperty(const Value& v, VARTYPE vt, LCID lcid, USHORT flags, VARIANT& out, int depth)
{
    // The depth limit ends a chain of objects whose default property is again an object. Depth
    // starts at 0 and grows by one per step, so the tenth object in a row is refused.
    if (!v.isDispatch || (flags & VARIANT_NOVALUEPROP) || depth > 8)
        return DISP_E_TYPEMISMATCH;
    if (!v.object)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = static_cast<IDispatch*>(v.object)->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET,
                                                                 &none, &result, nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    Value inner;
    // inner may borrow an object pointer from result, so result is cleared after ToTarget has
    // finished, on success and on failure alike.
    HRESULT converted = Read(result, inner);
    if (SUCCEEDED(converted))
        converted = ToTarget(inner, vt, lcid, flags, out, depth + 1);
    VariantClear(&result);
    return converted;
}

// Writes the converted value into out, which must not own anything on entry because it is
// initialised without being cleared. On success the caller owns out.
HRESULT ToTarget(const Value& v, VARTYPE vt, LCID lcid, USHORT flags, VARIANT& out, int depth)
{
    // out stays VT_EMPTY until the type is set at the very end. A failing branch may therefore
    // leave a stray number in the union, and VariantClear on out still frees nothing.
    VariantInit(&out);
    if (v.kind == Value::Object && vt != VT_UNKNOWN && vt != VT_DISPATCH)
        return ThroughDefaultProperty(v, vt, lcid, flags, out, depth);
    if (v.kind == Value::Null) {
        if (vt == VT_NULL || vt == VT_EMPTY) {
            out.vt = vt;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    // An error code is not treated as a number. VT_ERROR to VT_ERROR gets this far when the source
    // is by reference or comes from a default property, as a direct one is copied by
    // VariantChangeTypeEx.
    if (v.kind == Value::Error && vt != VT_ERROR)
        return DISP_E_TYPEMISMATCH;

    long long s = 0;
    unsigned long long u = 0;
    HRESULT hr = S_OK;
    switch (vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_NULL:
        return v.kind == Value::Empty ? (out.vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
    case VT_I1:
        hr = AsInteger(v, -128, 127, false, s, u);
        out.cVal = static_cast<CHAR>(s);
        break;
    case VT_UI1:
        hr = AsInteger(v, 0, 0xFF, true, s, u);
        out.bVal = static_cast<BYTE>(u);
        break;
    case VT_I2:
        hr = AsInteger(v, -32768, 32767, false, s, u);
        out.iVal = static_cast<SHORT>(s);
        break;
    case VT_UI2:
        hr = AsInteger(v, 0, 0xFFFF, true, s, u);
        out.uiVal = static_cast<USHORT>(u);
        break;
    case VT_I4:
    // VT_INT and VT_I4 are both 32 bits wide and share the same union storage, so writing lVal
    // serves either; the same holds for VT_UINT and ulVal.
    case VT_INT:
        hr = AsInteger(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), false, s, u);
        out.lVal = static_cast<LONG>(s);
        break;
    case VT_UI4:
    case VT_UINT:
        hr = AsInteger(v, 0, 0xFFFFFFFFull, true, s, u);
        out.ulVal = static_cast<ULONG>(u);
        break;
    case VT_I8:
        hr = AsInteger(v, std::numeric_limits<long long>::min(),
                       static_cast<unsigned long long>(std::numeric_limits<long long>::max()), false, s, u);
        out.llVal = s;
        break;
    case VT_UI8:
        hr = AsInteger(v, 0, std::numeric_limits<unsigned long long>::max(), true, s, u);
        out.ullVal = u;
        break;
    case VT_R4: {
        double r = 0;
        hr = AsReal(v, r);
        // The range is checked on the double, before narrowing, so an infinity is also reported as
        // overflow.
        if (SUCCEEDED(hr) && std::fabs(r) > FLT_MAX)
            hr = DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(r);
        break;
    }
    case VT_R8:
        hr = AsReal(v, out.dblVal);
        break;
    case VT_CY: {
        double r = 0;
        // Copies the scaled integer directly, since a double cannot hold every 64-bit amount
        // exactly.
        if (v.kind == Value::Currency) {
            out.cyVal.int64 = v.i;
            break;
        }
        hr = AsReal(v, r);
        r = std::nearbyint(r * 10000.0);
        if (SUCCEEDED(hr) && !(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
            hr = DISP_E_OVERFLOW;
        out.cyVal.int64 = static_cast<long long>(r);
        break;
    }
    case VT_DATE: {
        double r = 0;
        // Text must have one of the date or time forms; a numeric text such as "1.5" is not taken
        // as a day number.
        if (v.kind == Value::Text)
            hr = ParseDate(v.text, r) ? S_OK : DISP_E_TYPEMISMATCH;
        else
            hr = AsReal(v, r);
        // Written as a negated range so that NaN is refused too. The bounds lie one day outside
        // 1/1/100 (-657434) and 12/31/9999 (2958465), which leaves room for a time of day on both
        // of these dates.
        if (SUCCEEDED(hr) && !(r > -657435.0 && r < 2958466.0))
            hr = DISP_E_OVERFLOW;
        out.date = r;
        break;
    }
    case VT_BOOL: {
        // Text that is none of these words goes on to AsReal, so "2" gives True, "0" gives False
        // and "abc" is a type mismatch.
        if (v.kind == Value::Text) {
            const std::wstring t = Trim(v.text);
            if (EqualsNoCase(t, L"True") || EqualsNoCase(t, L"#TRUE#")) {
                out.boolVal = VARIANT_TRUE;
                break;
            }
            if (EqualsNoCase(t, L"False") || EqualsNoCase(t, L"#FALSE#")) {
                out.boolVal = VARIANT_FALSE;
                break;
            }
        }
        double r = 0;
        hr = v.kind == Value::Bool ? (r = v.b ? -1 : 0, S_OK) : AsReal(v, r);
        out.boolVal = r != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    case VT_BSTR: {
        std::wstring text;
        switch (v.kind) {
        case Value::Empty: break;
        case Value::Signed: text = std::to_wstring(v.i); break;
        case Value::Unsigned: text = std::to_wstring(v.u); break;
        // A float is formatted from its own precision: 0.1f widened to double would show as
        // 0.100000001490116 with 15 digits.
        case Value::Real: text = v.single ? FormatSingle(static_cast<float>(v.r)) : FormatReal(v.r, 15); break;
        case Value::Bool:
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                text = v.b ? L"True" : L"False";
            else
                text = v.b ? L"-1" : L"0";
            break;
        case Value::Text: text = v.text; break;
        case Value::Date: text = FormatDate(v.r); break;
        case Value::Currency: text = FormatCurrency(v.i); break;
        default: return DISP_E_TYPEMISMATCH;
        }
        // Passing the length keeps embedded nulls, and empty text still yields an allocated BSTR,
        // so a null result here means that memory ran out.
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
        break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        if (v.kind == Value::Empty && vt == VT_UNKNOWN) {
            out.punkVal = nullptr;
            break;
        }
        if (v.kind != Value::Object)
            return DISP_E_TYPEMISMATCH;
        void* p = nullptr;
        if (v.object) {
            // QueryInterface adds the reference that out will own, so the borrowed pointer in v
            // needs no AddRef. A null object skips the call and stays null in the new type.
            hr = v.object->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
            if (FAILED(hr))
                return hr;
        }
        out.byref = p;
        break;
    }
    case VT_ERROR:
        if (v.kind != Value::Error)
            return DISP_E_TYPEMISMATCH;
        out.scode = v.error;
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    if (FAILED(hr))
        return hr;
    // Set last, and just on success, since the type is what makes VariantClear release the
    // contents.
    out.vt = vt;
    return S_OK;
}

} // namespace

// Overwrites without releasing, so it suits fresh storage or contents whose ownership has moved
// elsewhere. A variant that still owns something needs VariantClear.
void VariantInit(VARIANTARG* pvarg)
{
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
    pvarg->brecVal.pRecInfo = nullptr;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    // A by-reference variant does not own what it points at, so it is just reset and the target is
    // left alone.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            // If the array cannot be destroyed, the function returns before the reset, so the
            // variant keeps its array and the caller can try again.
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (pvarg->punkVal)
                pvarg->punkVal->Release();
        } else if (!KnownPlainType(vt) && vt != VT_RECORD) {
            return DISP_E_BADVARTYPE;
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

// Builds the full copy before touching the destination. A failed allocation leaves the destination
// as it was, and a source that lives inside something the destination owns is still valid while it
// is read.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    if (!(vt & (VT_BYREF | VT_ARRAY)) && !KnownPlainType(vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    // Takes over the type, the reserved words and the plain values in one step. Owned pointers are
    // still shared with the source at this point and are replaced or given a reference below.
    std::memcpy(&copy, pvargSrc, sizeof(VARIANT));
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
            // By byte length: a BSTR may carry bytes, of any count.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargSrc->punkVal) {
            pvargSrc->punkVal->AddRef();
        }
    }
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared)) {
        // The destination could not be released, so the finished copy has no place to go and its
        // string, array or reference is given back.
        VariantClear(&copy);
        return cleared;
    }
    // Ownership moves with the bytes, so copy must not be cleared afterwards.
    std::memcpy(pvargDest, &copy, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc)
{
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    if (!pvargSrc->byref)
        return E_INVALIDARG;
    const VARTYPE vt = static_cast<VARTYPE>(pvargSrc->vt & ~VT_BYREF);
    if (vt == VT_VARIANT) {
        // One level of indirection only: a reference to a reference is refused.
        if (pvargSrc->pvarVal->vt & VT_BYREF)
            return E_INVALIDARG;
        // The inner variant is not by reference, as just checked, so this call ends in
        // VariantCopy.
        return VariantCopyInd(pvarDest, pvargSrc->pvarVal);
    }
    // A borrowed view of the referenced data, without a reference or copy of its own. It must not
    // be cleared, or the caller's string, array or object would be released.
    VARIANT direct;
    VariantInit(&direct);
    direct.vt = vt;
    if (vt & VT_ARRAY)
        direct.parray = *pvargSrc->pparray;
    else {
        const std::size_t size = vt == VT_I1 || vt == VT_UI1 ? 1
                               : vt == VT_I2 || vt == VT_UI2 || vt == VT_BOOL ? 2
                               : vt == VT_I4 || vt == VT_UI4 || vt == VT_INT || vt == VT_UINT || vt == VT_R4 || vt == VT_ERROR ? 4
                               : 8;
        std::memcpy(&direct.llVal, pvargSrc->byref, size);
    }
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = VariantCopy(&copy, &direct);   // deep copy of what the reference points at
    if (FAILED(hr))
        return hr;
    VariantClear(pvarDest);
    std::memcpy(pvarDest, &copy, sizeof(VARIANT));
    return S_OK;
}

// Converts in two stages, Read into a Value and ToTarget into a local result, and replaces the
// destination at the end. On failure the destination keeps its old contents.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt)
{
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    // Arrays are not converted, so an array target succeeds just for a source of exactly the same
    // type, which is then copied. By-reference targets are refused as a bad type.
    if ((vt & (VT_BYREF | VT_ARRAY)) || vt == VT_VARIANT) {
        if ((vt & VT_ARRAY) && !(vt & VT_BYREF) && pvarSrc->vt == vt)
            return VariantCopy(pvargDest, pvarSrc);
        return (vt & VT_BYREF) || vt == VT_VARIANT ? DISP_E_BADVARTYPE : DISP_E_TYPEMISMATCH;
    }
    if (!KnownPlainType(vt) || vt == VT_DECIMAL)
        return DISP_E_BADVARTYPE;
    // A direct copy avoids the intermediate value, so the contents come through unchanged: a BSTR
    // keeps its exact bytes and a date its fraction of a second.
    if (pvarSrc->vt == vt)
        return VariantCopy(pvargDest, pvarSrc);
    // The value may borrow an object pointer from the source, which is one more reason to leave
    // the destination alone until ToTarget is done.
    Value value;
    HRESULT hr = Read(*pvarSrc, value);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    hr = ToTarget(value, vt, lcid, wFlags, result, 0);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Only now the source may go: destination and source may be the same variant.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Moves ownership from result to the destination, so result is not cleared on this path.
    std::memcpy(pvargDest, &result, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    // The locale reaches just the Invoke call for a default property; the texts read and written
    // here do not depend on it.
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

