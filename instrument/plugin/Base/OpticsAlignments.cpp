// The optics alignments, the distortion correction and the AC-deflector hardware correction.
#include "Base/OpticsAlignments.h"
#include "Base/OpticsModes.h"
#include "Base/ConversionRanges.h"
#include "Base/ServerValues.h"
#include "Base/VectorCollection.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskDeflectors.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <oleauto.h>

namespace Qyr::Tem::Kelvo::Base {

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Matrix2x2;
using Types::Matrix2x3;
using Types::Vector2;

namespace OpticsAlignmentsDetail {

// The base revision, or the gate's exception.
ATL::CComPtr<OpticsLib::IOpticsAlignments> BaseRevision(IUnknown* server, bool serverVersionGate)
{
    auto base = QueryAs<OpticsLib::IOpticsAlignments>(server);
    if (!base) {
        // The gate changes nothing about the query and only picks the exception type: true gives
        // KelvoNotSupportedByServerVersion, false gives KelvoNotSupportedException. Callers that
        // tell the two apart depend on the right flag being passed.
        if (serverVersionGate)
            throw KelvoNotSupportedByServerVersion("Not Supported in this version");
        throw KelvoNotSupportedException("Not Supported");
    }
    return base;
}

// A BSTR of a wide text for the server (null for an empty one), freed when it goes.
struct WideBstr {
    // The length is passed explicitly, so a null character inside the text does not cut it short.
    explicit WideBstr(const std::wstring& text) : value(text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
        // A null value means a failed allocation only when there was text to copy, because an
        // empty text leaves it null on purpose.
        if (!text.empty() && !value)
            throw ATL::CAtlException(E_OUTOFMEMORY);
    }
    // SysFreeString accepts null, so the empty case needs no test.
    ~WideBstr() { SysFreeString(value); }
    // A copy would hold the same BSTR and free it a second time, so copying is ruled out and
    // instances stay local to one call.
    WideBstr(const WideBstr&) = delete;
    WideBstr& operator=(const WideBstr&) = delete;
    BSTR value;
};

// Copies by the stored length, which keeps embedded null characters, and turns a null BSTR into an
// empty string. The BSTR is not freed here; that stays with the caller.
std::wstring ToWide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A one-dimensional VT_R8 array of the numbers, lower bound 0.
SAFEARRAY* MakeNumberArray(const std::vector<double>& values)
{
    // An empty vector gives an array with zero elements rather than a null pointer, so null here
    // means that the allocation failed.
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    if (!array)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    // Holds the array while it is being filled, so that a throw from the loop does not lose it.
    SafeArrayHolder holder(array);
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        LONG lower = 0;
        if (const HRESULT hr = SafeArrayGetLBound(array, 1, &lower); FAILED(hr))
            throw ATL::CAtlException(hr);
        // SafeArrayPutElement wants the index counted from the array's own lower bound. With lower
        // bound 0, the third value (i = 2) goes to index 2.
        LONG index = lower + i;
        // The parameter is a non-const void pointer although the function just copies the number
        // out, hence the const_cast; the caller's vector is not changed.
        if (const HRESULT hr = SafeArrayPutElement(array, &index, const_cast<double*>(&values[static_cast<size_t>(i)])); FAILED(hr))
            throw ATL::CAtlException(hr);
    }
    *holder.Out() = nullptr;
    // By now the holder's pointer has been set to null, so ownership passes to the caller, who has
    // to destroy the array. Both callers in this file put it straight into a SafeArrayHolder.
    return array;
}


// Shared by the astigmatism and coma getters, which differ just in the member pointer they pass.
// The server hands out a matrix object, and its elements are read into a plain value, so the
// result keeps no tie to the server. It has no RunFacade of its own and relies on being called
// inside the caller's.
Matrix2x2 GetMatrix2x2(IUnknown* server, HRESULT (OpticsLib::IOpticsAlignments::*getter)(IUnknown**))
{
    auto base = BaseRevision(server, false);
    ATL::CComPtr<IUnknown> matrix;
    CallComMethod(base.p, getter, &matrix);
    return ReadServerMatrix2x2(matrix);
}

// Fills a newly made server matrix and passes that to the setter, without reading the current one
// first. `body` is the full method name for the log and `operation` the short one for the latency
// manager. DistortionDetail::SetVector takes the same two strings in the opposite order, and since
// both are const char*, the compiler would not notice a swap.
void SetMatrix2x2(IUnknown* server, const char* body, const char* operation, HRESULT (OpticsLib::IOpticsAlignments::*setter)(IUnknown*),
                  const Matrix2x2& value, const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    LogTypedParam(BodyName(body), "matrix", value);
    auto base = BaseRevision(server, false);
    auto matrix = NewServerMatrix();
    WriteServerMatrix2x2(matrix.Get(), value);
    // Recorded directly before the server call, after the interface was found and the matrix
    // filled, so an unsupported server throws before any operation is recorded.
    RecordOperation(latency, "OpticsAlignments", operation);
    CallComMethod(base.p, setter, static_cast<IUnknown*>(matrix.Get()));
}
} // namespace OpticsAlignmentsDetail


