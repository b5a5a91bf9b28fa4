// The ZIV focus calibration factor. It makes no settling-time record.
#include "Base/OpticsFocus.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskFocus.h>

namespace Qyr::Tem::Kelvo::Base {

namespace TemFocusAlignmentsDetail {
using Alignments = Qyr::Tem::Rask4::Com::RaskOpticsLib::IFocusAlignments;
} // namespace TemFocusAlignmentsDetail

// Reads and writes one number, the calibration factor, on the alignments object that
// TemFocus::GetAlignments fetched, querying that object for its typed interface on each call.
double TemFocusAlignments::GetFocusCalibrationFactor()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocusAlignments::GetFocusCalibrationFactor", [this] {
        using TemFocusAlignmentsDetail::Alignments;
        auto typed = RequireAs<Alignments>(m_server.Get());
        double value = 0.0;
        CallComMethod(typed.p, &Alignments::GetFocusCalibrationFactor, &value);
        return value;
    });
}

void TemFocusAlignments::SetFocusCalibrationFactor(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemFocusAlignments::SetFocusCalibrationFactor", [&] {
        using TemFocusAlignmentsDetail::Alignments;
        // The query comes before the log line, so an object without the interface fails without
        // the value being logged. The factor then goes to the server as given, with no range check
        // here.
        auto typed = RequireAs<Alignments>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::TemFocusAlignments::SetFocusCalibrationFactor"), "value", value);
        CallComMethod(typed.p, &Alignments::SetFocusCalibrationFactor, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
