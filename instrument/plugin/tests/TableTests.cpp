// The constant tables, the registry keys and roots, and the text forms of the calibration records.
#include "Base/CalibrationRecords.h"
#include "Base/ConstantTables.h"
#include "Base/DetectorNames.h"
#include "Base/RegistryKey.h"

#include <registrytest.h>
#include <win32testing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <sstream>

namespace TableTests {

using namespace Qyr::Tem::Kelvo;

TEST(LensCoefficientTables, LookUpInterpolatesBetweenPointsAndKeepsTheEnds)
{
    struct Row {
        const char* name;
        ProductFamily family;
        std::int32_t mode, highTensionClass;
        LensType lens;
        std::int32_t volts;
        std::optional<LensCoefficients> expected;
    };
    const Row rows[] = {
        {"halfway", Colosk, 0, 200000, SuperPairon, 100000, LensCoefficients{0.001385, 0.001305}},
        {"on a point", Colosk, 0, 200000, XPairon, 120000, LensCoefficients{0.00173, 0.00158}},
        {"above the last point", Colosk, 0, 200000, SuperPairon, 250000, LensCoefficients{0.00131, 0.00146}},
        {"below the first point", Colosk, 0, 200000, SuperPairon_Prime, 50000, LensCoefficients{0.0016, 0.00133}},
        {"same points as SuperPairon", Colosk, 1, 300000, AnalyticalSuperPairon, 300000, LensCoefficients{0.00121, 0.00161}},
        {"UltraPairon in mode 1", Colosk, 1, 300000, UltraPairon, 80000, LensCoefficients{0.00064, 0.00073}},
        {"single point", Morvath, 0, 120000, CryoPairon, 80000, LensCoefficients{0.0027, 0.0027}},
        {"single point, mode 1", Morvath, 1, 200000, CryoPairon, 300000, LensCoefficients{0.0027, 0.0027}},
        {"Morvath XPairon mode 1", Morvath, 1, 200000, XPairon, 160000, LensCoefficients{0.0015, 0.0017}},
        {"lens type without entry", Colosk, 0, 200000, BioPairon, 200000, std::nullopt},
        {"SuperPairon in a Morvath table", Morvath, 0, 200000, SuperPairon, 200000, std::nullopt},
        {"class without entry", Colosk, 0, 120000, SuperPairon, 120000, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LensCoefficientTable* table = SelectLensCoefficientTable(row.family, row.mode);
        ASSERT_NE(nullptr, table);
        const auto found = LookUpLensCoefficients(*table, row.highTensionClass, row.lens, row.volts);
        ASSERT_EQ(row.expected.has_value(), found.has_value());
        if (found) {
            EXPECT_NEAR(row.expected->Cs, found->Cs, 1e-12);
            EXPECT_NEAR(row.expected->Cc, found->Cc, 1e-12);
        }
    }
    EXPECT_EQ(&ColoskMode1LensCoefficients, SelectLensCoefficientTable(Colosk, 1));
    EXPECT_EQ(&MorvathMode0LensCoefficients, SelectLensCoefficientTable(Morvath, 0));
    EXPECT_EQ(nullptr, SelectLensCoefficientTable(Pyrrin, 0));
    EXPECT_EQ(nullptr, SelectLensCoefficientTable(Colosk, 2));
}

TEST(ValueTables, StigmatorTypesSkipSixAndSevenAndRootNamesAreExact)
{
    EXPECT_EQ(7, StigmatorTypeTable.at(8));
    EXPECT_EQ(8, StigmatorTypeTable.at(9));
    EXPECT_EQ(0u, StigmatorTypeTable.count(6));
    EXPECT_EQ(0u, StigmatorTypeTable.count(7));
    EXPECT_EQ(5u, DetectorInsertionStateTable.size());
    EXPECT_EQ(HKEY_CURRENT_CONFIG, RegistryRootNames.at(L"HKEY_CURRENT_CONFIG"));
    EXPECT_EQ(0u, RegistryRootNames.count(L"hkey_local_machine"));

    // The server's name of the screen camera differs from the reported one in letter case only.
    ASSERT_EQ(VistrelName.size(), VistrelServerName.size());
    EXPECT_NE(VistrelName, VistrelServerName);
    for (std::size_t i = 0; i < VistrelName.size(); ++i)
        EXPECT_EQ(std::towlower(VistrelName[i]), std::towlower(VistrelServerName[i]));
}

class RegistryKeys : public ::testing::Test {
protected:
    void TearDown() override { Win32Test::DenyRootAccess(HKEY_LOCAL_MACHINE, 0); }
    Win32Testing::ScopedRegistryRoot m_registry;
};

TEST_F(RegistryKeys, ARootIsOpenedWhenUsedAndARefusalIsReportedByThatCall)
{
    // Loading the plug-in opened nothing: a refused write access stops only the call that asks.
    Win32Test::DenyRootAccess(HKEY_LOCAL_MACHINE, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    {
        RegistryKey readable = LocalMachineKey.Open(KEY_READ);
        EXPECT_TRUE(readable);
        EXPECT_EQ(static_cast<REGSAM>(KEY_READ), readable.Access());
    }
    try {
        LocalMachineKey.Open(KEY_ALL_ACCESS);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("Registry operation failed: " + FormatSystemMessage(ERROR_ACCESS_DENIED), e.what());
        EXPECT_FALSE(FormatSystemMessage(ERROR_ACCESS_DENIED).empty());
    }
    Win32Test::DenyRootAccess(HKEY_LOCAL_MACHINE, 0);

    // Write and read a value below the current user's root; the size comes back as a 64-bit count.
    RegistryKey root = CurrentUserKey.Open(KEY_ALL_ACCESS);
    HKEY created = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::CreateKey(root.Handle(), "Software\\Qyr\\Calibrations", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                    nullptr, &created, nullptr));
    RegistryKey key(created, KEY_ALL_ACCESS);
    const char text[] = "Certified";
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::SetValue(key.Handle(), "Source", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    char buffer[64] = {};
    DWORD type = 0;
    std::uint64_t size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::QueryValue(key.Handle(), "Source", &type, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(sizeof text, size);
    EXPECT_STREQ("Certified", buffer);

    HKEY missing = nullptr;
    const LSTATUS status = RegistryKey::OpenKey(root.Handle(), "Software\\Qyr\\Missing", 0, KEY_READ, &missing);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, status);
    EXPECT_THROW(RegistryKey::ThrowOnError(status), std::runtime_error);
    EXPECT_NO_THROW(RegistryKey::ThrowOnError(ERROR_SUCCESS));
    EXPECT_NO_THROW(RegistryKey::Close(nullptr));
}

TEST(CalibrationTexts, RecordsMatricesAndSizesPrintAsLogged)
{
    struct Row {
        const char* name;
        std::function<void(std::ostream&)> print;
        std::string expected;
    };
    CameraToCameraCalibration camera;
    camera.ReferenceCameraName = "Vemra";
    camera.PositionFactor = 1.5;
    camera.Rotation = -0.25;
    camera.CenterShift = {3, -4.125};
    camera.IsCalibrated = true;
    camera.Source = Certified;
    camera.AlgorithmVersion = 2;
    FocusStigmatorCalibrationData focus;
    focus.CalibratedBeamTilt = {1, 0, 0, 1};
    focus.RefAstigmatismToCoils = {0.5, -1, 2, 1e-7};
    focus.RefShiftToDefocus = 1.0 / 3.0;
    focus.Source = Regular;
    focus.AlgorithmVersion = -1;
    const Row rows[] = {
        {"camera to camera", [&](std::ostream& s) { s << camera; },
         " Reference camera name = Vemra, Position Factor = 1.5, Rotation = -0.25, Center shift = {3, -4.125}, Is Calibrated = 1, "
         "Calibration source = Certified, Algorithm version = 2"},
        {"focus and stigmator", [&](std::ostream& s) { s << focus; },
         " Calibrated beam tilt = { xx=1, yx=0, xy=0, yy=1 }, Reference astigmatism to coils = { xx=0.5, yx=-1, xy=2, yy=1e-07 }, "
         "Reference shift to defocus = 0.333333, Is calibrated = 0, Calibration source = Regular, Algorithm version = -1"},
        {"binning", [](std::ostream& s) { s << Qyr::Imaging::size_2d<int>{2, 2}; }, "size_2d<int>(2,2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream text;
        row.print(text);
        EXPECT_EQ(row.expected, text.str());
    }
}

} // namespace TableTests
