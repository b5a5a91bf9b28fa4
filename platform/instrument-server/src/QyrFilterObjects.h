#pragma once
// The simulated in-column filter service's devices (high tensions, supported settings, multipoles,
// slit service, coarse prism alignment, normalizations, tunings, corrections, undo history, named
// properties) and the post-column service's lenses. The filter object (EnergyFilterObjects.cpp)
// hands them out; their state lives in the server's table ("EnergyFilter.*"), the slit's moves and
// the normalizations' runs on the server's clock here.

#include "ServerCore.h"

#include <map>
#include <string>

namespace Qyr::InstrumentServer::Detail {

// Of the filter's objects (EnergyFilterObjects.cpp): a range object over "<setting>Min" and
// "<setting>Max", a list of "Dispersion" or "Magnification" entries, and the named values of a
// server measurement result as "name=value;" pairs (empty for anything else).
HRESULT HandOutEnergyFilterRange(IUnknown** out, const std::string& setting);
HRESULT HandOutEnergyFilterList(IUnknown** out, const char* list);
std::wstring MeasurementResultText(IUnknown* result);

namespace QyrFilter {

void AddDefaults(std::map<std::string, Value>& settings);

// High tensions: the supported list, the present one, the staged one (method 9) and its
// application (method 10).
HRESULT HandOutHighTensionList(IUnknown** out);
HRESULT HandOutHighTension(IUnknown** out);
HRESULT StageHighTension(IUnknown* highTension);
HRESULT ApplyHighTension();
HRESULT HandOutSupportedSettings(IUnknown** out);
HRESULT HandOutMultipoles(IUnknown** out);
HRESULT HandOutVirtualMultipoles(IUnknown** out);
HRESULT HandOutSlit(IUnknown** out);
HRESULT HandOutCoarsePrismAlignment(IUnknown** out);
HRESULT HandOutNormalization(std::int32_t serverSubsystem, IUnknown** out);

// "Tunings" or "Corrections" as a name array (form "EnergyFilter.NamesArrayForm").
HRESULT Names(SAFEARRAY** out, const char* list);
HRESULT Tune(BSTR name, double value);
HRESULT Correct(BSTR name, IUnknown* result, double value);

// The undo history.
HRESULT CreateRestorePoint(BSTR description);
HRESULT Revert();
HRESULT Redo();
HRESULT ClearHistory();
HRESULT RestorePointEnabled(VARIANT_BOOL* out, bool redo);
HRESULT LastDescription(BSTR* out, bool redo);

HRESULT GetProperty(BSTR name, double* out);
HRESULT SetProperty(BSTR name, double value);

// The post-column service's lens list.
HRESULT HandOutGatanLenses(IUnknown** out);

// Where the slit elements put the energy model's slit, both in eV: the shift of the whole window
// (element 0 away from its zero-energy position) and how far the far blade (element 1) stands
// beyond the facade's window (positive: opened, from its reference position towards 0; negative:
// closed in, towards 200).
double SlitWindowShift();
double SlitFarBladeOpening();

} // namespace QyrFilter
} // namespace Qyr::InstrumentServer::Detail
