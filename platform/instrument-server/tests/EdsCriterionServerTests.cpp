// The X-ray detector's stop criteria as a COM client makes them: a real-time and a live-time
// criterion keep their time and refuse one that is not a finite number of at least 0.
#include "InstrumentServer/InstrumentServer.h"
#include "RaskAcquisitionEdxLib/ILiveTimeCriterion.h"
#include "RaskAcquisitionEdxLib/IRealTimeCriterion.h"
#include "ServerTestSupport.h"

#include <atlbase.h>

#include <gtest/gtest.h>

#include <cmath>

namespace EdsCriterionServerTests {

namespace Server = Qyr::InstrumentServer;
namespace EdxLib = Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib;

using EdsCriterionFixture = ServerTestSupport::InstalledServerFixture;

// Works for both criterion types, as each interface has the same SetTime and GetTime. A failed
// ASSERT here leaves only this helper, so the caller still goes on to its next criterion.
template <typename Criterion>
void ExpectTimesRefused(const CLSID& clsid)
{
    ATL::CComPtr<Criterion> criterion;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(Criterion), reinterpret_cast<void**>(&criterion)), S_OK);
    // An accepted time that no row below uses: a refused call that stored its argument anyway
    // would show in the read-back.
    ASSERT_EQ(criterion->SetTime(2.0), S_OK);
    // Minus infinity expects the finite-number text, so finiteness has to be judged before the
    // sign.
    const struct {
        double seconds;
        const wchar_t* text;
    } rows[] = {{std::nan(""), L"The stop time must be a finite number."},
                {HUGE_VAL, L"The stop time must be a finite number."},
                {-HUGE_VAL, L"The stop time must be a finite number."},
                {-1.0, L"A stop time cannot be negative."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(criterion->SetTime(row.seconds), E_INVALIDARG);
        EXPECT_EQ(ServerTestSupport::ErrorText(), row.text);
        // Starting from 0 makes a GetTime that succeeds without writing its result fail the
        // comparison with 2.0.
        double seconds = 0;
        ASSERT_EQ(criterion->GetTime(&seconds), S_OK);
        EXPECT_EQ(seconds, 2.0);
    }
}

TEST_F(EdsCriterionFixture, AStopTimeThatIsNotAFiniteNumberOfAtLeastZeroIsRefusedAndTheTimeKept)
{
    {
        // The braces end this trace before the live-time run, so each failure names one criterion.
        SCOPED_TRACE("real time");
        ExpectTimesRefused<EdxLib::IRealTimeCriterion>(EdxLib::CLSID_RealTimeCriterion);
    }
    {
        SCOPED_TRACE("live time");
        ExpectTimesRefused<EdxLib::ILiveTimeCriterion>(EdxLib::CLSID_LiveTimeCriterion);
    }
}

} // namespace EdsCriterionServerTests