// ---- distortion correction --------------------------------------------------------------------

DistortionCorrection::DistortionCorrection(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::DistortionCorrection", std::move(latencyManager)))
{
}

namespace DistortionDetail {
using Server = OpticsLib::IDistortionCorrection;

// Reads one of the two vector properties, picked by the member pointer. The result of RequireAs is
// used without a null test, so this code counts on it to throw when the interface is absent.
Vector2<double> GetVector(IUnknown* held, HRESULT (Server::*getter)(IUnknown**))
{
    auto server = RequireAs<Server>(held);
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server.p, getter, &vector);
    return ReadServerPoint(vector);
}

// Fetches the server's current vector object, overwrites its coordinates and hands the same object
// back. A set therefore costs a read as well and cannot succeed if the getter fails. The getter
// and setter passed in have to belong to the same property.
void SetVector(IUnknown* held, const char* operation, const char* body, HRESULT (Server::*getter)(IUnknown**),
               HRESULT (Server::*setter)(IUnknown*), const Vector2<double>& value, const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    auto server = RequireAs<Server>(held);
    LogTypedParam(BodyName(body), "value", value);
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server.p, getter, &vector);
    // Both coordinates are overwritten, so nothing of the value just read survives; the read
    // serves to obtain an object of the server's own kind to fill.
    WriteServerPoint(vector, value);
    RecordOperation(latency, "DistortionCorrection", operation);
    CallComMethod(server.p, setter, vector.p);
}
} // namespace DistortionDetail

Vector2<double> DistortionCorrection::GetDistortion()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::GetDistortion",
                     [this] { return DistortionDetail::GetVector(m_server.Get(), &OpticsLib::IDistortionCorrection::GetDistortion); });
}

void DistortionCorrection::SetDistortion(const Vector2<double>& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::SetDistortion", [&] {
        // The short name is what the latency manager records, under the group
        // DistortionCorrection; the full name goes to the log.
        DistortionDetail::SetVector(m_server.Get(), "SetDistortion", "Qyr::Tem::Kelvo::Base::DistortionCorrection::SetDistortion",
                                    &OpticsLib::IDistortionCorrection::GetDistortion, &OpticsLib::IDistortionCorrection::SetDistortion, value,
                                    m_latencyManager);
    });
}

Vector2<double> DistortionCorrection::GetDistortionCorrection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::GetDistortionCorrection",
                     [this] { return DistortionDetail::GetVector(m_server.Get(), &OpticsLib::IDistortionCorrection::GetDistortionCorrection); });
}

void DistortionCorrection::SetDistortionCorrection(const Vector2<double>& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::SetDistortionCorrection", [&] {
        // The getter must be the one for the correction, not for the distortion, because the
        // vector object it yields is what the setter sends back.
        DistortionDetail::SetVector(m_server.Get(), "SetDistortionCorrection",
                                    "Qyr::Tem::Kelvo::Base::DistortionCorrection::SetDistortionCorrection",
                                    &OpticsLib::IDistortionCorrection::GetDistortionCorrection,
                                    &OpticsLib::IDistortionCorrection::SetDistortionCorrection, value, m_latencyManager);
    });
}

std::shared_ptr<IVectorCollection> DistortionCorrection::GetDistortionCorrectionCollection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::GetDistortionCorrectionCollection", [this]() -> std::shared_ptr<IVectorCollection> {
        auto server = RequireAs<OpticsLib::IDistortionCorrection>(m_server.Get());
        // Starts as null so that the collection never receives an uninitialised pointer.
        SAFEARRAY* list = nullptr;
        CallComMethod(server.p, &OpticsLib::IDistortionCorrection::GetDistortionCorrectionList, &list);
        return std::make_shared<VectorCollection>(list);   // takes the array over
    });
}

Matrix2x3 DistortionCorrection::GetStigToStig()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::GetStigToStig", [this] {
        auto server = RequireAs<OpticsLib::IDistortionCorrection>(m_server.Get());
        // The smart pointer releases the server's matrix object once its six elements have been
        // copied into the returned value.
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(server.p, &OpticsLib::IDistortionCorrection::GetStigToStig, &matrix);
        return ReadServerMatrix2x3(matrix);
    });
}

