// The process-wide exception-translator chain and the COM-border helpers on it.
#include "ComErrors/ExceptionTranslator.h"

#include <oleauto.h>

#include <mutex>

namespace Qyr {

using ComErrorsDetail::WidenBytes;

namespace {

// Being a local static, the mutex is built on first use, so code running during static
// initialisation of another source file can already lock it.
std::mutex& ChainMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A success code must not reach a COM caller as the result of a failure.
HRESULT AsFailure(HRESULT hr)
{
    // S_OK (0) and S_FALSE (1) both become E_FAIL, while E_INVALIDARG passes unchanged.
    return hr < 0 ? hr : E_FAIL;
}

// Adds a translator behind the ones already added. `last` points to the newest added element, not
// to the tail, and is null while the chain holds the tail alone.
void Append(ExceptionTranslatorChain& chain, std::unique_ptr<ExceptionTranslatorBase> translator)
{
    if (chain.last) {
        if (ExceptionTranslatorBase* inserted = chain.last->InsertNext(translator))
            chain.last = inserted;
    } else if (translator) {
        ExceptionTranslatorBase* element = translator.get();
        // This must come before the next line: the new element takes over the old head, and only
        // then can it become the head itself. The raw pointer was saved because `translator` is
        // empty after the move.
        element->InsertNext(chain.head);   // the tail becomes its successor
        chain.head = std::move(translator);
        chain.last = element;
    }
    // A translator still held here was not taken and is destroyed.
}

template <typename Caught, typename Convert>
std::unique_ptr<ExceptionTranslatorBase> Make(Convert convert)
{
    // Only the caught type has to be spelled out; the function pointer's type is deduced from the
    // argument.
    return std::make_unique<ExceptionTranslator<Caught, Convert>>(convert);
}

ExceptionTranslatorChain BuildDefaultChain()
{
    ExceptionTranslatorChain chain;
    chain.head = std::make_unique<ExceptionTranslatorTail>();
    // The order matters because one exception can match several entries. std::exception goes in
    // before the types derived from it, such as std::bad_alloc, HResultException and win32_error;
    // _com_error, CAtlException and LONG are unrelated to it.
    Append(chain, Make<std::exception>(&TranslateStdException));
    Append(chain, Make<std::bad_cast>(&TranslateBadCast));
    Append(chain, Make<std::invalid_argument>(&TranslateInvalidArgument));
    Append(chain, Make<std::out_of_range>(&TranslateOutOfRange));
    Append(chain, Make<std::bad_alloc>(&TranslateBadAlloc));
    Append(chain, Make<_com_error>(&TranslateComError));
    Append(chain, Make<HResultException>(&TranslateHResultException));
    Append(chain, Make<ATL::CAtlException>(&TranslateAtlException));
    Append(chain, Make<LONG>(&TranslateLong));
    Append(chain, Make<win32_error>(&TranslateWin32Error));
    return chain;
}

HResultException WithWhat(HRESULT hr, const std::exception& e)
{
    // The explicit empty wide strings select the five-argument wide constructor. Source, help file
    // and context stay empty, so only the description carries the message.
    return HResultException(hr, std::wstring(), WidenBytes(e.what()), std::wstring(), 0);
}

} // namespace

// Takes no lock itself. The two callers below hold ChainMutex while they use the reference, and
// another user of the chain has to do the same.
ExceptionTranslatorChain& GetExceptionTranslatorChain()
{
    static ExceptionTranslatorChain chain = BuildDefaultChain();
    return chain;
}

HResultException TranslateCurrentException()
{
    // The lock is held while the conversions run, so a translator must not call
    // RegisterExceptionTranslator or this function: the mutex is not recursive.
    std::lock_guard lock(ChainMutex());
    ExceptionTranslatorChain& chain = GetExceptionTranslatorChain();
    try {
        return chain.head->Translate();
    } catch (...) {
        // Reached when an exception leaves the chain, whether unclaimed or thrown by a conversion.
        // The caller gets a value either way.
        return HResultException(E_UNEXPECTED);
    }
}

void RegisterExceptionTranslator(std::unique_ptr<ExceptionTranslatorBase> translator)
{
    std::lock_guard lock(ChainMutex());
    Append(GetExceptionTranslatorChain(), std::move(translator));
}

HRESULT SetComErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, LPCOLESTR helpFile, DWORD helpContext)
{
    ICreateErrorInfo* create = nullptr;
    HRESULT hr = CreateErrorInfo(&create);
    if (FAILED(hr))
        return hr;
    IErrorInfo* info = nullptr;
    // The first step that fails ends the sequence and leaves its HRESULT in hr. The thread's error
    // object is replaced only after every field is set. The casts are there because the setters
    // take non-const pointers.
    if (SUCCEEDED(hr = create->SetGUID(guid)) && SUCCEEDED(hr = create->SetSource(const_cast<LPOLESTR>(source))) &&
        SUCCEEDED(hr = create->SetDescription(const_cast<LPOLESTR>(description))) &&
        SUCCEEDED(hr = create->SetHelpFile(const_cast<LPOLESTR>(helpFile))) &&
        SUCCEEDED(hr = create->SetHelpContext(helpContext)) &&
        SUCCEEDED(hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        hr = SetErrorInfo(0, info);
    }
    // SetErrorInfo holds a reference of its own, so both local ones are given up on success and on
    // failure.
    if (info)
        info->Release();
    create->Release();
    return hr;
}

HRESULT ExceptionToErrorInfo(REFIID iid)
{
    const HResultException e = TranslateCurrentException();
    // The result is ignored: a failure to store the texts must not replace the HRESULT of the
    // exception itself.
    SetComErrorInfo(iid, e.source.c_str(), e.description.c_str(), e.helpFile.c_str(), e.helpContext);
    // The default conversions already return failures, but a registered translator may return a
    // success code.
    return AsFailure(e.hresult);
}

std::wstring BstrTToWString(const _bstr_t& text)
{
    // Copies by stored length, so embedded zero characters survive, unlike in BstrToWString, which
    // stops at the first one.
    const wchar_t* wide = static_cast<const wchar_t*>(text);
    return wide ? std::wstring(wide, text.length()) : std::wstring();
}

// ---- the default conversions ------------------------------------------------------------------------

HResultException TranslateWin32Error(const win32_error& e)
{
    // A Win32 code 0 says "success"; thrown as an error it still has to fail.
    const HRESULT hr = e.code() == 0 ? E_FAIL : HRESULT_FROM_WIN32(e.code());
    // Code 5 becomes 0x80070005; a code that is already a negative HRESULT stays as it is. The
    // description is the win32_error's `what`, so it includes the system text.
    return WithWhat(hr, e);
}

HResultException TranslateLong(LONG value)
{
    // HRESULT is the same type as LONG, so a bare `throw hr` is converted here.
    return HResultException(AsFailure(value));
}

HResultException TranslateAtlException(const ATL::CAtlException& e)
{
    return HResultException(AsFailure(e.m_hr));
}

HResultException TranslateHResultException(const HResultException& e)
{
    // Works on a copy so that source, description and help data are kept; only a non-failing
    // hresult is changed.
    HResultException copy(e);
    copy.hresult = AsFailure(copy.hresult);
    return copy;
}

HResultException TranslateComError(const _com_error& e)
{
    return HResultException(AsFailure(e.Error()), BstrTToWString(e.Source()), BstrTToWString(e.Description()),
                            BstrTToWString(e.HelpFile()), e.HelpContext());
}

HResultException TranslateBadAlloc(const std::bad_alloc& e)
{
    return WithWhat(E_OUTOFMEMORY, e);
}

HResultException TranslateOutOfRange(const std::out_of_range& e)
{
    // std::invalid_argument and std::bad_cast give the same HRESULT, so only the description tells
    // the three apart.
    return WithWhat(E_INVALIDARG, e);
}

HResultException TranslateInvalidArgument(const std::invalid_argument& e)
{
    return WithWhat(E_INVALIDARG, e);
}

HResultException TranslateBadCast(const std::bad_cast& e)
{
    return WithWhat(E_INVALIDARG, e);
}

HResultException TranslateStdException(const std::exception& e)
{
    return WithWhat(E_FAIL, e);
}

} // namespace Qyr
