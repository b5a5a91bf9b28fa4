// The simulated server's focus objects. The ZIV focus ("Focus.Ziv.*") and the STEM focus's two
// pairs ("Focus.StemIntensity.*", "Focus.StemObjective.*") each keep a focus and a reference:
// the defocus is the focus minus the reference, so writing the defocus moves the focus, and a
// reset makes the reference the present focus. The ZIV focus alignments keep the calibration
// factor ("Focus.Ziv.CalibrationFactor"). Which revisions an object answers follows the server
// version and DropInterface; every call is recorded with the interface and position it came
// through.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskOpticsLib/RaskFocus.h"

namespace Qyr::InstrumentServer::Detail {

namespace FocusDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// One focus with its reference, under `prefix` ("Focus.Ziv", ...).
class FocusPair {
public:
    // Only the two setting names are built here: "Focus.Ziv" gives "Focus.Ziv.Focus" and
    // "Focus.Ziv.Reference". The values stay in the server, so two pairs with the same prefix
    // share one focus, and a new prefix needs its two entries in AddFocusDefaults.
    explicit FocusPair(std::string prefix) : m_focus(prefix + ".Focus"), m_reference(prefix + ".Reference") {}

    HRESULT ReadFocus(double* out) const { return Out(out, Real(m_focus)); }
    // The reference stays as it is, so writing the focus also shifts the defocus: with both at
    // 0.42, writing 0.45 makes ReadDefocus give 0.03. A value that CheckTarget refuses leaves the
    // focus unchanged.
    HRESULT WriteFocus(double value) const
    {
        if (const HRESULT hr = CheckTarget(value, L"The focus"); FAILED(hr))
            return hr;
        Server::Instance().Set(m_focus, value);
        return S_OK;
    }
    HRESULT ReadDefocus(double* out) const { return Out(out, Real(m_focus) - Real(m_reference)); }
    HRESULT WriteDefocus(double value) const
    {
        if (const HRESULT hr = CheckTarget(value, L"The defocus"); FAILED(hr))
            return hr;
        // The new focus is counted from the reference and not from the present focus, so repeated
        // writes do not add up: with the reference at 0.42, writing a defocus of 0.01 twice gives
        // a focus of 0.43 both times.
        Server::Instance().Set(m_focus, Real(m_reference) + value);
        return S_OK;
    }
    HRESULT Reset() const
    {
        // Only the reference moves. Focus 0.45 with reference 0.42 becomes 0.45 with 0.45, so the
        // defocus reads 0 and later defocus writes count from 0.45.
        Server::Instance().Set(m_reference, Real(m_focus));
        return S_OK;
    }

private:
    // std::get<double> throws when the setting holds another type, so whatever writes these names
    // must store a double, not an integer.
    static double Real(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }
    static HRESULT Out(double* out, double value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    std::string m_focus;
    std::string m_reference;
};

// Keeps no value of its own: the factor lives in the server's settings, so ZivFocusObject can hand
// out this object from two getters, and a factor set through one is read through the other.
class FocusAlignmentsObject final : public ServerObject<Lib::IFocusAlignments> {
public:
    using I = Lib::IFocusAlignments;
    FocusAlignmentsObject() : ServerObject("ZivFocusAlignments") {}
    HRESULT GetFocusCalibrationFactor(double* out) override
    {
        // The entry line stands before the pointer test, so a call with a null pointer passes
        // through it too. Its number is the method's position in the interface and must stay in
        // step with it.
        QYR_SERVER_ENTER(I, 1);
        if (!out)
            return E_POINTER;
        *out = std::get<double>(Server::Instance().Get("Focus.Ziv.CalibrationFactor"));
        return S_OK;
    }
    HRESULT SetFocusCalibrationFactor(double value) override
    {
        QYR_SERVER_ENTER(I, 2);
        if (const HRESULT hr = CheckTarget(value, L"The focus calibration factor"); FAILED(hr))
            return hr;
        Server::Instance().Set("Focus.Ziv.CalibrationFactor", value);
        return S_OK;
    }
};

// One object answers both interfaces. The focus calls belong to the first; the second adds only
// GetFocusAlignments, at position 8 behind seven reserved slots. Both alignment getters hand out
// the same class of object.
class ZivFocusObject final : public ServerObject<Lib::IZivFocus, Lib::IZivFocus2> {
public:
    using I = Lib::IZivFocus;
    using Later = Lib::IZivFocus2;
    ZivFocusObject() : ServerObject("ZivFocus") {}