void DistortionCorrection::SetStigToStig(const Matrix2x3& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::DistortionCorrection::SetStigToStig", [&] {
        auto server = RequireAs<OpticsLib::IDistortionCorrection>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::DistortionCorrection::SetStigToStig"), "matrix", value);
        auto matrix = NewServerMatrix();
        // All six elements: a matrix read and written back stays the same on the server.
        WriteServerMatrix2x3(matrix.Get(), value);
        RecordOperation(m_latencyManager, "DistortionCorrection", "SetStigToStig");
        CallComMethod(server.p, &OpticsLib::IDistortionCorrection::SetStigToStig, static_cast<IUnknown*>(matrix.Get()));
    });
}

// ---- optics alignments: construction, files, content ------------------------------------------

OpticsAlignments::OpticsAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::OpticsAlignments", std::move(latencyManager)))
{
}

// Common body of SaveToFile and LoadFromFile; `save` selects the server member. `name` and `body`
// are the wide and narrow spelling of the same method, the first for RunFacade and the second for
// the log, so they have to be changed together.
void OpticsAlignments::SaveOrLoad(const wchar_t* name, const char* body, const std::wstring& fileName, bool save)
{
    RunFacade(name, [&] {
        // The newest revision that answers; each holds members 1 and 2 of the base.
        ATL::CComPtr<OpticsLib::IOpticsAlignments> found;
        // The revisions convert to the base interface by inheritance, so each assignment is an
        // upcast and not another query. `found` takes its own reference and stays valid after r6,
        // r5, r4 and r3 go out of scope at the end of the if chain.
        if (auto r6 = QueryAs<OpticsLib::IOpticsAlignments6>(m_server.Get()))
            found = r6.p;
        else if (auto r5 = QueryAs<OpticsLib::IOpticsAlignments5>(m_server.Get()))
            found = r5.p;
        else if (auto r4 = QueryAs<OpticsLib::IOpticsAlignments4>(m_server.Get()))
            found = r4.p;
        else if (auto r3 = QueryAs<OpticsLib::IOpticsAlignments3>(m_server.Get()))
            found = r3.p;
        else
            found = QueryAs<OpticsLib::IOpticsAlignments>(m_server.Get());
        // Reached with null only when neither a later revision nor the base answered, in which
        // case the file name is not logged either.
        if (!found)
            throw KelvoNotSupportedException("Not Supported");
        LogFuncParamValues(BodyName(body), "fileName", fileName);
        OpticsAlignmentsDetail::WideBstr file(fileName);
        // The two members have the same signature, which lets one conditional expression choose
        // between them. The BSTR lives until the end of the lambda and so outlasts the call.
        CallComMethod(found.p, save ? &OpticsLib::IOpticsAlignments::SaveToFile : &OpticsLib::IOpticsAlignments::LoadFromFile, file.value);
    });
}

void OpticsAlignments::SaveToFile(const std::wstring& fileName)
{
    SaveOrLoad(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SaveToFile", "Qyr::Tem::Kelvo::Base::OpticsAlignments::SaveToFile", fileName, true);
}

void OpticsAlignments::LoadFromFile(const std::wstring& fileName)
{
    SaveOrLoad(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::LoadFromFile", "Qyr::Tem::Kelvo::Base::OpticsAlignments::LoadFromFile", fileName, false);
}

// Common body of the two custom path methods. These members exist on revision 6 alone, so there is
// no fallback to an older revision as in SaveOrLoad; IsCustomPathSupported makes the same query
// and can be asked beforehand.
void OpticsAlignments::CustomPath(const wchar_t* name, const char* body, const std::wstring& path, const std::wstring& fileName, bool save)
{
    RunFacade(name, [&] {
        auto r6 = RequireAs<OpticsLib::IOpticsAlignments6>(m_server.Get());
        LogFuncParamValues(BodyName(body), "fileName", fileName);
        // Folder and file stay separate strings and are not joined here. The server takes the
        // folder first, and since both are BSTRs a swapped order would still compile.
        OpticsAlignmentsDetail::WideBstr folder(path);
        OpticsAlignmentsDetail::WideBstr file(fileName);
        CallComMethod(r6.p, save ? &OpticsLib::IOpticsAlignments6::SaveToFileCustomPath : &OpticsLib::IOpticsAlignments6::LoadFromFileCustomPath,
                      folder.value, file.value);
    });
}

void OpticsAlignments::SaveToFileCustomPath(const std::wstring& path, const std::wstring& fileName)
{
    CustomPath(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SaveToFileCustomPath",
               "Qyr::Tem::Kelvo::Base::OpticsAlignments::SaveToFileCustomPath", path, fileName, true);
}

void OpticsAlignments::LoadFromFileCustomPath(const std::wstring& path, const std::wstring& fileName)
{
    CustomPath(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::LoadFromFileCustomPath",
               "Qyr::Tem::Kelvo::Base::OpticsAlignments::LoadFromFileCustomPath", path, fileName, false);
}

std::wstring OpticsAlignments::GetContent()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetContent", [this] {
        auto r5 = RequireAs<OpticsLib::IOpticsAlignments5>(m_server.Get());
        BSTR content = nullptr;
        CallComMethod(r5.p, &OpticsLib::IOpticsAlignments5::GetContent, &content);
        // The text is copied before the BSTR is freed, since the string that the server handed
        // over must not be read after SysFreeString.
        const std::wstring text = OpticsAlignmentsDetail::ToWide(content);
        SysFreeString(content);
        return text;
    });
}

