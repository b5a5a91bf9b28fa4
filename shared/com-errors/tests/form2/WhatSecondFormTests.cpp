// HResultException::what in its second form (built with QYR_COM_ERRORS_WHAT_FORM=2).
#include "ComErrors/HResultException.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using Qyr::HResultException;

namespace {

// Sets the C locale for one test and restores the previous one.
class CLocale {
public:
    // The name is copied into a string before the second setlocale, which may overwrite the buffer
    // the first one returned. If the wanted locale doesn't exist, setlocale returns null and
    // changes nothing, so Ok is false and the destructor sets the locale that is already active.
    explicit CLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr)) { m_ok = std::setlocale(LC_ALL, name) != nullptr; }
    ~CLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool Ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

} // namespace

TEST(WhatSecondForm, Texts)
{
    // Must outlive the what calls in the loop, as the conversion uses the locale in force then. In
    // "C" the character 4E2D has no byte form, so its description is dropped.
    CLocale locale("C");
    struct Case {
        const char* name;
        HResultException e;
        const char* what;
    } cases[] = {
        {"code 0 is empty", HResultException(S_OK, L"s", L"d"), ""},
        {"system text and description", HResultException(E_FAIL, "d"), "HRESULT 80004005: Unspecified error: d"},
        {"no system text still writes the colon", HResultException(CONNECT_E_NOCONNECTION), "HRESULT 80040200: "},
        {"source", HResultException(E_FAIL, L"Src", L"Desc"), "HRESULT 80004005: Unspecified error: Desc\nSource: Src"},
        {"unconvertible description writes nothing", HResultException(E_FAIL, L"\u4E2D"),
         "HRESULT 80004005: Unspecified error: "},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.e.what(), c.what) << c.name;
}

TEST(WhatSecondForm, ConvertsByTheCurrentLocale)
{
    CLocale locale("C.UTF-8");
    // A system without this locale skips the test, since the expected bytes hold only for UTF-8.
    if (!locale.Ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    const HResultException e(E_FAIL, L"Ger\u00E4t", L"caf\u00E9 \u4E2D");
    EXPECT_STREQ(e.what(), "HRESULT 80004005: Unspecified error: caf\xC3\xA9 \xE4\xB8\xAD\nSource: Ger\xC3\xA4t");
}

TEST(WhatSecondForm, LongTextsStopAtTheBuffer)
{
    CLocale locale("C.UTF-8");
    if (!locale.Ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    // 3,000 two-byte characters do not fit the 4,095 usable bytes: the text stops at a whole character.
    const HResultException e(E_FAIL, std::wstring(3000, L'\u00E9'));
    const std::string what = e.what();
    const std::string prefix = "HRESULT 80004005: Unspecified error: ";
    ASSERT_EQ(what.compare(0, prefix.size(), prefix), 0);
    // The 3,000 characters need 6,000 bytes. 4,095 is odd, so 2,047 characters fit, 4,094 bytes,
    // and the last byte stays unused. The prefix does not count towards this limit.
    EXPECT_EQ(what.size() - prefix.size(), 4094u);
}