    HRESULT GetFocus(double* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        return m_pair.ReadFocus(out);
    }
    HRESULT SetFocus(double value) override
    {
        QYR_SERVER_ENTER(I, 2);
        return m_pair.WriteFocus(value);
    }
    HRESULT GetDefocus(double* out) override
    {
        QYR_SERVER_ENTER(I, 3);
        return m_pair.ReadDefocus(out);
    }
    HRESULT SetDefocus(double value) override
    {
        QYR_SERVER_ENTER(I, 4);
        return m_pair.WriteDefocus(value);
    }
    HRESULT ResetDefocus() override
    {
        QYR_SERVER_ENTER(I, 5);
        return m_pair.Reset();
    }
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 6, [](IUnknown** o) { return HandOut<FocusAlignmentsObject>(o); });
    }

    HRESULT Reserved1() override { return Reserved(1); }
    HRESULT Reserved2() override { return Reserved(2); }
    HRESULT Reserved3() override { return Reserved(3); }
    HRESULT Reserved4() override { return Reserved(4); }
    HRESULT Reserved5() override { return Reserved(5); }
    HRESULT Reserved6() override { return Reserved(6); }
    HRESULT Reserved7() override { return Reserved(7); }
    HRESULT GetFocusAlignments(IUnknown** out) override
    {
        return Getter<Later>(out, 8, [](IUnknown** o) { return HandOut<FocusAlignmentsObject>(o); });
    }

private:
    HRESULT Reserved(int position)
    {
        QYR_SERVER_ENTER(Later, position);
        return E_NOTIMPL;
    }
    FocusPair m_pair{"Focus.Ziv"};
};

// The STEM focus in its three revisions over the same two pairs.
class StemFocusObject final : public ServerObject<Lib::IStemFocus3, Lib::IStemFocus2, Lib::IStemFocus1> {
public:
    using R3 = Lib::IStemFocus3;
    using R2 = Lib::IStemFocus2;
    using R1 = Lib::IStemFocus1;
    // The same operation sits at a different position in each revision: reading the objective
    // focus is 8 in revision 3, 6 in revision 2 and 5 in revision 1. The V2 and V1 names keep the
    // overrides apart; one shared name would leave a single body that could not tell which
    // interface was called.
    StemFocusObject() : ServerObject("StemFocus") {}

    // ---- revision 3
    HRESULT GetIntensityFocus(double* out) override { QYR_SERVER_ENTER(R3, 1); return m_intensity.ReadFocus(out); }
    HRESULT SetIntensityFocus(double v) override { QYR_SERVER_ENTER(R3, 2); return m_intensity.WriteFocus(v); }
    // The raw calls touch no pair, but they hold positions 3 and 4, so the intensity defocus
    // follows at 5.
    HRESULT GetRawIntensityFocus(double*) override { return NotImplemented<R3>(3); }
    HRESULT SetRawIntensityFocus(double) override { return NotImplemented<R3>(4); }
    HRESULT GetIntensityDefocus(double* out) override { QYR_SERVER_ENTER(R3, 5); return m_intensity.ReadDefocus(out); }
    HRESULT SetIntensityDefocus(double v) override { QYR_SERVER_ENTER(R3, 6); return m_intensity.WriteDefocus(v); }
    // Resets exist in revision 3 only. A client of revision 2 or 1 can move the focus, but has no
    // call that moves the reference.
    HRESULT ResetIntensityDefocus() override { QYR_SERVER_ENTER(R3, 7); return m_intensity.Reset(); }
    HRESULT GetObjectiveFocus(double* out) override { QYR_SERVER_ENTER(R3, 8); return m_objective.ReadFocus(out); }
    HRESULT SetObjectiveFocus(double v) override { QYR_SERVER_ENTER(R3, 9); return m_objective.WriteFocus(v); }
    HRESULT GetRawObjectiveFocus(double*) override { return NotImplemented<R3>(10); }
    HRESULT SetRawObjectiveFocus(double) override { return NotImplemented<R3>(11); }
    HRESULT GetObjectiveDefocus(double* out) override { QYR_SERVER_ENTER(R3, 12); return m_objective.ReadDefocus(out); }
    HRESULT SetObjectiveDefocus(double v) override { QYR_SERVER_ENTER(R3, 13); return m_objective.WriteDefocus(v); }
    HRESULT ResetObjectiveDefocus() override { QYR_SERVER_ENTER(R3, 14); return m_objective.Reset(); }

