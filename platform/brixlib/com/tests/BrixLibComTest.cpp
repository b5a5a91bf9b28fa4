// The spectral library's COM objects: creation by class id, the settings a quantifier takes,
// refused values, and quantification through the COM object giving the library's own results.
#include "BrixDatabase/BrixDatabase.h"
#include "BrixLib/Simulation.h"
#include "BrixLibCom/BrixLibCom.h"
#include "TestSupport.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>

namespace BrixComTests {

using Qyr::Imaging::Brix::EdxQuantifier;

// Ties COM initialisation to a scope. Each test declares it first, so it is destroyed last, after
// the smart pointers declared below it have released their objects while COM is still up.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// A failed creation is recorded but does not end the test, so the returned pointer can be null.
// EXPECT is used because ASSERT only compiles in functions that return void.
template <class I>
ATL::CComPtr<I> Create(const CLSID& clsid)
{
    ATL::CComPtr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&object)), S_OK);
    return object;
}

TEST(BrixLibCom, EveryClassIsCreatedByItsId)
{
    Mta mta;
    EXPECT_TRUE(Create<BrixLib::IBrix>(BrixLib::CLSID_Brix));
    EXPECT_TRUE(Create<BrixLib::IEdxQuantifier>(BrixLib::CLSID_EdxQuantifier));
    EXPECT_TRUE(Create<BrixLib::IBackgroundWindows>(BrixLib::CLSID_BackgroundWindows));
    EXPECT_TRUE(Create<BrixLib::IBackgroundWindow>(BrixLib::CLSID_BackgroundWindow));
    EXPECT_TRUE(Create<BrixLib::IFamilies>(BrixLib::CLSID_Families));
    EXPECT_TRUE(Create<BrixLib::ILines>(BrixLib::CLSID_Lines));
    EXPECT_TRUE(Create<BrixLib::ILineEnergy>(BrixLib::CLSID_LineEnergy));
    // The Displays library hands out a root on its own database.
    EXPECT_TRUE(Qyr::Oskel::Brix::BrixDatabase::Instance().GetBrix());
}

// Sets values through the COM interface and reads them back as the library's own Settings, which
// checks how each property is translated as well as that it is accepted.
TEST(BrixLibCom, TheDefaultRecordReachesTheQuantifier)
{
    Mta mta;
    auto root = Create<BrixLib::IBrix>(BrixLib::CLSID_Brix);
    ATL::CComPtr<BrixLib::IEdxQuantifier> quantifier;
    // ASSERT, because every later step dereferences the quantifier.
    ASSERT_EQ(root->CreateQuantifier(&quantifier), S_OK);
    auto windows = Create<BrixLib::IBackgroundWindows>(BrixLib::CLSID_BackgroundWindows);
    // The calls a new settings record makes, in order.
    EXPECT_EQ(quantifier->put_BackgroundMethod(0), S_OK);
    // The collection is passed empty, which must arrive as an empty vector and not as a refusal.
    EXPECT_EQ(quantifier->put_BackgroundWindows(windows), S_OK);
    EXPECT_EQ(quantifier->put_BackgroundParameter(2), S_OK);
    EXPECT_EQ(quantifier->put_Weighting(1), S_OK);
    EXPECT_EQ(quantifier->put_OffsetSearchRange(0), S_OK);
    EXPECT_EQ(quantifier->put_DispersionSearchRange(0), S_OK);
    EXPECT_EQ(quantifier->put_MinimumSignificance(0), S_OK);
    EXPECT_EQ(quantifier->put_CrossSectionMethod(1), S_OK);
    EXPECT_EQ(quantifier->put_AbsorptionMode(1), S_OK);

    EdxQuantifier::Settings settings;
    ASSERT_EQ(BrixLibStandIn::GetQuantifierSettings(quantifier, settings), S_OK);
    EXPECT_EQ(settings.backgroundMethod, 0);
    EXPECT_TRUE(settings.backgroundWindows.empty());
    EXPECT_EQ(settings.multiPolyOrder, 2);
    EXPECT_EQ(settings.modeledBackgroundTerms, 2);
    // The weighting of 1 arrives here; the background parameter of 2 arrives as the polynomial
    // order.
    EXPECT_EQ(settings.multiPolyParameter, 1);
    EXPECT_EQ(settings.remeasureOffsetRange, 0);
    EXPECT_EQ(settings.crossSectionMethod, 1);
    // Absorption mode 1 stands for no correction; mode 0 is refused, as the next test checks.
    EXPECT_EQ(settings.matrixCorrection, Qyr::Imaging::Brix::MatrixCorrection::None);

    // An object of another kind is not a quantifier.
    EXPECT_EQ(BrixLibStandIn::GetQuantifierSettings(windows, settings), E_INVALIDARG);
    // The same wrong object gives an HRESULT from the settings reader but a C++ exception from the
    // factory.
    EXPECT_THROW(BrixLibStandIn::CreateEdxQuantifier(windows, {BrixTest::EdsAxis(), 2048}), std::invalid_argument);
}

