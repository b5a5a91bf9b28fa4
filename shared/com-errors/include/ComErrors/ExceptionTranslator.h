#pragma once
// The exception-translator chain: at the system's own COM borders, the exception being handled
// becomes an HResultException, whose texts go into the thread's COM error object and whose HRESULT
// the COM method returns:
//
//     STDMETHODIMP CThing::Do() try { ...; return S_OK; } catch (...) { return Qyr::ExceptionToErrorInfo(); }
//
// The chain runs its translators from the most recently added back to the first, so each exception
// is converted by the most specific translator that knows its type. Nothing that reaches a COM
// caller through here is a success code: a conversion that yields one is reported as E_FAIL.

#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <comdef.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace Qyr {

// One element of the singly linked chain.
class ExceptionTranslatorBase {
public:
    // Takes over `next` as this element's successor; returns the successor now held.
    virtual ExceptionTranslatorBase* SetNext(std::unique_ptr<ExceptionTranslatorBase>& next) = 0;
    // Puts `element` right behind this one, in front of this one's former successor; returns it.
    virtual ExceptionTranslatorBase* InsertNext(std::unique_ptr<ExceptionTranslatorBase>& element) = 0;
    // Translates the exception being handled, or lets it pass on.
    virtual HResultException Translate() = 0;
    virtual ~ExceptionTranslatorBase() = default;
};

// Translates exceptions of type Caught (and types derived from it) with `convert`; everything else
// goes on to the elements nearer the head.
template <typename Caught, typename Convert = HResultException (*)(const Caught&)>
class ExceptionTranslator : public ExceptionTranslatorBase {
public:
    explicit ExceptionTranslator(Convert convert) : convert(convert) {}

    ExceptionTranslatorBase* SetNext(std::unique_ptr<ExceptionTranslatorBase>& element) override
    {
        if (&element != &next)
            next = std::move(element);
        return next.get();
    }

    ExceptionTranslatorBase* InsertNext(std::unique_ptr<ExceptionTranslatorBase>& element) override
    {
        ExceptionTranslatorBase* inserted = element.get();
        if (!inserted)
            return nullptr;
        inserted->SetNext(next);
        SetNext(element);
        return inserted;
    }

    HResultException Translate() override
    {
        try {
            if (!next)
                throw;   // an element that was never linked behaves as the tail
            return next->Translate();
        } catch (const Caught& e) {
            return convert(e);
        }
    }

    Convert convert;
    std::unique_ptr<ExceptionTranslatorBase> next;
};

// The last element: rethrows the exception being handled.
class ExceptionTranslatorTail : public ExceptionTranslatorBase {
public:
    ExceptionTranslatorBase* SetNext(std::unique_ptr<ExceptionTranslatorBase>&) override { return nullptr; }
    ExceptionTranslatorBase* InsertNext(std::unique_ptr<ExceptionTranslatorBase>&) override { return nullptr; }
    HResultException Translate() override { throw; }
};

struct ExceptionTranslatorChain {
    std::unique_ptr<ExceptionTranslatorBase> head;   // owns the first element
    ExceptionTranslatorBase* last = nullptr;         // new translators go behind it; null while only the tail
};

// The process-wide chain, built with the default translators on first use.
ExceptionTranslatorChain& GetExceptionTranslatorChain();
// Must be called while an exception is being handled. What no translator knows is E_UNEXPECTED.
HResultException TranslateCurrentException();
// Adds a translator that is asked before every one added earlier (and before the defaults).
void RegisterExceptionTranslator(std::unique_ptr<ExceptionTranslatorBase> translator);
// Must be called while an exception is being handled: translates it, sets the thread's COM error
// object (failures to do so are ignored) and returns the HRESULT for the COM method to return.
HRESULT ExceptionToErrorInfo(REFIID iid = GUID_NULL);
// Creates an error object with these values and makes it the thread's; returns the first failure.
HRESULT SetComErrorInfo(REFGUID guid, LPCOLESTR source, LPCOLESTR description, LPCOLESTR helpFile, DWORD helpContext);

// The conversions of the default chain.
HResultException TranslateWin32Error(const win32_error& e);
HResultException TranslateLong(LONG value);
HResultException TranslateAtlException(const ATL::CAtlException& e);
HResultException TranslateHResultException(const HResultException& e);
HResultException TranslateComError(const _com_error& e);
HResultException TranslateBadAlloc(const std::bad_alloc& e);
HResultException TranslateOutOfRange(const std::out_of_range& e);
HResultException TranslateInvalidArgument(const std::invalid_argument& e);
HResultException TranslateBadCast(const std::bad_cast& e);
HResultException TranslateStdException(const std::exception& e);

// The text of the BSTR a _bstr_t wraps (empty when none).
std::wstring BstrTToWString(const _bstr_t& text);

// Wraps a callable for a COM border: S_OK when it returns, the translated HRESULT (with the error
// object set) when it throws.
template <typename A1, typename A2, typename A3>
class ComCallAdapter {
public:
    using Function = std::function<void(A1, A2, A3)>;

    explicit ComCallAdapter(Function function) : m_function(std::move(function)) {}

    HRESULT operator()(A1 a1, A2 a2, A3 a3) const
    {
        try {
            m_function(std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3));
            return S_OK;
        } catch (...) {
            return ExceptionToErrorInfo();
        }
    }

private:
    Function m_function;
};

} // namespace Qyr
