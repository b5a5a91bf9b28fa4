// The beam DC, beam AC and condenser DC deflectors with their alignments, the AC hardware
// corrections and the deflector collection over the simulated server: which server interface
// serves each operation, the parameter logs and settling-time records, read-modify-write, and the
// vacuum and task-state conversions.
#include "OpticsTestSupport.h"

#include "Base/BeamAcDeflector.h"
#include "Base/CondenserDcDeflector.h"
#include "Base/ConversionRanges.h"
#include "Base/Instrument.h"
#include "Kelvo/Optics.h"
#include "Base/ServerValues.h"
#include "Base/TableConversions.h"
#include "Core/FacadeLog.h"

#include <InstrumentServer/InstrumentServer.h>
#include <MetadataLib/ComTypes.h>
#include <RaskGunLib/RaskGunService.h>
#include <RaskOpticsLib/RaskDeflectors.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>

#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace DeflectorTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using OrreryTest::Adopt;
using Types::Vector2;

namespace {

// Turns the outcome of a call into text, so that success and failure can be compared in one
// expression. An empty result means the call returned; something thrown that is not a
// std::exception passes through to the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The records are written from inside a lambda of each method, so its name is part of the expected
// line. For "BeamDcDeflector::SetShift" and "shift=Vector2(0.5,-1.25)" the line ends in
// "SetShift::<lambda_1>::operator ()(shift=Vector2(0.5,-1.25));".
std::string LogLine(const std::string& operation, const std::string& parameters)
{
    return "Qyr::Tem::Kelvo::Base::" + operation + "::<lambda_1>::operator ()(" + parameters + ");";
}

// Builds facades directly over the simulated server's objects and hands them one shared
// settling-time recorder, so that a test can see which keys an operation left behind.
class DeflectorFixture : public OrreryTest::OpticsFixture {
protected:
    std::shared_ptr<Base::BeamDcDeflector> MakeBeamDeflector()
    {
        // Kind 0 is the beam deflector; kind 3 below is the condenser's and kind 4 the beam AC
        // deflector.
        return std::make_shared<Base::BeamDcDeflector>(ServerDeflector(0).p, m_latency);
    }
    std::shared_ptr<Base::CondenserDcDeflector> MakeCondenserDeflector()
    {
        return std::make_shared<Base::CondenserDcDeflector>(ServerDeflector(3).p, m_latency);
    }
    // The reference belongs to m_alignments and stays usable as long as the fixture does.
    IAcDeflectorHardwareCorrection& HardwareCorrection() { return m_alignments->GetStemBeamHardwareCorrection(); }
    // Reading also empties the recorder. Tests call this once to discard earlier keys and again to
    // get just those of the operation under test.
    std::vector<std::wstring> Keys() { return m_latency->TakeKeys(); }

    std::shared_ptr<Base::OpticsAlignments> m_alignments = MakeAlignments();
};

} // namespace

// ---- beam DC deflector ---------------------------------------------------------------------------

TEST_F(DeflectorFixture, BeamDeflectorOperationsByTheInterfacesTheServerObjectAnswers)
{
    // Both numbers are exact in binary and short in decimal, so the log text and the equality
    // checks need no tolerance.
    const Vector2<double> v{0.5, -1.25};
    // One row per public operation, with the interface it needs and the traces it must leave.
    // Crossed with the configurations below, it gives the complete expected behaviour.
    struct Operation {
        const char* name;
        std::function<void(Base::BeamDcDeflector&)> call;
        bool needsRawTilt;     // else the extended or base interface serves it
        const char* logText;   // the parameter line, "" for none
        // Set where the parameter line is written before the interface is looked up, so that it
        // appears even if the operation then ends as "Not Supported".
        bool logBeforeLookup;
        const wchar_t* key;    // the settling-time key, null for none
    };
    // The setters differ on purpose in these rows: SetShift logs after its lookup, SetRawShift and
    // SetDarkFieldBeamTilt before it, and SetRawTilt has a settling-time key but no parameter
    // line.
    const Operation operations[] = {
        {"GetShift", [](auto& d) { d.GetShift(); }, false, "", false, nullptr},
        {"SetShift", [&](auto& d) { d.SetShift(v); }, false, "shift=Vector2(0.5,-1.25)", false, L"SetUserBeamShift"},
        {"GetRawShift", [](auto& d) { d.GetRawShift(); }, false, "", false, nullptr},
        {"SetRawShift", [&](auto& d) { d.SetRawShift(v); }, false, "rawShift=Vector2(0.5,-1.25)", true, L"SetUserBeamRawShift"},
        {"GetDarkFieldBeamTilt", [](auto& d) { d.GetDarkFieldBeamTilt(); }, false, "", false, nullptr},
        {"SetDarkFieldBeamTilt", [&](auto& d) { d.SetDarkFieldBeamTilt(v); }, false, "tilt=Vector2(0.5,-1.25)", true,
         L"SetUserDarkFieldBeamTilt"},
        {"GetRawTilt", [](auto& d) { d.GetRawTilt(); }, true, "", false, nullptr},
        {"SetRawTilt", [&](auto& d) { d.SetRawTilt(v); }, true, "", false, L"SetUserBeamRawTilt"},
        {"GetAlignments", [](auto& d) { d.GetAlignments(); }, false, "", false, nullptr},
    };
    // States which interfaces are taken away and what remains: deflector for the extended or base
    // one, rawTilt for the separate raw-tilt interface.
    struct Answered {
        const char* name;
        std::vector<IID> dropped;
        bool deflector;   // extended or base answered
        bool rawTilt;
    };
    const Answered configurations[] = {
        {"all", {}, true, true},
        {"base only", {__uuidof(Optics::IBeamDeflectorExtended), __uuidof(Optics::IBeamDeflectorRawTilt)}, true, false},
        {"raw tilt only", {__uuidof(Optics::IBeamDeflectorExtended), __uuidof(Optics::IBeamDeflector)}, false, true},
        {"none",
         {__uuidof(Optics::IBeamDeflectorExtended), __uuidof(Optics::IBeamDeflector), __uuidof(Optics::IBeamDeflectorRawTilt)},
         false,
         false},
    };
    for (const Answered& configuration : configurations) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(configuration.name) + ": " + operation.name);
            Server::Reset();
            auto deflector = MakeBeamDeflector();
            // The interfaces are dropped after the facade is built. The outcome expected below
            // therefore depends on a lookup made in each operation, not on one remembered from
            // construction.
            for (const IID& iid : configuration.dropped)
                Server::DropInterface("BeamDeflector", iid);
            Keys();
            const std::string line = LogLine(std::string("BeamDcDeflector::") + operation.name, operation.logText);
            // The log keeps growing and the same line recurs in several configurations, so only
            // the increase over this count says something about the present call.
            const std::size_t logged = CountLog(line);
            // GetAlignments is the one operation served by either side. With only the raw-tilt
            // interface left, GetRawTilt, SetRawTilt and GetAlignments succeed, while GetShift is
            // "Not Supported".
            const bool supported = operation.needsRawTilt ? configuration.rawTilt
                                   : std::string(operation.name) == "GetAlignments" ? (configuration.deflector || configuration.rawTilt)
                                                                                     : configuration.deflector;
            const std::string error = ErrorOf([&] { operation.call(*deflector); });
            EXPECT_EQ(error, supported ? "" : "Not Supported");
            if (*operation.logText) {
                // With only raw tilt left, SetRawShift fails but still adds one line, whereas
                // SetShift fails and adds none.
                EXPECT_EQ(CountLog(line) - logged, supported || operation.logBeforeLookup ? 1u : 0u);
            }
            // A key is recorded only if the operation was supported. The early parameter line of a
            // refused call brings no settling-time record with it.
            EXPECT_EQ(Keys(), operation.key && supported ? std::vector<std::wstring>{operation.key} : std::vector<std::wstring>{});
        }
        Server::Reset();
        // A fresh facade on a reset server, so that the support query is judged without traces of
        // the operations above.
        auto deflector = MakeBeamDeflector();
        for (const IID& iid : configuration.dropped)
            Server::DropInterface("BeamDeflector", iid);
        EXPECT_EQ(deflector->IsRawTiltSupported(), configuration.rawTilt) << configuration.name;
    }
}