TEST(BrixLibCom, ValuesOutsideTheirRangesAreRefusedAndChangeNothing)
{
    Mta mta;
    auto quantifier = Create<BrixLib::IEdxQuantifier>(BrixLib::CLSID_EdxQuantifier);
    auto families = Create<BrixLib::IFamilies>(BrixLib::CLSID_Families);
    auto window = Create<BrixLib::IBackgroundWindow>(BrixLib::CLSID_BackgroundWindow);
    auto root = Create<BrixLib::IBrix>(BrixLib::CLSID_Brix);
    // Snapshot taken before any refused call, so the comparison at the end does not depend on what
    // the defaults are.
    const EdxQuantifier::Settings before = [&] {
        EdxQuantifier::Settings s;
        BrixLibStandIn::GetQuantifierSettings(quantifier, s);
        return s;
    }();
    // Each row holds a call that runs only in the loop below, with the name printed when it fails.
    // Several values sit just past a limit: methods run from 0 to 2, so -1 and 3; elements from 1
    // to 98, so 0 and 99; line codes from 0 to 75, so 76.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } rows[] = {
        {"background method 3", [&] { return quantifier->put_BackgroundMethod(3); }},
        {"background method -1", [&] { return quantifier->put_BackgroundMethod(-1); }},
        {"cross-section method 6", [&] { return quantifier->put_CrossSectionMethod(6); }},
        {"absorption mode 0", [&] { return quantifier->put_AbsorptionMode(0); }},
        {"weighting 2", [&] { return quantifier->put_Weighting(2); }},
        {"background parameter 11", [&] { return quantifier->put_BackgroundParameter(11); }},
        {"negative search range", [&] { return quantifier->put_OffsetSearchRange(-1); }},
        {"NaN begin energy", [&] { return quantifier->put_BeginEnergy(std::nan("")); }},
        {"family 3", [&] { return families->Add(26, 3); }},
        {"element 0", [&] { return families->Add(0, 0); }},
        {"element 99", [&] { return families->Add(99, 0); }},
        {"infinite window", [&] { return window->put_Begin(HUGE_VAL); }},
        {"line 76", [&] {
             ATL::CComPtr<BrixLib::ILine> line;
             return root->GetLine(76, &line);
         }},
    };
    // EXPECT lets the remaining rows run after one fails.
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), E_INVALIDARG) << row.name;
    EdxQuantifier::Settings after;
    ASSERT_EQ(BrixLibStandIn::GetQuantifierSettings(quantifier, after), S_OK);
    EXPECT_EQ(after.backgroundMethod, before.backgroundMethod);
    EXPECT_EQ(after.crossSectionMethod, before.crossSectionMethod);
    EXPECT_EQ(after.matrixCorrection, before.matrixCorrection);
    // Starts at -1 so that a get_Count that wrote nothing could not pass for an empty collection.
    // Zero shows that the three refused Add calls left no entry behind.
    LONG count = -1;
    EXPECT_EQ(families->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

// Quantifies one simulated spectrum twice, through the COM object and with a directly built
// quantifier, then compares the results with each other and with the composition that was
// simulated.
TEST(BrixLibCom, QuantifyingThroughTheObjectGivesTheLibrarysResults)
{
    Mta mta;
    const auto info = BrixTest::EdsAxis();
    // Mass fractions by atomic number: 70 % iron, 20 % chromium, 10 % nickel. They sum to 1 and
    // are the expected result at the end.
    const std::map<int, double> steel{{26, 0.7}, {24, 0.2}, {28, 0.1}};
    Qyr::Imaging::Brix::SimulationParameters p;
    // A fixed seed keeps the simulated counts the same from run to run, which the tolerance below
    // relies on.
    p.seed = 5;
    const Qyr::Imaging::Brix::KfactorDb db{Qyr::Imaging::Brix::AtomicInfo()};
    auto counts = Qyr::Imaging::Brix::SimulateThinFilmSpectrum(db, info, 2048, steel, p);

    ATL::CComPtr<BrixLib::IBrix> root;
    // The root is built on the database that the spectrum was simulated with, instead of being
    // created by class id.
    ASSERT_EQ(BrixLibStandIn::CreateBrix(db, &root), S_OK);
    ATL::CComPtr<BrixLib::IEdxQuantifier> quantifier;
    ASSERT_EQ(root->CreateQuantifier(&quantifier), S_OK);

    // Background windows clear of the lines, set begin first and end second.
    auto windows = Create<BrixLib::IBackgroundWindows>(BrixLib::CLSID_BackgroundWindows);
    // In eV. The K lines of the three elements lie between about 5400 and 8300, inside the gap
    // from 4500 to 9000, and their L lines lie below 1000.
    const std::vector<Qyr::Imaging::Brix::EnergyWindow> ranges{{1000, 1400}, {3000, 4500}, {9000, 12000}};
    for (const auto& range : ranges) {
        auto window = Create<BrixLib::IBackgroundWindow>(BrixLib::CLSID_BackgroundWindow);
        window->put_Begin(range.begin);
        window->put_End(range.end);
        ASSERT_EQ(windows->Add(window), S_OK);
    }
    auto families = Create<BrixLib::IFamilies>(BrixLib::CLSID_Families);
    // Family 0 is K. The elements and their order match enabledFamilies in the direct settings.
    for (const int z : {24, 26, 28})
        ASSERT_EQ(families->Add(z, 0), S_OK);
    // One line with its energy data, as the line collection of the peak identifiers carries it.
    auto lines = Create<BrixLib::ILines>(BrixLib::CLSID_Lines);
    ATL::CComPtr<BrixLib::ILine> line;
    // Code 0 is KA1, hence the name expected below.
    ASSERT_EQ(root->GetLine(0, &line), S_OK);
    CComBSTR name;
    ASSERT_EQ(line->get_Name(&name), S_OK);
    EXPECT_EQ(std::wstring(name.m_str), L"Ka1");
    auto energy = Create<BrixLib::ILineEnergy>(BrixLib::CLSID_LineEnergy);
    energy->put_AtomicNumber(26);
    // The K-alpha1 energy of iron in eV; the direct settings repeat it in their LineIdentifier.
    energy->put_Energy(6403.8);
    ASSERT_EQ(line->put_Energy(energy), S_OK);
    ASSERT_EQ(lines->Add(line), S_OK);

    // Method 2 is the multi-polynomial background, the one that is fitted to the windows.
    ASSERT_EQ(quantifier->put_BackgroundMethod(2), S_OK);
    ASSERT_EQ(quantifier->put_BackgroundWindows(windows), S_OK);
    ASSERT_EQ(quantifier->put_BackgroundParameter(2), S_OK);
    ASSERT_EQ(quantifier->put_Weighting(1), S_OK);
    ASSERT_EQ(quantifier->put_Families(families), S_OK);
    ASSERT_EQ(quantifier->put_Lines(lines), S_OK);
    ASSERT_EQ(quantifier->put_BeginEnergy(200), S_OK);
    ASSERT_EQ(quantifier->put_CrossSectionMethod(1), S_OK);

    // The same settings written by hand. A value changed in the COM calls above must be changed
    // here too, or the two results are no longer comparable.
    EdxQuantifier::Settings direct;
    direct.backgroundMethod = 2;
    direct.backgroundWindows = ranges;
    direct.multiPolyOrder = 2;
    direct.multiPolyParameter = 1;
    direct.beginEnergy = 200;
    direct.crossSectionMethod = 1;
    // The COM collection is given only element and family, so the true flag here expects an added
    // family to count for quantification.
    direct.enabledFamilies = {{24, Qyr::Imaging::Brix::K, true}, {26, Qyr::Imaging::Brix::K, true}, {28, Qyr::Imaging::Brix::K, true}};
    direct.lineIdentifiers = {Qyr::Imaging::Brix::LineIdentifier(26, 0, 6403.8)};

    const auto ref = BrixTest::FloatRef(counts, info);
    const auto viaCom = BrixLibStandIn::CreateEdxQuantifier(quantifier, {info, 2048});
    const auto a = (*viaCom)(ref, true, 0.0f).composition;
    const auto b = EdxQuantifier(direct, {info, 2048})(ref, true, 0.0f).composition;
    ASSERT_EQ(a.elements.size(), 3u);
    // Equal sizes are asserted before the loop because it indexes both vectors with one counter.
    ASSERT_EQ(a.elements.size(), b.elements.size());
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        EXPECT_EQ(a.elements[i].atomicNumber, b.elements[i].atomicNumber);
        // The two routes must agree to within a few units in the last place.
        EXPECT_DOUBLE_EQ(a.elements[i].massFraction, b.elements[i].massFraction);
        // Agreement with the simulated steel is looser: nickel at 0.1 passes from 0.07 to 0.13.
        // The at() call throws for an element that was not simulated.
        EXPECT_NEAR(a.elements[i].massFraction, steel.at(a.elements[i].atomicNumber), 0.03);
    }
}

} // namespace BrixComTests