std::vector<std::wstring> OpticsAlignments::GetSections()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetSections", [this] {
        auto r5 = RequireAs<OpticsLib::IOpticsAlignments5>(m_server.Get());
        SAFEARRAY* array = nullptr;
        CallComMethod(r5.p, &OpticsLib::IOpticsAlignments5::GetSections, &array);
        // The list object holds the BSTRs while the loop below copies them, so `names` has to
        // outlive the loop.
        BstrList names{ReadBstrArray(array, "GetSections")};
        std::vector<std::wstring> sections;
        // A null entry becomes an empty string, so the result has as many elements as the list:
        // the entries "A", null, "B" give three strings with the middle one empty.
        for (BSTR name : names.texts)
            sections.push_back(OpticsAlignmentsDetail::ToWide(name));
        return sections;
    });
}

// Works in two steps on the server: the content and section names are handed over first, then
// ApplyContent is called. Needs revision 5, the one that IsGetSetContentSupported tests.
void OpticsAlignments::SetContent(const std::wstring& content, const std::vector<std::wstring>& sections)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetContent", [&] {
        auto r5 = RequireAs<OpticsLib::IOpticsAlignments5>(m_server.Get());
        BstrList names;
        for (const auto& section : sections) {
            // Each BSTR goes into the list as soon as it is made, so if a later allocation throws,
            // the earlier strings are already in the list's hands. An empty section name is sent
            // as null, the reverse of how GetSections reads one.
            names.texts.push_back(section.empty() ? nullptr : SysAllocStringLen(section.data(), static_cast<UINT>(section.size())));
            // An entry for an empty name is null by design, so only a null for a name with
            // characters counts as out of memory.
            if (!section.empty() && !names.texts.back())
                throw ATL::CAtlException(E_OUTOFMEMORY);
        }
        SafeArrayHolder array(MakeBstrArray(names.texts));
        OpticsAlignmentsDetail::WideBstr text(content);
        CallComMethod(r5.p, &OpticsLib::IOpticsAlignments5::SetContent, text.value, array.Get());
        // Takes no arguments and so acts on what the call before it delivered; the two calls must
        // keep this order.
        CallComMethod(r5.p, &OpticsLib::IOpticsAlignments5::ApplyContent);
    });
}

void OpticsAlignments::SaveToRegistry()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SaveToRegistry", [this] {
        // Uses RequireAs and not BaseRevision, so a server without the interface raises whatever
        // RequireAs throws rather than one of the two exceptions chosen there.
        auto base = RequireAs<OpticsLib::IOpticsAlignments>(m_server.Get());
        CallComMethod(base.p, &OpticsLib::IOpticsAlignments::SaveToRegistry);
    });
}

IDistortionCorrection& OpticsAlignments::GetDistortionCorrection()
{
    // The explicit reference return type is needed: with plain deduction the lambda would return
    // by value and the caller would get a copy instead of the cached object.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetDistortionCorrection", [this]() -> IDistortionCorrection& {
        // The inner lambda is the factory for the cache and asks the server for the child object
        // when there is none yet. Later calls return the same DistortionCorrection, whose lifetime
        // is tied to this object.
        return m_distortionCorrection.Get([this] {
            auto base = RequireAs<OpticsLib::IOpticsAlignments>(m_server.Get());
            MtaComPtr<IUnknown> child = GetObject(base.p, &OpticsLib::IOpticsAlignments::GetDistortionCorrection);
            // The child gets the latency manager of this object, so its setters record their
            // operations in the same place.
            return std::make_shared<DistortionCorrection>(child.Get(), m_latencyManager);
        });
    });
}

IAcDeflectorHardwareCorrection& OpticsAlignments::GetStemBeamHardwareCorrection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetStemBeamHardwareCorrection", [this]() -> IAcDeflectorHardwareCorrection& {
        // Cached like the distortion correction, but built without a latency manager: the setters
        // of the hardware correction and its data record no operation.
        return m_stemBeamHardwareCorrection.Get([this] {
            auto base = RequireAs<OpticsLib::IOpticsAlignments>(m_server.Get());
            MtaComPtr<IUnknown> child = GetObject(base.p, &OpticsLib::IOpticsAlignments::GetStemBeamHardwareCorrection);
            return std::make_shared<AcDeflectorHardwareCorrection>(child.Get());
        });
    });
}

