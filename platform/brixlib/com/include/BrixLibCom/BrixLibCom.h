#pragma once
// The spectral library's COM face: the root object, the EDX quantifier object and the
// collections that configure it (background windows, element families, lines with their
// energies). Interfaces derive from IUnknown; their methods follow in the order listed. Every
// object may be used from any thread.

#include "BrixLib/Quantifier.h"

#include <unknwn.h>
#include <wtypes.h>

#include <memory>

namespace BrixLib {

// One energy window of the background fit (eV): its begin, then its end.
struct IBackgroundWindow : IUnknown {
    QYR_COM_UUID(IBackgroundWindow, "23C07D63-9E26-40B9-9CCC-72A75B138B02");
    virtual HRESULT get_Begin(double* energy) = 0;
    virtual HRESULT put_Begin(double energy) = 0;
    virtual HRESULT get_End(double* energy) = 0;
    virtual HRESULT put_End(double energy) = 0;
};

// Windows in the order they were added. Add keeps the window object (its later changes count).
struct IBackgroundWindows : IUnknown {
    QYR_COM_UUID(IBackgroundWindows, "164DF657-C2C0-47F4-B7AF-297CCC5E9F5C");
    virtual HRESULT Add(IBackgroundWindow* window) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG index, IBackgroundWindow** window) = 0;
};

// Element families to quantify: atomic number 1-98 and family 0 K, 1 L, 2 M.
struct IFamilies : IUnknown {
    QYR_COM_UUID(IFamilies, "5CE7C6BC-0931-4AEF-8760-BC17A149C1EC");
    virtual HRESULT Add(LONG atomicNumber, LONG family) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT GetItem(LONG index, LONG* atomicNumber, LONG* family) = 0;
};

// The energy data of one line of one element: its atomic number, energy (eV), peak height and
// width (eV, 0: the detector's width at that energy).
struct ILineEnergy : IUnknown {
    QYR_COM_UUID(ILineEnergy, "1CB616B2-9F9A-42A7-9D68-17F65907A99A");
    virtual HRESULT get_AtomicNumber(LONG* z) = 0;
    virtual HRESULT put_AtomicNumber(LONG z) = 0;
    virtual HRESULT get_Energy(double* energy) = 0;
    virtual HRESULT put_Energy(double energy) = 0;
    virtual HRESULT get_Height(double* height) = 0;
    virtual HRESULT put_Height(double height) = 0;
    virtual HRESULT get_Width(double* width) = 0;
    virtual HRESULT put_Width(double width) = 0;
};

// An X-ray line code (0-75) with the energy data of the element it is used for.
struct ILine : IUnknown {
    QYR_COM_UUID(ILine, "F71ED533-0875-4B39-835C-85EBC96F2E93");
    virtual HRESULT get_LineId(LONG* line) = 0;
    // Its family: 0 K, 1 L, 2 M.
    virtual HRESULT get_Family(LONG* family) = 0;
    // "Ka1", "La1", ... (Siegbahn where the line has a name, else IUPAC).
    virtual HRESULT get_Name(BSTR* name) = 0;
    // Null until set.
    virtual HRESULT get_Energy(ILineEnergy** energy) = 0;
    virtual HRESULT put_Energy(ILineEnergy* energy) = 0;
};

struct ILines : IUnknown {
    QYR_COM_UUID(ILines, "5A0C94C6-0B8C-4D91-BA84-636FCF1D07E8");
    virtual HRESULT Add(ILine* line) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG index, ILine** line) = 0;
};

// The EDX quantifier's settings. The collections are read when they are set (later changes to
// them do not count). Values outside the ranges given are E_INVALIDARG with error information,
// and the setting keeps its value.
struct IEdxQuantifier : IUnknown {
    QYR_COM_UUID(IEdxQuantifier, "FCDEA31B-B7FB-480F-82C3-4ECB0FBCFB71");
    // 0 none, 1 modelled continuum, 2 multi-polynomial through the windows.
    virtual HRESULT put_BackgroundMethod(LONG method) = 0;
    virtual HRESULT put_BackgroundWindows(IBackgroundWindows* windows) = 0;
    // The polynomial order (multi-polynomial) and the number of continuum terms (modelled), 0-10.
    virtual HRESULT put_BackgroundParameter(LONG parameter) = 0;
    // The fit's channel weighting: 1 Poisson (1/counts), 0 none.
    virtual HRESULT put_Weighting(LONG weighting) = 0;
    // Re-measurement of the energy calibration before quantifying: the offset search range (eV),
    // the relative dispersion search range and the minimum peak significance (σ). 0, 0, 0 is off.
    virtual HRESULT put_OffsetSearchRange(double electronVolts) = 0;
    virtual HRESULT put_DispersionSearchRange(double fraction) = 0;
    virtual HRESULT put_MinimumSignificance(double sigma) = 0;
    // Ionisation cross-section model, 0-5.
    virtual HRESULT put_CrossSectionMethod(LONG method) = 0;
    // 1 thin film, 2 with absorption correction.
    virtual HRESULT put_AbsorptionMode(LONG mode) = 0;
    virtual HRESULT put_Families(IFamilies* families) = 0;
    virtual HRESULT put_Lines(ILines* lines) = 0;
    // The begin energy (eV): channels below it do not take part.
    virtual HRESULT put_BeginEnergy(double electronVolts) = 0;
};