TEST_F(DeflectorFixture, BeamDeflectorValuesPassUnchangedAndTheRawValuesFollowTheAlignment)
{
    auto deflector = MakeBeamDeflector();
    deflector->SetShift({0.5, -1.25});
    EXPECT_EQ(deflector->GetShift(), (Vector2<double>{0.5, -1.25}));
    // Reads the server's own value, bypassing the facade, to show that the vector is stored
    // without scaling. std::get also fails if the property holds another type.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("BeamDeflector.Shift")), (std::vector<double>{0.5, -1.25}));
    auto alignments = deflector->GetAlignments();
    alignments->SetShift({1, 1});
    // The raw shift is the user shift plus the alignment shift: 0.5 + 1 gives 1.5 and -1.25 + 1
    // gives -0.25.
    EXPECT_EQ(deflector->GetRawShift(), (Vector2<double>{1.5, -0.25}));
    alignments->SetTilt({0.5, 0.25});
    deflector->SetRawTilt({2, 2});
    EXPECT_EQ(deflector->GetRawTilt(), (Vector2<double>{2, 2}));
    // Writing the raw tilt leaves the alignment alone and changes the user part: 2 - 0.5 is 1.5
    // and 2 - 0.25 is 1.75.
    EXPECT_EQ(deflector->GetDarkFieldBeamTilt(), (Vector2<double>{1.5, 1.75}));
    // Two alignments facades over the same server values.
    auto other = deflector->GetAlignments();
    // Each request builds a new facade. The values live on the server, so what was written through
    // the first is read through the second.
    EXPECT_NE(other.get(), alignments.get());
    EXPECT_EQ(other->GetTilt(), (Vector2<double>{0.5, 0.25}));
}

TEST_F(DeflectorFixture, AFailedVectorWriteLeavesThePropertyAndRecordsNothing)
{
    auto deflector = MakeBeamDeflector();
    // Gives the property a known value, so that the check after the failed write can tell an
    // untouched property from a partly written one. The key this leaves is discarded next.
    deflector->SetShift({1, 2});
    Keys();
    // A failure reading the present vector object, before the property is assigned.
    Server::FailMethod({"BeamDeflector", __uuidof(Optics::IBeamDeflectorExtended), 2}, E_FAIL, L"Point locked");
    // Writing a vector starts by fetching the present vector object, so a failing getter stops
    // SetShift before either the record or the assignment.
    EXPECT_NE(ErrorOf([&] { deflector->SetShift({5, 6}); }).find("Point locked"), std::string::npos);
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("BeamDeflector.Shift")), (std::vector<double>{1, 2}));
    EXPECT_TRUE(Keys().empty());
}