// Tests for a revision by querying its interface and dropping the pointer again. No result is
// kept, so every call asks the server anew.
template <typename I>
bool OpticsAlignments::Answers(const wchar_t* name)
{
    return RunFacade(name, [this] { return QueryAs<I>(m_server.Get()) != nullptr; });
}

// Four support tests ask for revision 3 and log under one shared name, so a log line does not tell
// which of them was called. They stay separate methods because each answers for a different
// feature of the interface.
bool OpticsAlignments::IsInitIntensityZoomSupported()
{
    return Answers<OpticsLib::IOpticsAlignments3>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments3Supported");
}
bool OpticsAlignments::IsClearFocusCorrectionListSupported()
{
    return Answers<OpticsLib::IOpticsAlignments3>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments3Supported");
}
bool OpticsAlignments::IsSetAllIntensityListSupported()
{
    return Answers<OpticsLib::IOpticsAlignments3>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments3Supported");
}
bool OpticsAlignments::IsSetAllMonoIntensityListSupported()
{
    return Answers<OpticsLib::IOpticsAlignments3>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments3Supported");
}
// Answers for GetContent, GetSections and SetContent together, as all three require revision 5.
bool OpticsAlignments::IsGetSetContentSupported()
{
    return Answers<OpticsLib::IOpticsAlignments5>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments5Supported");
}
bool OpticsAlignments::IsCustomPathSupported()
{
    return Answers<OpticsLib::IOpticsAlignments6>(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments6Supported");
}

// ---- optics alignments: values -----------------------------------------------------------------

template <typename Getter>
double OpticsAlignments::GetNumber(const wchar_t* name, Getter getter, bool serverVersionGate)
{
    // `getter` is a pointer to a member of the base interface that fills a double. The value
    // starts at 0, and the gate flag merely decides which exception a server without the interface
    // causes.
    return RunFacade(name, [&] {
        auto base = OpticsAlignmentsDetail::BaseRevision(m_server.Get(), serverVersionGate);
        double value = 0;
        CallComMethod(base.p, getter, &value);
        return value;
    });
}

// The gun-crossover family (server-version gate) logs before the query, the others after it.
template <typename Setter>
void OpticsAlignments::SetNumber(const wchar_t* name, const char* body, const char* operation, Setter setter, double value, bool serverVersionGate)
{
    // The order of logging shows when the interface is missing: SetGunCrossover(0.5), with the
    // gate, leaves a line with 0.5 and then throws, while SetFocusPreset(0.5) throws without
    // logging the value.
    RunFacade(name, [&] {
        if (serverVersionGate)
            LogTypedParam(BodyName(body), "value", value);
        auto base = OpticsAlignmentsDetail::BaseRevision(m_server.Get(), serverVersionGate);
        if (!serverVersionGate)
            LogTypedParam(BodyName(body), "value", value);
        RecordOperation(m_latencyManager, "OpticsAlignments", operation);
        CallComMethod(base.p, setter, value);
    });
}

// Each use defines one getter and one setter. The names in the log and in the recorded operation
// are made from the facade names with the # operator, so renaming a method here renames its log
// entries too. The server's member names are separate arguments because they can differ.
#define QYR_OPTICS_NUMBER(Get, Set, ServerGet, ServerSet, gate)                                                           \
    double OpticsAlignments::Get()                                                                                        \
    {                                                                                                                     \
        return GetNumber(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::" #Get, &OpticsLib::IOpticsAlignments::ServerGet, gate); \
    }                                                                                                                     \
    void OpticsAlignments::Set(double value)                                                                              \
    {                                                                                                                     \
        SetNumber(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::" #Set, "Qyr::Tem::Kelvo::Base::OpticsAlignments::" #Set, #Set, \
                  &OpticsLib::IOpticsAlignments::ServerSet, value, gate);                                                    \
    }
// In these uses the STEM intensity preset is the one whose server members are named differently
// from the facade methods. The last argument is the gate, and it has to match between getter and
// setter, which one shared line ensures.
QYR_OPTICS_NUMBER(GetIntensityList, SetIntensityList, GetIntensityList, SetIntensityList, false)
QYR_OPTICS_NUMBER(GetIntensityPreset, SetIntensityPreset, GetIntensityPreset, SetIntensityPreset, false)
QYR_OPTICS_NUMBER(GetGunCrossover, SetGunCrossover, GetGunCrossover, SetGunCrossover, true)
QYR_OPTICS_NUMBER(GetFocusCorrection, SetFocusCorrection, GetFocusCorrection, SetFocusCorrection, true)
QYR_OPTICS_NUMBER(GetSpotsizeDependentStemIntensityPreset, SetSpotsizeDependentStemIntensityPreset, GetStemIntensityPreset,
                  SetStemIntensityPreset, true)
QYR_OPTICS_NUMBER(GetFocusPreset, SetFocusPreset, GetFocusPreset, SetFocusPreset, false)
#undef QYR_OPTICS_NUMBER

double OpticsAlignments::GetCondenserCalibration()
{
    // Written out by hand because the macro above would also define a setter, and this value is
    // read-only here.
    return GetNumber(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetCondenserCalibration", &OpticsLib::IOpticsAlignments::GetCondenserCalibration, false);
}

double OpticsAlignments::GetCondenserCalibrationForMode(ObjectiveMode objectiveMode, ProbeMode probeMode, IlluminationMode illuminationMode)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetCondenserCalibrationForMode", [&] {
        auto base = OpticsAlignmentsDetail::BaseRevision(m_server.Get(), false);
        // Logged before the conversions below, so the line shows the modes as the caller gave
        // them.
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::OpticsAlignments::GetCondenserCalibrationForMode"),
                           "objectiveMode, probeMode, illuminationMode", objectiveMode, probeMode, illuminationMode);
        // Each facade mode is converted to the server's own enumeration. The three server types
        // are distinct, so the compiler catches a wrong order in the call below.
        const auto objective = enum_cast<OpticsLib::enObjectiveMode>(objectiveMode);
        const auto probe = enum_cast<OpticsLib::enProbeMode>(probeMode);
        const auto illumination = enum_cast<OpticsLib::enIlluminationMode>(illuminationMode);
        double value = 0;
        CallComMethod(base.p, &OpticsLib::IOpticsAlignments::GetCondenserCalibrationForMode, objective, probe, illumination, &value);
        return value;
    });
}

