// The energy-filter device wrappers on the instrument test double: the slit, the drift tube and
// the settings restorer.
#include "energy-filter/DriftTube.h"
#include "energy-filter/EnergyFilterSettingsRestorer.h"
#include "energy-filter/Slit.h"

#include <GantryTesting/TestInstrument.h>
#include <Keelson/Exceptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace EnergyFilterWrapperTests {

namespace EF = Qyr::Prismo::Tasks::EnergyFilter;
namespace Testing = Qyr::Prismo::Testing;

class EnergyFilterWrapperTest : public testing::Test {
protected:
    EnergyFilterWrapperTest() { Instrument().SetHasEnergyFilter(true); }
    Testing::TestInstrument& Instrument() { return factory_->Instrument(); }
    Testing::TestEnergyFilter& Filter() { return Instrument().EnergyFilter(); }
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> Control() { return factory_->GetInstrumentControl(); }
    std::vector<std::string> CallsOf(const std::string& prefix) { return Instrument().Calls().CallsOf(prefix); }
    // The setter calls of the filter and its parts, in order.
    std::vector<std::string> Writes()
    {
        std::vector<std::string> writes;
        for (const auto& call : Instrument().Calls().Calls())
            if (call.find("::Set") != std::string::npos || call.find("::Insert") != std::string::npos ||
                call.find("::Retract") != std::string::npos)
                writes.push_back(call);
        return writes;
    }

    Testing::ScopedTestFactory factory_;
};

TEST_F(EnergyFilterWrapperTest, SlitMovesOnlyWhenNotWhereItShouldBe)
{
    for (bool inserted : {false, true}) {
        SCOPED_TRACE(inserted);
        Filter().Slit().SetInserted(inserted);
        Instrument().Calls().Clear();
        EF::Slit slit(Control());
        slit.Insert();
        slit.Retract();
        slit.Retract();
        const std::vector<std::string> moves = inserted ? std::vector<std::string>{"IEnergyFilterSlit::Retract"}
                                                        : std::vector<std::string>{"IEnergyFilterSlit::Insert", "IEnergyFilterSlit::Retract"};
        auto recorded = CallsOf("IEnergyFilterSlit::");
        recorded.erase(std::remove(recorded.begin(), recorded.end(), "IEnergyFilterSlit::IsInserted"), recorded.end());
        EXPECT_EQ(recorded, moves);
        EXPECT_FALSE(Filter().Slit().Inserted());
    }
}