    // ---- revision 2
    HRESULT GetIntensityFocusV2(double* out) override { QYR_SERVER_ENTER(R2, 1); return m_intensity.ReadFocus(out); }
    HRESULT SetIntensityFocusV2(double v) override { QYR_SERVER_ENTER(R2, 2); return m_intensity.WriteFocus(v); }
    HRESULT GetIntensityDefocusV2(double* out) override { QYR_SERVER_ENTER(R2, 3); return m_intensity.ReadDefocus(out); }
    HRESULT SetIntensityDefocusV2(double v) override { QYR_SERVER_ENTER(R2, 4); return m_intensity.WriteDefocus(v); }
    HRESULT Reserved5V2() override { return NotImplemented<R2>(5); }
    HRESULT GetObjectiveFocusV2(double* out) override { QYR_SERVER_ENTER(R2, 6); return m_objective.ReadFocus(out); }
    HRESULT SetObjectiveFocusV2(double v) override { QYR_SERVER_ENTER(R2, 7); return m_objective.WriteFocus(v); }
    HRESULT GetObjectiveDefocusV2(double* out) override { QYR_SERVER_ENTER(R2, 8); return m_objective.ReadDefocus(out); }
    HRESULT SetObjectiveDefocusV2(double v) override { QYR_SERVER_ENTER(R2, 9); return m_objective.WriteDefocus(v); }

    // ---- revision 1
    HRESULT GetIntensityFocusV1(double* out) override { QYR_SERVER_ENTER(R1, 1); return m_intensity.ReadFocus(out); }
    HRESULT SetIntensityFocusV1(double v) override { QYR_SERVER_ENTER(R1, 2); return m_intensity.WriteFocus(v); }
    HRESULT GetIntensityDefocusV1(double* out) override { QYR_SERVER_ENTER(R1, 3); return m_intensity.ReadDefocus(out); }
    HRESULT SetIntensityDefocusV1(double v) override { QYR_SERVER_ENTER(R1, 4); return m_intensity.WriteDefocus(v); }
    HRESULT GetObjectiveFocusV1(double* out) override { QYR_SERVER_ENTER(R1, 5); return m_objective.ReadFocus(out); }
    HRESULT SetObjectiveFocusV1(double v) override { QYR_SERVER_ENTER(R1, 6); return m_objective.WriteFocus(v); }
    HRESULT GetObjectiveDefocusV1(double* out) override { QYR_SERVER_ENTER(R1, 7); return m_objective.ReadDefocus(out); }
    HRESULT SetObjectiveDefocusV1(double v) override { QYR_SERVER_ENTER(R1, 8); return m_objective.WriteDefocus(v); }

private:
    template <typename I>
    HRESULT NotImplemented(int position)
    {
        // The interface comes in as a template argument because the entry line takes the type as
        // well as the position. A getter's out pointer is not written, so the caller has to go by
        // the HRESULT.
        QYR_SERVER_ENTER(I, position);
        return E_NOTIMPL;
    }
    FocusPair m_intensity{"Focus.StemIntensity"};
    FocusPair m_objective{"Focus.StemObjective"};
};

} // namespace FocusDetail

HRESULT HandOutZivFocus(IUnknown** out) { return HandOut<FocusDetail::ZivFocusObject>(out); }
HRESULT HandOutStemFocus(IUnknown** out) { return HandOut<FocusDetail::StemFocusObject>(out); }

// Focus and reference start equal in each pair, so each defocus starts at 0. The values are
// written as doubles because FocusPair reads them with std::get<double>.
void AddFocusDefaults(std::map<std::string, Value>& settings)
{
    // ZIV focus and defocus in metres; the calibration factor has no unit.
    settings["Focus.Ziv.Focus"] = 0.0;
    settings["Focus.Ziv.Reference"] = 0.0;
    settings["Focus.Ziv.CalibrationFactor"] = 1.0;
    // STEM: the intensity (condenser) focus as a lens excitation fraction, the objective focus
    // in metres.
    settings["Focus.StemIntensity.Focus"] = 0.42;
    // Has to change together with the focus above: a focus of 0.45 against a reference of 0.42
    // would start the server with a defocus of 0.03.
    settings["Focus.StemIntensity.Reference"] = 0.42;
    settings["Focus.StemObjective.Focus"] = 0.0;
    settings["Focus.StemObjective.Reference"] = 0.0;
}

} // namespace Qyr::InstrumentServer::Detail