// Returns true without asking the server, as do the three methods after it. The values they stand
// for are members of the base interface, and if a server lacks that interface it is the getter or
// setter that throws, through BaseRevision.
bool OpticsAlignments::IsGunCrossoverSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsGunCrossoverSupported");
    return true;
}
bool OpticsAlignments::IsFocusCorrectionSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsFocusCorrectionSupported");
    return true;
}
bool OpticsAlignments::IsSpotsizeDependentStemIntensityPresetSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsSpotsizeDependentStemIntensityPresetSupported");
    return true;
}
bool OpticsAlignments::IsFocusPresetSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::IsFocusPresetSupported");
    return true;
}

Matrix2x3 OpticsAlignments::GetImageShiftToBeamShiftConversionMatrix()
{
    // Reads two rows of three columns, so it cannot share GetMatrix2x2, which would drop the third
    // column.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetImageShiftToBeamShiftConversionMatrix", [this] {
        auto base = OpticsAlignmentsDetail::BaseRevision(m_server.Get(), false);
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(base.p, &OpticsLib::IOpticsAlignments::GetImageShiftToBeamShift, &matrix);
        return ReadServerMatrix2x3(matrix);
    });
}

void OpticsAlignments::SetImageShiftToBeamShiftConversionMatrix(const Matrix2x3& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetImageShiftToBeamShiftConversionMatrix", [&] {
        auto base = OpticsAlignmentsDetail::BaseRevision(m_server.Get(), false);
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::OpticsAlignments::SetImageShiftToBeamShiftConversionMatrix"), "matrix", value);
        auto matrix = NewServerMatrix();
        // All six elements: the translation terms a13 and a23 reach the server too.
        WriteServerMatrix2x3(matrix.Get(), value);
        RecordOperation(m_latencyManager, "OpticsAlignments", "SetImageShiftToBeamShiftConversionMatrix");
        CallComMethod(base.p, &OpticsLib::IOpticsAlignments::SetImageShiftToBeamShift, static_cast<IUnknown*>(matrix.Get()));
    });
}


Matrix2x2 OpticsAlignments::GetAstigmatismCorrectionConversionMatrix()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetAstigmatismCorrectionConversionMatrix",
                     [this] { return OpticsAlignmentsDetail::GetMatrix2x2(m_server.Get(), &OpticsLib::IOpticsAlignments::GetAstigmatismCorrection); });
}

void OpticsAlignments::SetAstigmatismCorrectionConversionMatrix(const Matrix2x2& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAstigmatismCorrectionConversionMatrix", [&] {
        // Full name first and short operation name second, the order that SetMatrix2x2 expects.
        OpticsAlignmentsDetail::SetMatrix2x2(m_server.Get(), "Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAstigmatismCorrectionConversionMatrix",
                     "SetAstigmatismCorrectionConversionMatrix", &OpticsLib::IOpticsAlignments::SetAstigmatismCorrection, value, m_latencyManager);
    });
}

Matrix2x2 OpticsAlignments::GetComaCorrectionConversionMatrix()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::GetComaCorrectionConversionMatrix",
                     [this] { return OpticsAlignmentsDetail::GetMatrix2x2(m_server.Get(), &OpticsLib::IOpticsAlignments::GetComaCorrection); });
}