TEST_F(EnergyFilterWrapperTest, SlitRefusesAMissingUnavailableOrSlitlessFilter)
{
    struct Case {
        bool present;
        bool available;
        bool slit;
        const char* text;
    };
    for (const Case& c : {Case{false, true, true, "Energy filter is not present."}, Case{true, false, true, "Energy filter is not available."},
                          Case{true, true, false, "Energy filter has no slit."}}) {
        Instrument().SetHasEnergyFilter(c.present);
        Filter().SetAvailable(c.available);
        Filter().SetHasSlit(c.slit);
        try {
            EF::Slit(Control()).Insert();
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(EnergyFilterWrapperTest, DriftTubeSetVoltage)
{
    struct Case {
        const char* name;
        double voltage;
        int active;                  // index of the setting made active, -1 for a failure
        std::optional<double> written;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"an exact value wins over an earlier range", 150.0, 1, std::nullopt, nullptr},
        {"within 1e-9 counts as exact", 150.0 + 5e-10, 1, std::nullopt, nullptr},
        {"a range's minimum is included", 0.0, 0, 0.0, nullptr},
        {"a range's maximum is excluded", 200.0, 1, 200.0, nullptr},
        {"no setting covers the voltage", 1000.0, -1, std::nullopt, "Drift-tube voltage is out of range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = Filter().MakeDriftTubeSetting(L"A", 50.0, 0.0, 200.0);
        auto second = Filter().MakeDriftTubeSetting(L"B", 150.0, 100.0, 400.0);
        Filter().SetDriftTubeSettings({first, second});
        Instrument().Calls().Clear();
        EF::DriftTube tube(Control());
        if (c.failure) {
            try {
                tube.SetVoltage(c.voltage);
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.failure);
            }
            EXPECT_EQ(Filter().ActiveDriftTube(), nullptr);
            continue;
        }
        tube.SetVoltage(c.voltage);
        const auto chosen = c.active == 0 ? first : second;
        EXPECT_EQ(Filter().ActiveDriftTube(), chosen);
        const auto writes = CallsOf("IEnergyFilterDriftTubeSetting::SetValue");
        EXPECT_EQ(writes.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(chosen->Value(), *c.written);
        }
        EXPECT_EQ(*tube.GetVoltage(), chosen->Value());
    }
}

TEST_F(EnergyFilterWrapperTest, DriftTubeWithoutSettings)
{
    EF::DriftTube tube(Control());
    EXPECT_FALSE(tube.IsSupported());
    Instrument().Calls().Clear();
    EXPECT_EQ(tube.GetVoltage(), std::nullopt);
    EXPECT_TRUE(CallsOf("IEnergyFilter::GetActiveDriftTubeSetting").empty());
    try {
        tube.SetVoltage(0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Setting the drift-tube voltage is not supported.");
    }
    // Settings but none active: no voltage.
    Filter().SetDriftTubeSettings({Filter().MakeDriftTubeSetting(L"A", 50.0, 0.0, 200.0)});
    EXPECT_EQ(tube.GetVoltage(), std::nullopt);
}

class RestorerTest : public EnergyFilterWrapperTest {
protected:
    RestorerTest()
    {
        Filter().SetStoredPrismShift(4.0);
        Filter().Calibration().SetStoredValue(12.0);
        Filter().SetStoredHighTensionShift(1.5);
        Filter().Slit().SetStoredWidth(7.0);
        Filter().Slit().SetInserted(false);
        tube_ = Filter().MakeDriftTubeSetting(L"A", 50.0, 0.0, 200.0);
        Filter().SetDriftTubeSettings({tube_});
        Filter().SetActiveDriftTube(tube_);
    }
    void ChangeEverything()
    {
        Filter().SetStoredPrismShift(-9.0);
        Filter().Calibration().SetStoredValue(30.0);
        Filter().SetStoredHighTensionShift(0.0);
        Filter().Slit().SetStoredWidth(3.0);
        Filter().Slit().SetInserted(true);
        EF::DriftTube(Control()).SetVoltage(120.0);
    }
    std::shared_ptr<Testing::TestDriftTubeSetting> tube_;
};

TEST_F(RestorerTest, CapturesInOrderAndRestoresEverythingInOrder)
{
    Instrument().Calls().Clear();
    {
        EF::EnergyFilterSettingsRestorer restorer(Control());
        std::vector<std::string> reads;
        for (const auto& call : Instrument().Calls().Calls())
            if (call.find("::Get") != std::string::npos || call.find("::IsInserted") != std::string::npos)
                reads.push_back(call);
        const std::vector<std::string> captureOrder = {"IEnergyFilter::GetPrismEnergyShift", "IEnergyFilterZeroLossPeakCalibration::GetValue",
                                                       "IEnergyFilterDriftTubeSetting::GetValue", "IEnergyFilter::GetHighTensionEnergyShift",
                                                       "IEnergyFilterSlit::GetWidth", "IEnergyFilterSlit::IsInserted"};
        std::vector<std::string> picked;
        for (const auto& r : reads)
            if (std::find(captureOrder.begin(), captureOrder.end(), r) != captureOrder.end())
                picked.push_back(r);
        EXPECT_EQ(picked, captureOrder);
        ChangeEverything();
        Instrument().Calls().Clear();
    }
    EXPECT_EQ(Writes(), (std::vector<std::string>{"IEnergyFilter::SetPrismEnergyShift", "IEnergyFilterZeroLossPeakCalibration::SetValue",
                                                  "IEnergyFilterDriftTubeSetting::SetValue", "IEnergyFilter::SetActiveDriftTubeSetting", "IEnergyFilter::SetHighTensionEnergyShift",
                                                  "IEnergyFilterSlit::SetWidth", "IEnergyFilterSlit::Retract"}));
    EXPECT_EQ(Filter().PrismShift(), 4.0);
    EXPECT_EQ(Filter().Calibration().Value(), 12.0);
    EXPECT_EQ(Filter().HighTensionShift(), 1.5);
    EXPECT_EQ(Filter().Slit().Width(), 7.0);
    EXPECT_FALSE(Filter().Slit().Inserted());
    EXPECT_EQ(tube_->Value(), 50.0);
}

TEST_F(RestorerTest, KeptValuesSurviveTheRestIsRestored)
{
    {
        EF::EnergyFilterSettingsRestorer restorer(Control());
        ChangeEverything();
        restorer.KeepPrismEnergyShift();
        restorer.KeepZeroLossPeakCalibrationValue();
    }
    EXPECT_EQ(Filter().PrismShift(), -9.0);
    EXPECT_EQ(Filter().Calibration().Value(), 30.0);
    EXPECT_EQ(Filter().HighTensionShift(), 1.5);
    EXPECT_EQ(Filter().Slit().Width(), 7.0);
    EXPECT_FALSE(Filter().Slit().Inserted());
    EXPECT_EQ(tube_->Value(), 50.0);
}

// A failing restore step no longer stops the later ones: every captured setting is put back.
TEST_F(RestorerTest, AFailingStepIsFollowedByTheRest)
{
    for (const char* failing : {"IEnergyFilter::SetPrismEnergyShift", "IEnergyFilter::SetHighTensionEnergyShift"}) {
        SCOPED_TRACE(failing);
        {
            EF::EnergyFilterSettingsRestorer restorer(Control());
            ChangeEverything();
            Instrument().Calls().FailOn(failing);
        }
        const bool prismFailed = std::string(failing) == "IEnergyFilter::SetPrismEnergyShift";
        EXPECT_EQ(Filter().PrismShift(), prismFailed ? -9.0 : 4.0);
        EXPECT_EQ(Filter().HighTensionShift(), prismFailed ? 1.5 : 0.0);
        EXPECT_EQ(Filter().Calibration().Value(), 12.0);
        EXPECT_EQ(Filter().Slit().Width(), 7.0);
        EXPECT_FALSE(Filter().Slit().Inserted());
        EXPECT_EQ(tube_->Value(), 50.0);
        Filter().SetStoredPrismShift(4.0);
        Filter().SetStoredHighTensionShift(1.5);
    }
    // Called directly, the first failure is passed on after every step was tried.
    EF::EnergyFilterSettingsRestorer restorer(Control());
    ChangeEverything();
    Instrument().Calls().FailOn("IEnergyFilterZeroLossPeakCalibration::SetValue");
    EXPECT_THROW(restorer.RestoreSettings(), Qyr::Tem::Kelvo::KelvoException);
    EXPECT_EQ(Filter().Slit().Width(), 7.0);
}

TEST_F(RestorerTest, DestructionWhileUnwindingRestoresAndLetsTheFirstErrorThrough)
{
    try {
        EF::EnergyFilterSettingsRestorer restorer(Control());
        ChangeEverything();
        Instrument().Calls().FailOn("IEnergyFilterSlit::SetWidth");
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the run failed");
    }
    EXPECT_EQ(Filter().PrismShift(), 4.0);
    EXPECT_EQ(Filter().Slit().Width(), 3.0);
    EXPECT_FALSE(Filter().Slit().Inserted());
}

} // namespace EnergyFilterWrapperTests