// A vector property's write whose X or Y write into the vector object fails: the property's setter
// is never called and nothing is recorded.
namespace {
// A vector object that can refuse one coordinate. It lives on the test's stack and is
// reference-counted only to satisfy COM; it never deletes itself.
class RefusingPoint final : public QyrComTypesLib::IPoint2DFloat {
public:
    explicit RefusingPoint(char refused) : m_refused(refused) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // Follows the COM rule that a refused query also clears the output pointer. The comma
        // expression does both in one statement.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != __uuidof(QyrComTypesLib::IPoint2DFloat))
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<QyrComTypesLib::IPoint2DFloat*>(this);
        // The caller receives a reference of its own and has to release it.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    // Only counts. Deleting here would destroy a stack object that the test still reads after the
    // call.
    ULONG Release() override { return --m_references; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Late-bound calls are refused, so the coordinates can be written only through put_X and
    // put_Y.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_X(double* value) override { return *value = x, S_OK; }
    // A refusal leaves the stored coordinate as it was. Otherwise the value is stored first and
    // the comma expression then yields S_OK.
    HRESULT put_X(double value) override { return m_refused == 'X' ? E_ACCESSDENIED : (x = value, S_OK); }
    HRESULT get_Y(double* value) override { return *value = y, S_OK; }
    HRESULT put_Y(double value) override { return m_refused == 'Y' ? E_ACCESSDENIED : (y = value, S_OK); }
    // Public so that the test can read what arrived without going through the interface.
    double x = 0, y = 0;

private:
    char m_refused;   // 'X', 'Y' or none
    // The initial reference stands for the test's own hold on the object.
    ULONG m_references = 1;
};
// The property's holder: hands out its point and counts the setter's calls.
struct PointHolder {
    // Borrowed from the test, which declares the point before the holder so that it lives longer.
    RefusingPoint* point = nullptr;
    int assigned = 0;
    HRESULT GetVector(IUnknown** out)
    {
        // A getter hands out a reference the caller must release, so one is added for each
        // request.
        point->AddRef();
        *out = point;
        return S_OK;
    }
    // Counts the assignment and ignores the pointer, because the coordinates have already been
    // written into the shared point by then.
    HRESULT SetVector(IUnknown*) { return ++assigned, S_OK; }
};
} // namespace

TEST_F(DeflectorFixture, AFailedXOrYWriteIntoTheVectorObjectAssignsNothingAndRecordsNothing)
{
    struct Row {
        char refused;   // 0: none
        int assigned;
        std::vector<std::wstring> keys;
    };
    // A refusal of either coordinate gives no assignment and no key; the untouched row gives one
    // of each. The property name "BeamShift" passed below is recorded as "UserBeamShift".
    const Row rows[] = {{'X', 0, {}}, {'Y', 0, {}}, {0, 1, {L"UserBeamShift"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused ? std::string(1, row.refused) + " refused" : std::string("nothing refused"));
        RefusingPoint point(row.refused);
        PointHolder holder{&point};
        // Empties the recorder, so that the keys compared below belong to this row alone.
        Keys();
        const std::string error = ErrorOf([&] {
            // The helper fetches the vector object through the first member, writes X and Y into
            // it and hands it back through the second. Both coordinates must have succeeded before
            // that last step.
            Base::WriteVectorProperty(&holder, &PointHolder::GetVector, &PointHolder::SetVector, {3, 4}, m_latency, "Deflector", "BeamShift");
        });
        // An error text is expected exactly when a coordinate is refused, so a swallowed HRESULT
        // fails the row.
        EXPECT_EQ(error.empty(), row.refused == 0) << error;
        EXPECT_EQ(holder.assigned, row.assigned);
        EXPECT_EQ(Keys(), row.keys);
        if (!row.refused) {
            EXPECT_EQ(point.x, 3.0);
            EXPECT_EQ(point.y, 4.0);
        }
    }
}

TEST_F(DeflectorFixture, AReadWithoutAVectorObjectFailsClearly)
{
    auto deflector = MakeBeamDeflector();
    // The getter reports success but gives no object. This has to become a clear error instead of
    // a call through a null pointer.
    Server::HandOutNull({"BeamDeflector", __uuidof(Optics::IBeamDeflectorExtended), 2});
    EXPECT_EQ(ErrorOf([&] { deflector->GetShift(); }), "The server handed out no vector object");
    // The setter fetches the same object before writing, so it ends with the same text and leaves
    // no record.
    Server::HandOutNull({"BeamDeflector", __uuidof(Optics::IBeamDeflectorExtended), 2});
    EXPECT_EQ(ErrorOf([&] { deflector->SetShift({1, 1}); }), "The server handed out no vector object");
    EXPECT_TRUE(Keys().empty());
    // A write that then fails has been recorded first.
    Server::Reset();
    // Method 3 is the property's setter, whereas method 2 above is its getter. A failure at this
    // later point comes after the settling-time record.
    Server::FailMethod({"BeamDeflector", __uuidof(Optics::IBeamDeflectorExtended), 3}, E_FAIL, L"Deflector busy");
    EXPECT_NE(ErrorOf([&] { deflector->SetShift({1, 1}); }).find("Deflector busy"), std::string::npos);
    EXPECT_EQ(Keys(), std::vector<std::wstring>{L"SetUserBeamShift"});
}

// ---- beam DC deflector alignments ------------------------------------------------------------------

TEST_F(DeflectorFixture, BeamAlignmentsFollowTheirLookupAndLogOnlyWhereTheRulesSay)
{
    // Chosen to separate value from text: the log shows six significant digits, 1.23457, while the
    // value read back must equal 1.23456789 exactly.
    const Vector2<double> v{1.23456789, 1e-07};
    const std::string text = "Vector2(1.23457,1e-07)";
    // One row per alignment value, pairing its setter and getter so that every write can be read
    // back through the same facade.
    struct Operation {
        const char* name;
        std::function<void(IBeamDcDeflectorAlignments&)> set;
        std::function<Vector2<double>(IBeamDcDeflectorAlignments&)> get;
        bool onAlignmentSet;   // the layered path goes through the alignment set
        const char* parameter;
        // Set where the parameter line belongs to the layered path alone; on the other paths the
        // same setter succeeds without logging.
        bool layeredOnly;
        const wchar_t* key;
    };
// Builds the setter name, the setter and the getter from one word, so they cannot drift apart. The
// setter captures v by reference, which is fine as long as the table stays inside this test.
#define QYR_OPERATION(Name, onSet, parameter, layeredOnly, key)                                                             \
    Operation{"Set" #Name, [&](auto& a) { a.Set##Name(v); }, [](auto& a) { return a.Get##Name(); }, onSet, parameter, layeredOnly, key}
    // Two rows stand out: PerpendicularCorrection does not go through the alignment set, and
    // DarkFieldBeamTiltCalibration has no parameter line at all.
    const Operation operations[] = {
        QYR_OPERATION(Tilt, true, "tilt", false, L"SetAlignBeamTilt"),
        QYR_OPERATION(Shift, true, "shift", false, L"SetAlignBeamShift"),
        QYR_OPERATION(TiltPivotPoint, true, "pivotPoint", true, L"SetAlignBeamTiltPivotPoint"),
        QYR_OPERATION(ShiftPivotPoint, true, "pivotPoint", true, L"SetAlignBeamShiftPivotPoint"),
        QYR_OPERATION(LowerCorrection, true, "correction", true, L"SetBeamLowerCorrection"),
        QYR_OPERATION(PerpendicularCorrection, false, "correction", true, L"SetBeamPerpendicularCorrection"),
        QYR_OPERATION(DarkFieldBeamTiltCalibration, false, nullptr, false, L"SetAlignDarkFieldBeamTiltCalibration"),
    };
#undef QYR_OPERATION
    // The order is significant. The comparisons below use it so that each form from Extended
    // onwards also loses everything the form before it lost.
    enum class Form { Layered, LayeredWithoutSet, Extended, Base, None };
    const std::pair<Form, const char*> forms[] = {{Form::Layered, "layered"},
                                                  {Form::LayeredWithoutSet, "layered, set without its interface"},
                                                  {Form::Extended, "extended"},
                                                  {Form::Base, "base"},
                                                  {Form::None, "none"}};
    for (const auto& [form, formName] : forms) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(formName) + ": " + operation.name);
            Server::Reset();
            // The facade is taken while all interfaces still answer and keeps working as they
            // disappear, so the path is chosen during each operation.
            auto alignments = MakeBeamDeflector()->GetAlignments();
            if (form == Form::LayeredWithoutSet)
                Server::DropInterface("BeamDeflectorAlignmentSet", __uuidof(Optics::IBeamDeflectorAlignmentSet));
            // Extended loses the layered interface, Base loses that and the extended one, and None
            // loses all three.
            if (form >= Form::Extended)
                Server::DropInterface("BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsLayered));
            if (form >= Form::Base)
                Server::DropInterface("BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsExtended));
            if (form == Form::None)
                Server::DropInterface("BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignments));
            Keys();
            // Without a parameter name the line has empty brackets, and the check below then
            // expects it not to appear.
            const std::string line =
                LogLine(std::string("BeamDcDeflectorAlignments::") + operation.name, operation.parameter ? std::string(operation.parameter) + "=" + text : "");
            const std::size_t logged = CountLog(line);
            const std::string error = ErrorOf([&] { operation.set(*alignments); });
            // With no interface left, both directions are refused and nothing is recorded. The
            // checks that follow assume a working path, so the row ends here.
            if (form == Form::None) {
                EXPECT_EQ(error, "Not Supported");
                EXPECT_TRUE(Keys().empty());
                EXPECT_EQ(ErrorOf([&] { operation.get(*alignments); }), "Not Supported");
                continue;
            }
            EXPECT_EQ(error, "");
            // The exact equality shows that the chosen path stores the full value, whichever
            // interface serves it.
            EXPECT_EQ(operation.get(*alignments), v);
            // A set without its interface affects only operations that need the set.
            // PerpendicularCorrection stays on the layered path and logs; TiltPivotPoint moves to
            // another form, succeeds and does not log; Tilt logs either way, as its line is not
            // tied to the layered path.
            const bool layeredPath = form == Form::Layered || (form == Form::LayeredWithoutSet && !operation.onAlignmentSet);
            const bool logs = operation.parameter && (!operation.layeredOnly || layeredPath);
            EXPECT_EQ(CountLog(line) - logged, logs ? 1u : 0u);
            // The key is the same for every form, so a caller waiting for settling does not depend
            // on the interface used.
            EXPECT_EQ(Keys(), std::vector<std::wstring>{operation.key});
        }
    }
}

TEST_F(DeflectorFixture, AFailingAlignmentSetAccessorIsNotRetriedOnTheOtherForms)
{
    auto alignments = MakeBeamDeflector()->GetAlignments();
    // Stored before the failure is set, so that the fallback at the end has a recognisable value
    // to return.
    alignments->SetTilt({1, 2});
    // Method 5 of the layered interface hands out the alignment set.
    Server::FailMethod({"BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsLayered), 5}, E_FAIL, L"Set unavailable");
    // The extended interface's own tilt read is counted, because a silent fallback would show up
    // there.
    const int extendedReads = Server::CallCount({"BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsExtended), 1});
    // Falling back is meant for an absent capability. A real failure must reach the caller, as
    // another path could hide it behind a plausible value.
    EXPECT_NE(ErrorOf([&] { alignments->GetTilt(); }).find("Set unavailable"), std::string::npos);
    EXPECT_EQ(Server::CallCount({"BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsExtended), 1}), extendedReads);
    // An accessor that hands out no object counts as a set without its interface.
    Server::HandOutNull({"BeamDeflectorAlignments", __uuidof(Optics::IBeamDeflectorAlignmentsLayered), 5});
    EXPECT_EQ(alignments->GetTilt(), (Vector2<double>{1, 2}));
}

// ---- beam AC deflector -----------------------------------------------------------------------------

TEST_F(DeflectorFixture, TheScanRotationCorrectionFollowsTheColumnsScanRotation)
{
    // This facade takes no settling-time recorder, unlike the beam and condenser DC deflectors.
    auto deflector = std::make_shared<Base::BeamAcDeflector>(ServerDeflector(4).p);
    auto first = deflector->GetAlignments();
    auto second = deflector->GetAlignments();
    EXPECT_NE(first.get(), second.get());
    // Set after both facades exist, so neither can be answering from a copy made earlier. The
    // correction is the column's rotation with its sign reversed: 0.25 gives -0.25.
    Server::Set("Column.ScanRotation", 0.25);
    EXPECT_EQ(first->GetScanRotationCorrection(), -0.25);
    EXPECT_EQ(second->GetScanRotationCorrection(), -0.25);
    // Takes the interface away from an alignments object already handed out; the next read has to
    // notice.
    Server::DropInterface("BeamAcDeflectorAlignments", __uuidof(Optics::IBeamAcDeflectorAlignments));
    EXPECT_EQ(ErrorOf([&] { first->GetScanRotationCorrection(); }), "Not Supported");
    Server::DropInterface("BeamAcDeflector", __uuidof(Optics::IBeamAcDeflector));
    EXPECT_EQ(ErrorOf([&] { deflector->GetAlignments(); }), "Not Supported");
    // Over no object: constructed, then "Not Supported".
    Base::BeamAcDeflector empty(nullptr);
    EXPECT_EQ(ErrorOf([&] { empty.GetAlignments(); }), "Not Supported");
}

// ---- condenser DC deflector --------------------------------------------------------------------------

TEST_F(DeflectorFixture, CondenserAlignmentsByTheInterfacesTheServerObjectAnswers)
{
    const Vector2<double> v{0.5, -1.25};
    // Like the beam alignment rows, but the choice is only between the alignment interfaces and
    // the separate one for the shift offset.
    struct Operation {
        const char* name;
        std::function<void(ICondenserDcDeflectorAlignments&)> set;
        std::function<Vector2<double>(ICondenserDcDeflectorAlignments&)> get;
        bool shiftOffset;
        const char* parameter;
        const wchar_t* key;
    };
// Makes the setter and getter pair from one name and captures v by reference, so the rows must not
// outlive this test.
#define QYR_OPERATION(Name, shiftOffset, parameter, key)                                                                    \
    Operation{"Set" #Name, [&](auto& a) { a.Set##Name(v); }, [](auto& a) { return a.Get##Name(); }, shiftOffset, parameter, key}
    // The traces vary by row: the pivot points and the lower correction record a key without a
    // parameter line, and ShiftOffset leaves neither.
    const Operation operations[] = {
        QYR_OPERATION(Tilt, false, "tilt", L"SetAlignCondenserTilt"),
        QYR_OPERATION(Shift, false, "shift", L"SetAlignCondenserShift"),
        QYR_OPERATION(TiltPivotPoint, false, nullptr, L"SetAlignCondenserTiltPivotPoint"),
        QYR_OPERATION(ShiftPivotPoint, false, nullptr, L"SetAlignCondenserShiftPivotPoint"),
        QYR_OPERATION(LowerCorrection, false, nullptr, L"SetCondenserLowerCorrection"),
        QYR_OPERATION(TiltOffset, false, "offset", L"SetAlignCondenserTiltOffset"),
        QYR_OPERATION(ShiftOffset, true, nullptr, nullptr),
    };
#undef QYR_OPERATION
    struct Answered {
        const char* name;
        std::vector<IID> dropped;
        bool alignments;
        bool shiftOffset;
    };
    // The second row removes the main and shift-offset interfaces and leaves the earlier one to
    // serve the alignments. The third leaves only the shift offset, so Tilt is refused while
    // ShiftOffset works.
    const Answered configurations[] = {
        {"all", {}, true, true},
        {"fallback only", {__uuidof(Optics::ICondenserDeflectorAlignments), __uuidof(Optics::ICondenserDeflectorShiftOffset)}, true, false},
        {"shift offset only", {__uuidof(Optics::ICondenserDeflectorAlignments), __uuidof(Optics::ICondenserDeflectorAlignmentsEarlier)}, false, true},
    };
    for (const Answered& configuration : configurations) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(configuration.name) + ": " + operation.name);
            Server::Reset();
            auto alignments = MakeCondenserDeflector()->GetAlignments();
            // Done after the facade was made, so each operation has to find its interface anew.
            for (const IID& iid : configuration.dropped)
                Server::DropInterface("CondenserDeflectorAlignments", iid);
            Keys();
            const std::string line = LogLine(std::string("CondenserDcDeflectorAlignments::") + operation.name,
                                             operation.parameter ? std::string(operation.parameter) + "=Vector2(0.5,-1.25)" : "");
            const std::size_t logged = CountLog(line);
            // The shift offset depends on its own interface alone; having the alignments does not
            // help it, and lacking them does not harm it.
            const bool supported = operation.shiftOffset ? configuration.shiftOffset : configuration.alignments;
            EXPECT_EQ(ErrorOf([&] { operation.set(*alignments); }), supported ? "" : "Not Supported");
            // A refused setter has stored nothing, so there is no value to read back and compare.
            if (!supported)
                continue;
            EXPECT_EQ(operation.get(*alignments), v);
            EXPECT_EQ(CountLog(line) - logged, operation.parameter ? 1u : 0u);
            EXPECT_EQ(Keys(), operation.key ? std::vector<std::wstring>{operation.key} : std::vector<std::wstring>{});
        }
        Server::Reset();
        auto alignments = MakeCondenserDeflector()->GetAlignments();
        for (const IID& iid : configuration.dropped)
            Server::DropInterface("CondenserDeflectorAlignments", iid);
        // The support query must agree with what the ShiftOffset operations did in the same
        // configuration.
        EXPECT_EQ(alignments->IsShiftOffsetSupported(), configuration.shiftOffset) << configuration.name;
    }
    // The deflector: the fallback interface serves the alignments; neither answered is "Not Supported".
    Server::Reset();
    auto deflector = MakeCondenserDeflector();
    Server::DropInterface("CondenserDeflector", __uuidof(Optics::ICondenserDeflector));
    EXPECT_TRUE(deflector->GetAlignments());
    // The first drop left the earlier interface to answer. This second one removes the last, and
    // the same facade now has to refuse.
    Server::DropInterface("CondenserDeflector", __uuidof(Optics::ICondenserDeflectorEarlier));
    EXPECT_EQ(ErrorOf([&] { deflector->GetAlignments(); }), "Not Supported");
    // An alignments accessor without an object: a facade whose operations are "Not Supported".
    Server::Reset();
    deflector = MakeCondenserDeflector();
    Server::HandOutNull({"CondenserDeflector", __uuidof(Optics::ICondenserDeflector), 1});
    auto empty = deflector->GetAlignments();
    // The missing object is reported by the operations, not by the accessor, so a caller can hold
    // the facade and still ask what it supports.
    EXPECT_EQ(ErrorOf([&] { empty->GetTilt(); }), "Not Supported");
    EXPECT_FALSE(empty->IsShiftOffsetSupported());
}

// ---- AC hardware corrections -------------------------------------------------------------------------

TEST_F(DeflectorFixture, HardwareCorrectionsOfOneIndexAreHandedBackAsAnother)
{
    auto& correction = HardwareCorrection();
    // The simulated server starts at switch index 2 in a range of 0 to 5; the indices 3, 5 and 6
    // used in these tests are chosen against that range.
    EXPECT_EQ(correction.GetCurrentCoarseAttenuatorSwitchIndex(), 2u);
    EXPECT_EQ(correction.GetMinimumCoarseAttenuatorSwitchIndex(), 0u);
    EXPECT_EQ(correction.GetMaximumCoarseAttenuatorSwitchIndex(), 5u);
    // Counted beforehand, so that the check after the request shows exactly one new line for it.
    const std::size_t logged = CountLog(LogLine("AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex", "switchIndex=3"));
    auto three = correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(3);
    EXPECT_EQ(CountLog(LogLine("AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex", "switchIndex=3")), logged + 1);
    // A second request for the same index gives a separate data object, so corrections edited in
    // one are not edits of the other facade.
    EXPECT_NE(three.get(), correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(3).get());
    // The simulated values are the index plus a tenth per position. UpperYFrame is at position 3,
    // so index 3 holds 3.3.
    EXPECT_DOUBLE_EQ(three->GetCorrectionValue(AcDeflector::UpperYFrame), 3.3);
    three->SetCorrectionValue(AcDeflector::LowerYFrame, 0.25);
    EXPECT_EQ(CountLog(LogLine("AcDeflectorHardwareCorrectionData::SetCorrectionValue", "acDeflector=LowerYFrame, value=0.25")), 1u);
    // The write went to the server's data object at once, in one call. It is checked before the
    // hand-back below, which copies values too.
    EXPECT_EQ(Server::CallCount({"AcDeflectorHardwareCorrectionData", __uuidof(Optics::IAcDeflectorHardwareCorrectionData), 2}), 1);
    correction.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(5, three);
    // Index 3's values 3.0 to 3.6, with the last position changed to 0.25. Finding them under
    // index 5 shows that all eight were copied, not just the edited one.
    std::vector<double> expected{3.0, 3.1, 3.2, 3.3, 3.4, 3.5, 3.6, 0.25};
    const auto five = std::get<std::vector<double>>(Server::Get("HardwareCorrection.5"));
    ASSERT_EQ(five.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(five[i], expected[i]) << i;
    // Requested anew, so the value comes from what index 5 now holds and not from the object
    // edited above.
    auto again = correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(5);
    EXPECT_DOUBLE_EQ(again->GetCorrectionValue(AcDeflector::LowerYFrame), 0.25);
}

TEST_F(DeflectorFixture, HardwareCorrectionFailuresStopBeforeTheServerIsChanged)
{
    auto& correction = HardwareCorrection();
    auto data = correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1);
    // Method 5 is the setter. Its count shows whether a failure was caught early enough to leave
    // the server's corrections alone.
    const Server::Method setCorrections{"AcDeflectorHardwareCorrection", __uuidof(Optics::IAcDeflectorHardwareCorrection), 5};
    // A value outside 0 to 7 is logged as "?" and refused without a server call.
    const Server::Method read{"AcDeflectorHardwareCorrectionData", __uuidof(Optics::IAcDeflectorHardwareCorrectionData), 1};
    const int reads = Server::CallCount(read);
    // The cast makes the first value past the valid range. The conversion must fail before the
    // read, so the read count stays as it was.
    EXPECT_NE(ErrorOf([&] { data->GetCorrectionValue(static_cast<AcDeflector>(8)); }).find("bad_enum_cast"), std::string::npos);
    EXPECT_EQ(Server::CallCount(read), reads);
    EXPECT_EQ(CountLog(LogLine("AcDeflectorHardwareCorrectionData::GetCorrectionValue", "acDeflector=?")), 1u);
    // A failure copying the fifth value: the set member is never called.
    class FailingFifth final : public IAcDeflectorHardwareCorrectionData {
    public:
        double GetCorrectionValue(AcDeflector acDeflector) override
        {
            // The other positions answer 1.0, so the failure strikes in the middle of the copy and
            // not at its start.
            if (acDeflector == AcDeflector::LowerXLine)
                throw KelvoException("fifth value unreadable");
            return 1.0;
        }
        // Does nothing, because handing corrections over only reads from the given object.
        void SetCorrectionValue(AcDeflector, double) override {}
    };
    EXPECT_EQ(ErrorOf([&] { correction.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1, std::make_shared<FailingFifth>()); }),
              "fifth value unreadable");
    // Zero is exact here, as nothing earlier in this test reaches the setter.
    EXPECT_EQ(Server::CallCount(setCorrections), 0);
    // An empty data pointer is refused before any server call.
    const Server::Method fetch{"AcDeflectorHardwareCorrection", __uuidof(Optics::IAcDeflectorHardwareCorrection), 4};
    const int fetches = Server::CallCount(fetch);
    // The fetch is counted because it would be the first server call of the operation; an
    // unchanged count shows that the pointer was tested before it.
    EXPECT_NE(ErrorOf([&] { correction.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1, nullptr); }).find("no correction data"),
              std::string::npos);
    EXPECT_EQ(Server::CallCount(fetch), fetches);
    // An index above the maximum reaches the server, which refuses it.
    EXPECT_NE(ErrorOf([&] { correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(6); }).find("switch index"), std::string::npos);
    // One call more shows that the facade does no range check of its own: index 6 is sent although
    // the maximum is 5.
    EXPECT_EQ(Server::CallCount(fetch), fetches + 1);
    // Corrections answered without an object: a data facade whose operations are "Not Supported".
    Server::HandOutNull(fetch);
    // The request itself succeeds; only the use of the resulting facade reports that there is
    // nothing behind it.
    auto empty = correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1);
    EXPECT_EQ(ErrorOf([&] { empty->GetCorrectionValue(AcDeflector::UpperXLine); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { empty->SetCorrectionValue(AcDeflector::UpperXLine, 1); }), "Not Supported");
    // No hardware-correction interface: every operation "Not Supported", and no parameter log.
    Server::DropInterface("AcDeflectorHardwareCorrection", __uuidof(Optics::IAcDeflectorHardwareCorrection));
    // The lookup precedes the log in this facade, so the refused request must leave this count
    // unchanged. SetRawShift of the beam deflector does it the other way round.
    const std::size_t logged = CountLog(LogLine("AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex", "switchIndex=1"));
    EXPECT_EQ(ErrorOf([&] { correction.GetCurrentCoarseAttenuatorSwitchIndex(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { correction.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { correction.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(1, data); }), "Not Supported");
    EXPECT_EQ(CountLog(LogLine("AcDeflectorHardwareCorrection::GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex", "switchIndex=1")), logged);
}

// Fixes the formatting that the expected log lines elsewhere depend on, without a server.
TEST(DeflectorLogTexts, ValuesAreWrittenAsTheLogsShowThem)
{
    EXPECT_EQ(ValueToString(Vector2<double>{1.23456789, 1e-07}), "Vector2(1.23457,1e-07)");
    EXPECT_EQ(ValueToString(0.25), "0.25");
    // Six significant digits at most: seven digits before the point switch to the exponent form.
    EXPECT_EQ(ValueToString(1234567.0), "1.23457e+06");
    EXPECT_EQ(ValueToString(AcDeflector::LowerYFrame), "LowerYFrame");
    EXPECT_EQ(ValueToString(AcDeflector::UpperXLine), "UpperXLine");
    // The logging form must not throw for an unknown value, since the line is written before the
    // conversion refuses it.
    EXPECT_EQ(ValueToString(static_cast<AcDeflector>(8)), "?");
    // Above the signed 32-bit maximum of 2147483647, so a conversion through a signed type would
    // show as a negative number.
    EXPECT_EQ(ValueToString(std::uint32_t{4000000000u}), "4000000000");
}

// ---- deflector collection ----------------------------------------------------------------------------

class CollectionFixture : public DeflectorFixture {
protected:
    std::shared_ptr<Base::DeflectorCollection> MakeCollection()
    {
        m_instrument = Base::Instrument::GetInstance();
        // The collection is given a plain pointer, so the fixture holds the instrument in
        // m_instrument for as long as the test runs.
        return std::make_shared<Base::DeflectorCollection>(ServerDeflectorCollection().p, m_instrument.get());
    }
    std::shared_ptr<Base::Instrument> m_instrument;
};

// The facades are made on first request and returned by reference, so a caller may keep the
// reference and later requests must give the same object.
TEST_F(CollectionFixture, EachKindIsAskedOnceWithItsNumberAndKept)
{
    auto collection = MakeCollection();
    const Server::Method getDeflector{"DeflectorCollection", __uuidof(Optics::IDeflectorCollection), 1};
    Server::StartRecording();
    IBeamAcDeflector& ac = collection->GetBeamAcDeflector();
    IBeamDcDeflector& beam = collection->GetBeamDcDeflector();
    ICondenserDcDeflector& condenser = collection->GetCondenserDcDeflector();
    IGunDcDeflector& gun = collection->GetGunDcDeflector();
    IImageDcDeflector& image = collection->GetImageDcDeflector();
    Server::StopRecording();
    EXPECT_EQ(Server::CallCount(getDeflector), 5);
    // Addresses are compared, not values: a second facade over the same server object would behave
    // alike but break references held by callers.
    EXPECT_EQ(&collection->GetBeamAcDeflector(), &ac);
    EXPECT_EQ(&collection->GetBeamDcDeflector(), &beam);
    EXPECT_EQ(&collection->GetCondenserDcDeflector(), &condenser);
    EXPECT_EQ(&collection->GetGunDcDeflector(), &gun);
    EXPECT_EQ(&collection->GetImageDcDeflector(), &image);
    // Still five after ten requests, so the second round did not reach the server.
    EXPECT_EQ(Server::CallCount(getDeflector), 5);
    // The kinds sent: the server refuses every kind above 4, so each getter reached its own object.
    EXPECT_NO_THROW(dynamic_cast<Base::BeamDcDeflector&>(beam));
    // From here each facade writes a distinct value, which is then read from the server object of
    // its kind. Two mixed-up kind numbers would put a value in the wrong place.
    beam.SetShift({0.5, 0});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("BeamDeflector.Shift")), (std::vector<double>{0.5, 0}));
    image.SetRawShift({1, 1});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("ImageDeflector.RawShift")), (std::vector<double>{1, 1}));
    gun.SetRawShift({2, 2});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("GunDeflector.RawShift")), (std::vector<double>{2, 2}));
    condenser.GetAlignments()->SetTilt({3, 3});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("CondenserDeflectorAlignments.Tilt")), (std::vector<double>{3, 3}));
    Server::Set("Column.ScanRotation", 1.0);
    // The AC deflector has no value to write, so it is recognised by following the column's
    // rotation with the sign reversed.
    EXPECT_EQ(ac.GetAlignments()->GetScanRotationCorrection(), -1.0);
}

TEST_F(CollectionFixture, ThreadsRacingOnTheFirstRequestGetOneFacade)
{
    auto collection = MakeCollection();
    // Sized before the threads start. Each thread writes only its own element and the vector never
    // moves, so no lock is needed.
    std::vector<IBeamDcDeflector*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run;
    // everything else is shared by reference.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &collection->GetBeamDcDeflector(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<IBeamDcDeflector*>(seen.begin(), seen.end()).size(), 1u);
    // A single address could also come from a race whose loser is thrown away. The single server
    // call rules that out: the other threads waited for the first request.
    EXPECT_EQ(Server::CallCount({"DeflectorCollection", __uuidof(Optics::IDeflectorCollection), 1}), 1);
}

// Without the newer collection interface the legacy one hands out a general object, which is then
// queried for the interface of the requested kind.
TEST_F(CollectionFixture, TheLegacyInterfaceAsksTheGeneralObjectForItsKindsInterface)
{
    auto collection = MakeCollection();
    Server::DropInterface("DeflectorCollection", __uuidof(Optics::IDeflectorCollection));
    // A failing query of the kind's interface fails the getter and keeps nothing.
    Server::DropInterface("BeamDeflector", __uuidof(Optics::IBeamDeflector));
    EXPECT_FALSE(ErrorOf([&] { collection->GetBeamDcDeflector(); }).empty());
    // The collection does have an interface here, so the failed query is reported as an error of
    // its own. "Not Supported" is kept for a missing capability.
    EXPECT_NE(ErrorOf([&] { collection->GetBeamDcDeflector(); }), "Not Supported");
    Server::Reset();
    Server::DropInterface("DeflectorCollection", __uuidof(Optics::IDeflectorCollection));
    // The same collection succeeds once the interface is back, which shows that the earlier
    // failures left nothing in its cache.
    IBeamDcDeflector& beam = collection->GetBeamDcDeflector();
    EXPECT_EQ(&collection->GetBeamDcDeflector(), &beam);
    EXPECT_NO_THROW(collection->GetImageDcDeflector().GetShift());
}

TEST_F(CollectionFixture, WithoutAnObjectOrAnInterfaceNothingIsKeptAndTheConfigurationStillAnswers)
{
    auto collection = MakeCollection();
    // A two-condenser column answers kind 3 with success and no object: "Not Supported", and the
    // next request asks again.
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    // Availability is answered from the configuration, without asking for the deflector itself.
    EXPECT_FALSE(collection->IsCondenserDcDeflectorAvailable());
    const Server::Method getDeflector{"DeflectorCollection", __uuidof(Optics::IDeflectorCollection), 1};
    EXPECT_EQ(ErrorOf([&] { collection->GetCondenserDcDeflector(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { collection->GetCondenserDcDeflector(); }), "Not Supported");
    // Two requests make two calls, so an absent object is not remembered as a final answer. That
    // is what lets the request succeed after the configuration changes below.
    EXPECT_EQ(Server::CallCount(getDeflector), 2);
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{2});
    EXPECT_TRUE(collection->IsCondenserDcDeflectorAvailable());
    EXPECT_NO_THROW(collection->GetCondenserDcDeflector());
    // Neither interface: every getter "Not Supported", the configuration answers as before.
    auto bare = MakeCollection();
    Server::DropInterface("DeflectorCollection", __uuidof(Optics::IDeflectorCollection));
    Server::DropInterface("DeflectorCollection", __uuidof(Optics::IDeflectorCollectionLegacy));
    EXPECT_EQ(ErrorOf([&] { bare->GetBeamAcDeflector(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { bare->GetBeamDcDeflector(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { bare->GetCondenserDcDeflector(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { bare->GetGunDcDeflector(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { bare->GetImageDcDeflector(); }), "Not Supported");
    // The lens system is still 2, and the answer does not depend on the collection interfaces that
    // were just removed.
    EXPECT_TRUE(bare->IsCondenserDcDeflectorAvailable());
}

// Follows the public path from the instrument through column and optics, where the tests above
// build the facades directly.
TEST_F(CollectionFixture, TheInstrumentsOpticsHandOutTheDeflectorsAndTheHardwareCorrection)
{
    auto instrument = Base::Instrument::GetInstance();
    IOptics& optics = instrument->GetColumn().GetOptics();
    IDeflectorCollection& deflectors = optics.GetDeflectors();
    EXPECT_EQ(&optics.GetDeflectors(), &deflectors);
    IBeamDcDeflector& beam = deflectors.GetBeamDcDeflector();
    beam.SetShift({2e-7, -1e-7});
    beam.GetAlignments()->SetShift({1e-7, 1e-7});
    // The expected vector repeats the additions instead of giving rounded results, so both sides
    // carry the same rounding and can be compared exactly.
    EXPECT_EQ(beam.GetRawShift(), (Vector2<double>{2e-7 + 1e-7, -1e-7 + 1e-7}));
    instrument->GetColumn().SetScanRotation(0.3);
    EXPECT_EQ(deflectors.GetBeamAcDeflector().GetAlignments()->GetScanRotationCorrection(), -0.3);
    IAcDeflectorHardwareCorrection& hardware = optics.GetAlignments().GetStemBeamHardwareCorrection();
    // The current index is 2 by default, so the corrections are handed back below to the index
    // they came from.
    auto data = hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(hardware.GetCurrentCoarseAttenuatorSwitchIndex());
    data->SetCorrectionValue(AcDeflector::LowerYFrame, 9.5);
    hardware.SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(2, data);
    // Read through a newly requested data object, so the 9.5 must have been stored under the index
    // and not just in the facade that was edited.
    EXPECT_EQ(hardware.GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(2)->GetCorrectionValue(AcDeflector::LowerYFrame), 9.5);
}

// ---- vacuum and task-state conversions -----------------------------------------------------------------

TEST(VacuumAndTaskStateConversions, OnlyTheServersValuesPass)
{
    namespace VacuumLib = Qyr::Tem::Rask4::Com::RaskVacuumLib;
    namespace AcquisitionLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
    // Integers go in and come out, so that four pairs of enum types fit one table. Each wrapper
    // casts to the server's type, converts, and casts back.
    struct Row {
        const char* name;
        std::int32_t value;
        std::function<std::int32_t(std::int32_t)> convert;
        bool passes;
    };
    const auto vacuum = [](std::int32_t v) { return static_cast<std::int32_t>(Qyr::enum_cast<VacuumState>(static_cast<VacuumLib::enVacuumState>(v))); };
    const auto valves = [](std::int32_t v) {
        return static_cast<std::int32_t>(Qyr::enum_cast<ColumnValvesState>(static_cast<VacuumLib::enColumnValvesState>(v)));
    };
    const auto buffer = [](std::int32_t v) {
        return static_cast<std::int32_t>(Qyr::enum_cast<BufferCycleState>(static_cast<VacuumLib::enBufferCycleState>(v)));
    };
    // The task state goes through Convert instead of enum_cast, and therefore fails with a
    // different text.
    const auto task = [](std::int32_t v) {
        return static_cast<std::int32_t>(Convert<AcquisitionLib::enAcquisitionTaskState, TaskState>(static_cast<AcquisitionLib::enAcquisitionTaskState>(v)));
    };
    // Each type is tried with its highest accepted value, the one above it and -1, so both ends of
    // the range are covered. For the valves these are 2, 3 and -1.
    const Row rows[] = {
        {"vacuum 6", 6, vacuum, true},   {"vacuum 7", 7, vacuum, false},  {"vacuum -1", -1, vacuum, false},
        {"valves 2", 2, valves, true},   {"valves 3", 3, valves, false},  {"valves -1", -1, valves, false},
        {"buffer 4", 4, buffer, true},   {"buffer 5", 5, buffer, false},  {"buffer -1", -1, buffer, false},
        {"task 2", 2, task, true},       {"task 3", 3, task, false},      {"task -1", -1, task, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.passes) {
            // The two enums number their states alike, so a passing conversion keeps the number.
            EXPECT_EQ(row.convert(row.value), row.value);
            continue;
        }
        const std::string error = ErrorOf([&] { row.convert(row.value); });
        // target_type gives the type of the stored lambda, and each lambda has a type of its own.
        // Comparing it with that of task finds the Convert rows without another field in the
        // table.
        if (row.convert.target_type() == typeid(task))
            EXPECT_EQ(error.rfind("Qyr::Tem::Kelvo::Convert: Unable to map value " + std::to_string(row.value) + " of type ", 0), 0u) << error;
        else
            EXPECT_EQ(error.rfind("bad_enum_cast: enum_cast<", 0), 0u) << error;
    }
    // The text names both types and the value.
    const std::string vacuumError = ErrorOf([&] { vacuum(7); });
    EXPECT_NE(vacuumError.find("VacuumState"), std::string::npos);
    EXPECT_NE(vacuumError.find("enVacuumState"), std::string::npos);
    // The number is printed in brackets inside the outer pair of the message, hence the two
    // closing brackets.
    EXPECT_NE(vacuumError.find("(7))"), std::string::npos);
}

} // namespace DeflectorTests