void OpticsAlignments::SetComaCorrectionConversionMatrix(const Matrix2x2& value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetComaCorrectionConversionMatrix", [&] {
        OpticsAlignmentsDetail::SetMatrix2x2(m_server.Get(), "Qyr::Tem::Kelvo::Base::OpticsAlignments::SetComaCorrectionConversionMatrix",
                     "SetComaCorrectionConversionMatrix", &OpticsLib::IOpticsAlignments::SetComaCorrection, value, m_latencyManager);
    });
}

// Members 27 and 28, as the revision's member table says.
void OpticsAlignments::InitIntensityZoom()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::InitIntensityZoom", [this] {
        // Needs revision 3. IsInitIntensityZoomSupported makes the same query, so a caller can ask
        // it first instead of handling the exception.
        auto r3 = RequireAs<OpticsLib::IOpticsAlignments3>(m_server.Get());
        RecordOperation(m_latencyManager, "OpticsAlignments", "InitIntensityZoom");
        CallComMethod(r3.p, &OpticsLib::IOpticsAlignments3::InitIntensityZoom);
    });
}

void OpticsAlignments::ClearFocusCorrectionList()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::ClearFocusCorrectionList", [this] {
        // The interface is fetched before the operation is recorded, so a server without revision
        // 3 leaves no record of a clearing that was not attempted.
        auto r3 = RequireAs<OpticsLib::IOpticsAlignments3>(m_server.Get());
        RecordOperation(m_latencyManager, "OpticsAlignments", "ClearFocusCorrectionList");
        CallComMethod(r3.p, &OpticsLib::IOpticsAlignments3::ClearFocusCorrectionList);
    });
}

void OpticsAlignments::SetAllIntensityList(const std::vector<double>& intensityList)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAllIntensityList", [&] {
        // The whole list is logged before the query, so the values appear in the log even when
        // revision 3 is missing and the call throws.
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAllIntensityList"), "intensityList", intensityList);
        auto r3 = RequireAs<OpticsLib::IOpticsAlignments3>(m_server.Get());
        // Keeps ownership of the array on this side; it is passed on with Get and lives until the
        // server call has returned. An empty list is sent as an array of zero elements.
        SafeArrayHolder array(OpticsAlignmentsDetail::MakeNumberArray(intensityList));
        // Recorded under the same operation name as the single-value SetIntensityList, so the
        // latency manager sees no difference between the two.
        RecordOperation(m_latencyManager, "OpticsAlignments", "SetIntensityList");
        CallComMethod(r3.p, &OpticsLib::IOpticsAlignments3::SetIntensityListArray, array.Get());
    });
}

void OpticsAlignments::SetAllMonoIntensityList(const std::vector<double>& monoIntensityList)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAllMonoIntensityList", [&] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::OpticsAlignments::SetAllMonoIntensityList"), "monoIntensityList",
                           monoIntensityList);
        auto r3 = RequireAs<OpticsLib::IOpticsAlignments3>(m_server.Get());
        SafeArrayHolder array(OpticsAlignmentsDetail::MakeNumberArray(monoIntensityList));
        // The recorded name leaves out the "All" of the method name, as in SetAllIntensityList;
        // code that looks operations up by name has to use this shorter form.
        RecordOperation(m_latencyManager, "OpticsAlignments", "SetMonoIntensityList");
        CallComMethod(r3.p, &OpticsLib::IOpticsAlignments3::SetMonoIntensityListArray, array.Get());
    });
}

// ---- AC-deflector hardware correction ------------------------------------------------------------

namespace HardwareCorrectionDetail {
using Correction = Rask4::Com::RaskOpticsLib::IAcDeflectorHardwareCorrection;
using CorrectionData = Rask4::Com::RaskOpticsLib::IAcDeflectorHardwareCorrectionData;

// Shared by the getters for the current, minimum and maximum switch index, which differ in the
// member pointer alone. It opens no RunFacade itself, as each caller already runs inside one.
std::uint32_t ReadIndex(IUnknown* held, HRESULT (Correction::*member)(std::uint32_t*))
{
    auto correction = RequireAs<Correction>(held);
    std::uint32_t index = 0;
    CallComMethod(correction.p, member, &index);
    return index;
}
} // namespace HardwareCorrectionDetail

std::uint32_t AcDeflectorHardwareCorrection::GetCurrentCoarseAttenuatorSwitchIndex()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::GetCurrentCoarseAttenuatorSwitchIndex", [this] {
        return HardwareCorrectionDetail::ReadIndex(m_server.Get(), &HardwareCorrectionDetail::Correction::GetCurrentSwitchIndex);
    });
}

std::uint32_t AcDeflectorHardwareCorrection::GetMinimumCoarseAttenuatorSwitchIndex()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::GetMinimumCoarseAttenuatorSwitchIndex", [this] {
        return HardwareCorrectionDetail::ReadIndex(m_server.Get(), &HardwareCorrectionDetail::Correction::GetMinimumSwitchIndex);
    });
}