// The library's root object: quantifiers and line objects.
struct IBrix : IUnknown {
    QYR_COM_UUID(IBrix, "4449C580-C015-45CE-BD97-DFAC518F924D");
    // A new quantifier on the root's k-factor database.
    virtual HRESULT CreateQuantifier(IEdxQuantifier** quantifier) = 0;
    // A new line object of the line code (0-75; E_INVALIDARG otherwise).
    virtual HRESULT GetLine(LONG lineId, ILine** line) = 0;
};

// {DFE4D6AC-EFD0-4A06-8DF7-782237A9D97A}
inline constexpr CLSID CLSID_Brix = {0xDFE4D6AC, 0xEFD0, 0x4A06, {0x8D, 0xF7, 0x78, 0x22, 0x37, 0xA9, 0xD9, 0x7A}};
// {A1780E11-5640-4BFE-94D9-6C0394E0F356}
inline constexpr CLSID CLSID_EdxQuantifier = {0xA1780E11, 0x5640, 0x4BFE, {0x94, 0xD9, 0x6C, 0x03, 0x94, 0xE0, 0xF3, 0x56}};
// {705810E8-498C-4B75-A641-2FFD7C75676F}
inline constexpr CLSID CLSID_BackgroundWindows = {0x705810E8, 0x498C, 0x4B75, {0xA6, 0x41, 0x2F, 0xFD, 0x7C, 0x75, 0x67, 0x6F}};
// {27AB843D-1FF5-4CA9-BCCD-242EE96CE16F}
inline constexpr CLSID CLSID_BackgroundWindow = {0x27AB843D, 0x1FF5, 0x4CA9, {0xBC, 0xCD, 0x24, 0x2E, 0xE9, 0x6C, 0xE1, 0x6F}};
// {994FCEEB-3944-4588-A36D-8BE680E5D8B2}
inline constexpr CLSID CLSID_Families = {0x994FCEEB, 0x3944, 0x4588, {0xA3, 0x6D, 0x8B, 0xE6, 0x80, 0xE5, 0xD8, 0xB2}};
// {DFC97F98-DD5C-4DF1-9784-9BB1F9FB5E3F}
inline constexpr CLSID CLSID_Lines = {0xDFC97F98, 0xDD5C, 0x4DF1, {0x97, 0x84, 0x9B, 0xB1, 0xF9, 0xFB, 0x5E, 0x3F}};
// {32F8F328-0D85-4BCF-BA29-E27F7350BA90}
inline constexpr CLSID CLSID_LineEnergy = {0x32F8F328, 0x0D85, 0x4BCF, {0xBA, 0x29, 0xE2, 0x7F, 0x73, 0x50, 0xBA, 0x90}};

} // namespace BrixLib

namespace BrixLibStandIn {

// A root object whose quantifiers use `database` (the Displays library passes its own, with the
// user's k-factor table); CoCreateInstance of CLSID_Brix gives one on the model k-factors.
HRESULT CreateBrix(const Qyr::Imaging::Brix::KfactorDb& database, BrixLib::IBrix** root);

// The settings a quantifier object holds; E_INVALIDARG for an object of another library.
HRESULT GetQuantifierSettings(IUnknown* quantifier, Qyr::Imaging::Brix::EdxQuantifier::Settings& settings);

// A quantifier for spectra of the given calibration and length, with the object's settings, so
// that code quantifying through the COM object and code calling the library directly compute
// the same results. Throws std::invalid_argument for an object of another library and what the
// quantifier's constructor throws.
std::unique_ptr<Qyr::Imaging::Brix::EdxQuantifier> CreateEdxQuantifier(
    IUnknown* quantifier, const Qyr::Imaging::Brix::EdxQuantifier::SpectrumSettings& spectrum);

} // namespace BrixLibStandIn