std::uint32_t AcDeflectorHardwareCorrection::GetMaximumCoarseAttenuatorSwitchIndex()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::GetMaximumCoarseAttenuatorSwitchIndex", [this] {
        return HardwareCorrectionDetail::ReadIndex(m_server.Get(), &HardwareCorrectionDetail::Correction::GetMaximumSwitchIndex);
    });
}

// The switch index is passed to the server as given and is not compared with the minimum and
// maximum that the getters above report; a caller that needs a valid index has to read those
// first.
std::shared_ptr<IAcDeflectorHardwareCorrectionData>
AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(std::uint32_t switchIndex)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex",
                     [&]() -> std::shared_ptr<IAcDeflectorHardwareCorrectionData> {
                         auto correction = RequireAs<HardwareCorrectionDetail::Correction>(m_server.Get());
                         LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::"
                                                "GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex"),
                                       "switchIndex", switchIndex);
                         auto data = CallComMethod(correction.p, &HardwareCorrectionDetail::Correction::GetCorrections, switchIndex);
                         // The result wraps the server's data object and does not copy its values,
                         // so every GetCorrectionValue on it is a further server call.
                         return std::make_shared<AcDeflectorHardwareCorrectionData>(data.p);
                     });
}

// Copies the values out of `corrections` through its interface, so any implementation will do, not
// just the wrapper returned by the getter. They are written into the data object that the server
// supplies for this index, which is then handed back.
void AcDeflectorHardwareCorrection::SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(
    std::uint32_t switchIndex, std::shared_ptr<IAcDeflectorHardwareCorrectionData> corrections)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex", [&] {
        // Checked before the server is contacted, so a null argument changes nothing there.
        if (!corrections)
            throw KelvoException("SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex: no correction data given");
        auto correction = RequireAs<HardwareCorrectionDetail::Correction>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrection::SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex"),
                      "switchIndex", switchIndex);
        auto fetched = CallComMethod(correction.p, &HardwareCorrectionDetail::Correction::GetCorrections, switchIndex);
        auto data = RequireAs<HardwareCorrectionDetail::CorrectionData>(fetched.p);
        // Runs over the eight deflectors numbered 0 to 7 and uses plain casts, so both
        // enumerations must number them alike: round 3 reads AcDeflector 3 and writes
        // enAcDeflector 3. A further deflector would need a higher bound. If `corrections` is the
        // wrapper class, the loop makes 16 server calls, one read and one write per round.
        for (std::int32_t number = 0; number <= 7; ++number) {
            // If this read throws part way through, SetCorrections below is not reached.
            const double value = corrections->GetCorrectionValue(static_cast<AcDeflector>(number));
            CallComMethod(data.p, &HardwareCorrectionDetail::CorrectionData::SetCorrectionValue,
                          static_cast<Rask4::Com::RaskOpticsLib::enAcDeflector>(number), value);
        }
        // `data` and `fetched` are two interfaces of one object, so the values written through
        // `data` go along with `fetched`. The index must be the one used for fetching.
        CallComMethod(correction.p, &HardwareCorrectionDetail::Correction::SetCorrections, switchIndex, fetched.p);
    });
}

double AcDeflectorHardwareCorrectionData::GetCorrectionValue(AcDeflector acDeflector)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrectionData::GetCorrectionValue", [&] {
        auto data = RequireAs<HardwareCorrectionDetail::CorrectionData>(m_server.Get());
        // The argument is logged before it is converted, so the log shows the facade's value even
        // if the conversion fails.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrectionData::GetCorrectionValue"), "acDeflector", acDeflector);
        const auto serverValue = enum_cast<Rask4::Com::RaskOpticsLib::enAcDeflector>(acDeflector);
        double value = 0;
        CallComMethod(data.p, &HardwareCorrectionDetail::CorrectionData::GetCorrectionValue, serverValue, &value);
        return value;
    });
}

// Writes one value into the data object held by this wrapper and makes no SetCorrections call
// itself. To hand the data over for a switch index, pass the wrapper to
// SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex.
void AcDeflectorHardwareCorrectionData::SetCorrectionValue(AcDeflector acDeflector, double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrectionData::SetCorrectionValue", [&] {
        auto data = RequireAs<HardwareCorrectionDetail::CorrectionData>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::AcDeflectorHardwareCorrectionData::SetCorrectionValue"), "acDeflector, value",
                      acDeflector, value);
        const auto serverValue = enum_cast<Rask4::Com::RaskOpticsLib::enAcDeflector>(acDeflector);
        CallComMethod(data.p, &HardwareCorrectionDetail::CorrectionData::SetCorrectionValue, serverValue, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
