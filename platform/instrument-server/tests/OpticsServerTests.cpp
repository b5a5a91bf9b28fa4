// The simulated server's optics objects as a COM client sees them: value objects, copies handed
// out, content staging and the alignment files.
#include "InstrumentServer/InstrumentServer.h"
#include "InstrumentServer/OpticsObjects.h"
#include "RaskGunLib/RaskGunService.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskDeflectors.h"
#include "RaskOpticsLib/RaskLenses.h"
#include "RaskOpticsLib/RaskOpticsAlignments.h"
#include "RaskOpticsLib/RaskOpticsLib.h"

#include <MetadataLib/ComTypes.h>
#include <atlbase.h>
#include <oleauto.h>
#include <filefaults.h>
#include <debugapi.h>
#include <killedsave.h>
#include <win32save.h>
#include <win32testing.h>
#include <win32text.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>

namespace OpticsServerTests {

using namespace Qyr::Tem::Rask4::Com;
namespace Server = Qyr::InstrumentServer;
using ATL::CComPtr;
using QyrComTypesLib::IPoint2DFloat;
using QyrComTypesLib::ITransformationMatrix2D;

namespace {

// Drives the simulated instrument server through its COM interfaces and checks the outcome against
// the server's named settings, which Server::Set and Server::Get reach directly without COM. The
// fixture holds one alignments object and its revision 6 interface for the tests that need them,
// while the deflector test walks from a new connection down to a collection. The tests share that
// settings table, the alignment folder on disk and the calling thread's COM error information. A
// typical test sets a value, makes a COM call and reads the setting back, to see whether the call
// reached the server or only a copy. Objects are made only after Reset and Install, and released
// before Uninstall.
class OpticsServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The settings are reached through free functions and are not members of the fixture, so
        // each test starts from Reset. Several tests depend on starting values, such as 0.4 for
        // Optics.IntensityPreset, which other tests change.
        Server::Reset();
        Server::Install(m_folder / "Server");
        // Attach takes over the returned reference without adding one; a plain assignment would
        // add a second reference that nobody releases.
        m_alignments.Attach(Server::NewOpticsAlignments());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // m_revision6 without checking it for null.
        ASSERT_EQ(m_alignments->QueryInterface(__uuidof(RaskOpticsLib::IOpticsAlignments6), reinterpret_cast<void**>(&m_revision6)), S_OK);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown, when COM is already
        // uninitialized. Releasing here sets both pointers to null, so their destructors have
        // nothing left to do.
        m_revision6.Release();
        m_alignments.Release();
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }
    // The deflector of `kind` from the optics' deflector collection, as a client reaches it.
    static CComPtr<IUnknown> Deflector(std::int32_t kind)
    {
        namespace InstrumentLib = RaskInstrumentLib;
        CComPtr<InstrumentLib::IInstrument4Connection> connection;
        CComPtr<IUnknown> instrument, column, optics, collection, deflector;
        CComPtr<InstrumentLib::IInstrument> typed;
        CComPtr<RaskOpticsLib::IColumnAccess> access;
        CComPtr<RaskOpticsLib::IOpticsOperations> operations;
        CComPtr<RaskOpticsLib::IDeflectorCollection> deflectors;
        // The chain stops at the first failure because || does not evaluate what follows, so no
        // step uses a pointer that an earlier one failed to fill. ADD_FAILURE is used because the
        // fatal ASSERT macros cannot stand in a function that returns a value.
        if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, CLSCTX_ALL, __uuidof(InstrumentLib::IInstrument4Connection),
                                    reinterpret_cast<void**>(&connection))) ||
            FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
            FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typed))) ||
            FAILED(typed->GetColumn(&column)) ||
            FAILED(column->QueryInterface(__uuidof(RaskOpticsLib::IColumnAccess), reinterpret_cast<void**>(&access))) ||
            FAILED(access->GetOptics(&optics)) ||
            FAILED(optics->QueryInterface(__uuidof(RaskOpticsLib::IOpticsOperations), reinterpret_cast<void**>(&operations))) ||
            FAILED(operations->GetDeflectorCollection(&collection)) ||
            FAILED(collection->QueryInterface(__uuidof(RaskOpticsLib::IDeflectorCollection), reinterpret_cast<void**>(&deflectors))) ||
            FAILED(deflectors->GetDeflector(kind, &deflector)))
            ADD_FAILURE() << "the deflector of kind " << kind << " cannot be reached";
        return deflector;
    }
    // The error information the failed call left.
    static std::wstring ErrorText()
    {
        CComPtr<IErrorInfo> info;
        // GetErrorInfo hands the error object over and clears it for the thread, so one failure
        // can be read only once; a second call gives an empty text.
        if (GetErrorInfo(0, &info) != S_OK || !info)
            return {};
        BSTR text = nullptr;
        info->GetDescription(&text);
        // A description may be a null BSTR, from which a std::wstring must not be built;
        // SysFreeString accepts null.
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }

    // Members are destroyed in reverse order, so the registry root and the scratch folder declared
    // here outlast the COM pointers below them. Both already exist when SetUp installs the server
    // into the folder.
    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    CComPtr<IUnknown> m_alignments;
    CComPtr<RaskOpticsLib::IOpticsAlignments6> m_revision6;
};

} // namespace

TEST_F(OpticsServerFixture, AnOlderServerVersionAnswersOnlyTheOlderAlignmentRevisions)
{
    // Ordered from oldest to newest. The index is a position and not the revision number: index 1
    // is IOpticsAlignments3 and index 4 is IOpticsAlignments6.
    const IID revisions[] = {__uuidof(RaskOpticsLib::IOpticsAlignments), __uuidof(RaskOpticsLib::IOpticsAlignments3),
                             __uuidof(RaskOpticsLib::IOpticsAlignments4), __uuidof(RaskOpticsLib::IOpticsAlignments5),
                             __uuidof(RaskOpticsLib::IOpticsAlignments6)};
    struct Row {
        Server::ServerVersion version;
        int newest;   // index into revisions of the newest one answered
    };
    // Not every version adds a revision: V7_4 and V7_5 both stop at index 3, and everything from
    // V7_6 on answers all five.
    const Row rows[] = {{Server::ServerVersion::V6x, 0},  {Server::ServerVersion::V7_0, 1}, {Server::ServerVersion::V7_3, 2},
                        {Server::ServerVersion::V7_4, 3}, {Server::ServerVersion::V7_5, 3}, {Server::ServerVersion::V7_6, 4},
                        {Server::ServerVersion::V7_7, 4}, {Server::ServerVersion::V7_9, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.version));
        // The object was made in SetUp, before the version changes, so the rows hold only if
        // QueryInterface goes by the version set at the time of the call.
        Server::SetServerVersion(row.version);
        for (int i = 0; i < 5; ++i) {
            CComPtr<IUnknown> revision;
            // For V7_0 the newest index is 1, so indexes 0 and 1 must give S_OK and 2 to 4 must
            // give E_NOINTERFACE. The pointer is declared inside the loop, so each round starts
            // with null and releases what it got.
            EXPECT_EQ(m_alignments->QueryInterface(revisions[i], reinterpret_cast<void**>(&revision)), i <= row.newest ? S_OK : E_NOINTERFACE) << i;
        }
    }
}

TEST_F(OpticsServerFixture, NewValueObjectsHoldZerosAtTheirMemberPositions)
{
    CComPtr<ITransformationMatrix2D> matrix;
    ASSERT_EQ(CoCreateInstance(QyrComTypesLib::CLSID_TransformationMatrix2D, nullptr, 23, __uuidof(ITransformationMatrix2D),
                               reinterpret_cast<void**>(&matrix)),
              S_OK);
    // M11 to M23: a new object holds zeros, and each read and write pair holds its own element.
    const auto read = [&] {
        // Starts at -1 so that a getter which writes nothing shows up as -1 and is not mistaken
        // for a zero element.
        std::vector<double> m(6, -1);
        matrix->get_A11(&m[0]);
        matrix->get_A12(&m[1]);
        matrix->get_A13(&m[2]);
        matrix->get_A21(&m[3]);
        matrix->get_A22(&m[4]);
        matrix->get_A23(&m[5]);
        return m;
    };
    EXPECT_EQ(read(), std::vector<double>(6, 0.0));
    // Each value spells its row and column, so a mixed-up pair can be recognised: if put_A21 wrote
    // the element of A12, the second number read would be 21 and not 12.
    matrix->put_A11(11);
    matrix->put_A12(12);
    matrix->put_A13(13);
    matrix->put_A21(21);
    matrix->put_A22(22);
    matrix->put_A23(23);
    EXPECT_EQ(read(), (std::vector<double>{11, 12, 13, 21, 22, 23}));
    CComPtr<IPoint2DFloat> point;
    ASSERT_EQ(CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, 23, __uuidof(IPoint2DFloat), reinterpret_cast<void**>(&point)), S_OK);
    // Preset to -1 for the same reason as the matrix elements: a getter that leaves its output
    // alone must not pass as zero.
    double x = -1, y = -1;
    point->get_X(&x);
    point->get_Y(&y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
}

TEST_F(OpticsServerFixture, AVectorHandedOutIsACopyUntilItIsAssignedBack)
{
    CComPtr<IUnknown> deflector = Deflector(1);
    CComPtr<Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflector> gun;
    ASSERT_EQ(deflector->QueryInterface(__uuidof(RaskGunLib::IGunDeflector), reinterpret_cast<void**>(&gun)), S_OK);
    CComPtr<IUnknown> vector;
    ASSERT_EQ(gun->GetRawShift(&vector), S_OK);
    CComPtr<IPoint2DFloat> point;
    // point and vector are two interfaces of one object, so what is written through point is what
    // SetRawShift later receives through vector.
    ASSERT_EQ(vector->QueryInterface(__uuidof(IPoint2DFloat), reinterpret_cast<void**>(&point)), S_OK);
    point->put_X(4.5);
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("GunDeflector.RawShift")), (std::vector<double>{0, 0}));
    ASSERT_EQ(gun->SetRawShift(vector), S_OK);
    // Only X was written, so Y comes back as the 0 that the copy was handed out with.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("GunDeflector.RawShift")), (std::vector<double>{4.5, 0}));
    // A setter given something that is no point object refuses it.
    EXPECT_EQ(gun->SetRawShift(deflector), E_INVALIDARG);

    // The spot list: each read is a new array of new objects; writing into one changes nothing.
    CComPtr<IUnknown> alignmentsObject;
    ASSERT_EQ(gun->GetAlignments(&alignmentsObject), S_OK);
    CComPtr<RaskGunLib::IGunDeflectorAlignments> alignments;
    ASSERT_EQ(alignmentsObject->QueryInterface(__uuidof(RaskGunLib::IGunDeflectorAlignments), reinterpret_cast<void**>(&alignments)), S_OK);
    SAFEARRAY* first = nullptr;
    SAFEARRAY* second = nullptr;
    ASSERT_EQ(alignments->GetSpotListArray(&first), S_OK);
    ASSERT_EQ(alignments->GetSpotListArray(&second), S_OK);
    // Two reads must not share one array, since each caller destroys the array it was given.
    EXPECT_NE(first, second);
    LONG lower = -1;
    SafeArrayGetLBound(first, 1, &lower);
    EXPECT_EQ(lower, 0);
    LONG zero = 0;
    CComPtr<IUnknown> element;
    // SafeArrayGetElement adds a reference to the object in the array and does not clone it.
    // Writing through spot therefore changes what first holds, and handing first back carries the
    // -8 to the server.
    ASSERT_EQ(SafeArrayGetElement(first, &zero, &element), S_OK);
    CComPtr<IPoint2DFloat> spot;
    ASSERT_EQ(element->QueryInterface(__uuidof(IPoint2DFloat), reinterpret_cast<void**>(&spot)), S_OK);
    spot->put_Y(-8);
    // The setting is a flat list of X and Y pairs, so position 1 is the Y of spot 0. It stays 2.0
    // until the array is set and is -8.0 afterwards.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("GunDeflectorAlignments.SpotListArray"))[1], 2.0);
    ASSERT_EQ(alignments->SetSpotListArray(first), S_OK);
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("GunDeflectorAlignments.SpotListArray"))[1], -8.0);
    // Destroying an array releases its elements too; element and spot hold references of their own
    // and stay valid until they go out of scope.
    SafeArrayDestroy(first);
    SafeArrayDestroy(second);
}

TEST_F(OpticsServerFixture, ContentIsStagedByOneMemberAndAppliedByTheNext)
{
    BSTR content = nullptr;
    ASSERT_EQ(m_revision6->GetContent(&content), S_OK);
    // The length is taken from the BSTR itself, and the text is copied, so the BSTR can be freed
    // at once.
    std::wstring text(content, SysStringLen(content));
    SysFreeString(content);
    for (const wchar_t c : text)
        EXPECT_LT(static_cast<unsigned>(c), 0x80u);   // ASCII
    const auto at = text.find(L"Optics.IntensityPreset=");
    ASSERT_NE(at, std::wstring::npos);
    // Replaces from the key up to the line break, which is kept. Were this the last line without a
    // break, npos minus at would be a count past the end, which replace cuts to the rest of the
    // text.
    text.replace(at, text.find(L'\n', at) - at, L"Optics.IntensityPreset=0.125");
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG zero = 0;
    BSTR intensity = SysAllocString(L"Intensity");
    // SafeArrayPutElement stores its own copy of a BSTR, so the local one is freed straight away.
    SafeArrayPutElement(names, &zero, intensity);
    SysFreeString(intensity);
    BSTR changed = SysAllocString(text.c_str());
    ASSERT_EQ(m_revision6->SetContent(changed, names), S_OK);
    EXPECT_EQ(Server::GetDouble("Optics.IntensityPreset"), 0.4);   // staged, not yet applied
    ASSERT_EQ(m_revision6->ApplyContent(), S_OK);
    EXPECT_EQ(Server::GetDouble("Optics.IntensityPreset"), 0.125);
    // Dropped staging is never applied.
    Server::Set("Optics.IntensityPreset", 0.5);
    ASSERT_EQ(m_revision6->SetContent(changed, names), S_OK);
    // After the discard, ApplyContent still returns S_OK although nothing is staged. The setting
    // was moved to 0.5 beforehand, so staging that survived would show as 0.125.
    ASSERT_EQ(m_revision6->DiscardContent(), S_OK);
    ASSERT_EQ(m_revision6->ApplyContent(), S_OK);
    EXPECT_EQ(Server::GetDouble("Optics.IntensityPreset"), 0.5);
    // A merged alignment file: its comments, another device's block and sections are skipped.
    const std::wstring merged = L"; alignments file\n;   owner: A\n\n===== Start block =====\nEF-1\n===== End block =====\n" + text +
                                L"\n[Source]\nGun=1\n";
    BSTR mergedText = SysAllocString(merged.c_str());
    ASSERT_EQ(m_revision6->SetContent(mergedText, names), S_OK);
    ASSERT_EQ(m_revision6->ApplyContent(), S_OK);
    // The setting was 0.5 before this step, so 0.125 can only have come from the Intensity section
    // in the middle of the merged text.
    EXPECT_EQ(Server::GetDouble("Optics.IntensityPreset"), 0.125);
    SysFreeString(mergedText);
    // Without the asked-for section the text is refused.
    BSTR foreign = SysAllocString(L"[Source]\nGun=1\n");
    EXPECT_EQ(m_revision6->SetContent(foreign, names), E_INVALIDARG);
    SysFreeString(foreign);
    // A malformed text is refused with error information.
    BSTR broken = SysAllocString(L"[Intensity]\nnonsense\n");
    EXPECT_EQ(m_revision6->SetContent(broken, names), E_INVALIDARG);
    // The refusal before this one returns the same code, so only the word in the description tells
    // a malformed text from a missing section.
    EXPECT_NE(ErrorText().find(L"Malformed"), std::wstring::npos);
    SysFreeString(broken);
    SysFreeString(changed);
    SafeArrayDestroy(names);
}

TEST_F(OpticsServerFixture, AlignmentFilesAreBareNamesInTheAlignmentFolder)
{
    const std::string folder = m_folder / "alignments";
    Server::Set("Optics.AlignmentFolder", std::wstring(folder.begin(), folder.end()));
    struct Row {
        const wchar_t* name;
        HRESULT expected;
    };
    // The accepted name contains a dot, which shows that dots as such are allowed. The refused
    // ones cover a step to the parent, both separators, an absolute path, a network share, a drive
    // prefix, a bare parent name and the empty name.
    const Row rows[] = {
        {L"plain.alignment", S_OK}, {L"../up", E_INVALIDARG}, {L"sub/file", E_INVALIDARG}, {L"sub\\file", E_INVALIDARG}, {L"/etc/passwd", E_INVALIDARG},
        {L"\\\\server\\share", E_INVALIDARG}, {L"C:evil", E_INVALIDARG}, {L"..", E_INVALIDARG}, {L"", E_INVALIDARG},
    };
    for (const Row& row : rows) {
        // The empty row is passed as a null BSTR, which by COM convention means the same as an
        // empty string.
        BSTR name = row.name[0] ? SysAllocString(row.name) : nullptr;
        EXPECT_EQ(m_revision6->SaveToFile(name), row.expected) << std::string(row.name, row.name + wcslen(row.name));
        SysFreeString(name);
    }
    // The suffix is added after the name and does not replace the part behind its dot:
    // plain.alignment becomes plain.alignment.alg.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "plain.alignment.alg"));
    // One entry in all means that the eight refused names left neither a file nor a subfolder
    // here, and that the accepted save left no second file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    std::ifstream in(std::filesystem::path(folder) / "plain.alignment.alg");
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "# Qyr simulated optics alignments 1");
}

// Saving an alignment again never destroys the one stored: not on a disk that cannot hold the
// new file, not over a file made read-only (refused, not replaced); nothing is left beside it.
TEST_F(OpticsServerFixture, ASavedAlignmentStaysUntilTheNewFileIsWhole)
{
    const std::filesystem::path folder = m_folder / "alignments";
    Server::Set("Optics.AlignmentFolder", Win32Text::FromUtf8(folder.string()));
    const std::filesystem::path file = folder / "kept.alg";
    BSTR name = SysAllocString(L"kept");
    ASSERT_EQ(m_revision6->SaveToFile(name), S_OK);
    // Opens the file anew on each call and reads it in binary, so comparisons are byte for byte. A
    // missing file reads as an empty string.
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string stored = read();
    // The header line alone is 35 characters, so more than 40 bytes means that settings follow it.
    // It also keeps the later comparisons from passing on two empty strings.
    ASSERT_GT(stored.size(), 40u);
    Server::Set("Optics.IntensityPreset", 0.375);   // the next save differs
    {
        // Half the stored size is too little for a complete new file, so the write has to fail
        // partway. If the limit were not active the save could simply succeed, hence the check
        // that follows.
        Win32Testing::ScopedFileSizeLimit disk(stored.size() / 2);
        ASSERT_TRUE(disk.Active());
        EXPECT_EQ(m_revision6->SaveToFile(name), STG_E_WRITEFAULT);
    }
    EXPECT_EQ(read(), stored);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        // A privileged process may write a file in spite of mode 0444, so the refusal is checked
        // inside this scope, where that override is given up.
        Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
        EXPECT_EQ(m_revision6->SaveToFile(name), STG_E_WRITEFAULT);
    }
    EXPECT_EQ(read(), stored);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // The same save now goes through, which shows that the two refusals came from the size limit
    // and the file mode and not from the name or the changed setting.
    EXPECT_EQ(m_revision6->SaveToFile(name), S_OK);
    EXPECT_NE(read(), stored);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    SysFreeString(name);
}

// A colleague's save of an alignment file in the instrument's shared alignment folder that wrote
// it in place and was killed midway: loading it loads the whole earlier file (its content put
// back), or is refused, naming the torn file, where the earlier content cannot be put back (a
// reader who may not write the file); never the torn file's values.
TEST_F(OpticsServerFixture, AnAlignmentFileWhoseSaveInPlaceWasKilledIsLoadedAsTheEarlierFileOrRefused)
{
    const std::filesystem::path folder = m_folder / "alignments";
    Server::Set("Optics.AlignmentFolder", Win32Text::FromUtf8(folder.string()));
    const std::filesystem::path file = folder / "shared.alg";
    BSTR name = SysAllocString(L"shared");
    const auto preset = [] { return std::get<double>(Server::Get("Optics.IntensityPreset")); };
    using Row = Win32Testing::KilledSaveRow;
    // The rows for the sizes the two saves below give (the same in every row).
    std::vector<Row> rows;
    {
        Server::Set("Optics.IntensityPreset", 0.25);
        ASSERT_EQ(m_revision6->SaveToFile(name), S_OK);
        const std::size_t earlierSize = Win32Testing::BytesOf(file).size();
        // The later file built below is padded to at least 12 times the earlier size and then gets
        // the rest of the later alignment, so 13 times is a close estimate. With 100 bytes the
        // padding ends between 1200 and 1250, and the remainder brings it to about 1300.
        rows = Win32Testing::KilledSaveRows(earlierSize, 13 * earlierSize);
    }
    for (const Row row : rows) {
        SCOPED_TRACE("killed at " + std::to_string(row.percent) + " %" + (row.mayWrite ? "" : ", read-only"));
        // Both contents come from real saves. The later one is saved and read first and the
        // earlier one second, so that the earlier file is what lies on disk when the killed save
        // begins.
        Server::Set("Optics.IntensityPreset", 0.375);
        ASSERT_EQ(m_revision6->SaveToFile(name), S_OK);
        const std::string later = Win32Testing::BytesOf(file);
        Server::Set("Optics.IntensityPreset", 0.25);
        ASSERT_EQ(m_revision6->SaveToFile(name), S_OK);
        const std::string earlier = Win32Testing::BytesOf(file);
        // The colleague's file: the later alignment after a long comment, so that its first part
        // is no whole alignment.
        const auto header = later.find('\n') + 1;
        // The header has to stay the first line, so the padding goes between it and the settings;
        // a cut inside the padding leaves a valid header with no values.
        std::string laterFile = later.substr(0, header);
        while (laterFile.size() < 12 * earlier.size())
            laterFile += "# a comment line of the colleague's alignment file\n";
        laterFile += later.substr(header);
        // Multiplies before dividing, since percent / 100 in whole numbers would be 0 for anything
        // below 100. Half of a 1300-byte file is 650 bytes.
        ASSERT_TRUE(Win32Testing::KillASaveInPlace(file, laterFile, laterFile.size() * static_cast<std::size_t>(row.percent) / 100))
            << "the save was not killed in its write";
        const std::string torn = Win32Testing::BytesOf(file);
        // If the file equalled either whole version, the load would succeed for the wrong reason
        // and the row would prove nothing.
        ASSERT_TRUE(torn != earlier && torn != laterFile) << "the save did not tear the file";
        Server::Set("Optics.IntensityPreset", 0.5);   // neither file's value
        // A read-only row checks both outcomes on one torn file: first the refusal, then, with the
        // mode restored, the same put-back that the writable rows check.
        if (!row.mayWrite) {
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            {
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                EXPECT_EQ(m_revision6->LoadFromFile(name), STG_E_READFAULT);
                // Kept in a variable because reading the error information clears it, and the text
                // is needed for both the check and its message.
                const std::wstring text = ErrorText();
                EXPECT_NE(text.find(L"torn"), std::wstring::npos) << Win32Text::ToUtf8(text);
            }
            EXPECT_EQ(preset(), 0.5) << "a refused load changed the alignment";
            EXPECT_TRUE(Win32Testing::BytesOf(file) == torn) << "a refused reader changed the file";
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        // Clears what the saves and any refused load wrote, so that the text searched below comes
        // from this load alone.
        Win32Test::ClearDebugOutput();
        EXPECT_EQ(m_revision6->LoadFromFile(name), S_OK) << Win32Text::ToUtf8(ErrorText());
        EXPECT_EQ(preset(), 0.25);
        EXPECT_TRUE(Win32Testing::BytesOf(file) == earlier) << "the earlier content is not back";
        // The put-back is told in the log (the debug output), not dropped.
        std::string told;
        // The pieces are joined, so a sentence is found even if it was written in several parts.
        for (const std::string& line : Win32Test::DebugOutput())
            told += line;
        EXPECT_NE(told.find("Alignment file '" + file.string() + "': "), std::string::npos) << told;
        EXPECT_NE(told.find("its earlier content was put back"), std::string::npos) << told;
        // Looks for two kinds of leftovers, the mark and the kept earlier copy; once the content
        // is back, neither may remain.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string entryName = entry.path().filename().string();
            EXPECT_TRUE(entryName.find(".saving-in-place") == std::string::npos && entryName.find(".earlier-") == std::string::npos)
                << entryName << " is left beside the file";
        }
    }
    SysFreeString(name);
}

// A mark beside the alignment file that no save of it made (planted in the shared folder, naming
// another alignment file of the folder as its copy): the load reads the file as it is, nothing in
// the folder is written, renamed or removed because of the mark, and the log says what lies beside
// the file and that it was ignored.
TEST_F(OpticsServerFixture, AMarkNoSaveMadeIsIgnoredAndToldInTheLog)
{
    const std::filesystem::path folder = m_folder / "alignments";
    Server::Set("Optics.AlignmentFolder", Win32Text::FromUtf8(folder.string()));
    BSTR name = SysAllocString(L"shared");
    BSTR otherName = SysAllocString(L"other");
    // Three different values tell the outcomes apart: 0.25 means that the load read the file
    // itself, 0.75 that it followed the mark to the other file, and 0.5 that it changed nothing.
    Server::Set("Optics.IntensityPreset", 0.75);
    ASSERT_EQ(m_revision6->SaveToFile(otherName), S_OK);
    Server::Set("Optics.IntensityPreset", 0.25);
    ASSERT_EQ(m_revision6->SaveToFile(name), S_OK);
    const std::filesystem::path file = folder / "shared.alg", other = folder / "other.alg";
    // The name comes from the same library that names real marks, so the planted file lies where a
    // load looks for one.
    const std::filesystem::path mark = folder / Win32Save::InPlaceMarkName("shared.alg");
    {
        // The inner block closes the stream, so the mark is complete on disk before the folder is
        // recorded.
        std::ofstream out(mark, std::ios::binary);
        out << "A save is writing \"shared.alg\" in place; until it has finished, the earlier content is kept beside it.\n"
               "name: shared.alg\ncopy: other.alg\nnew: other.alg\nprocess: 999999999 0\nhost: elsewhere\nboot: none\n";
    }
    // Maps each file name to its bytes, so one comparison notices a changed, renamed, added or
    // removed file. The mark is part of it and must survive the load as well.
    const auto bytes = [&] {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            all[entry.path().filename().string()] = Win32Testing::BytesOf(entry.path());
        return all;
    };
    const auto before = bytes();
    Server::Set("Optics.IntensityPreset", 0.5);
    Win32Test::ClearDebugOutput();
    EXPECT_EQ(m_revision6->LoadFromFile(name), S_OK) << Win32Text::ToUtf8(ErrorText());
    EXPECT_EQ(std::get<double>(Server::Get("Optics.IntensityPreset")), 0.25) << "not the file's own alignment";
    EXPECT_TRUE(bytes() == before) << "a file of the folder was written, renamed or removed because of the mark";
    std::string told;
    for (const std::string& line : Win32Test::DebugOutput())
        told += line;
    EXPECT_NE(told.find("Alignment file '" + file.string() + "': "), std::string::npos) << told;
    EXPECT_NE(told.find("it was ignored"), std::string::npos) << told;
    SysFreeString(otherName);
    SysFreeString(name);
}

TEST_F(OpticsServerFixture, TheHardwareCorrectionHandsOutCopiesAndTakesThemBackPerSwitchIndex)
{
    CComPtr<IUnknown> object;
    ASSERT_EQ(m_revision6->GetStemBeamHardwareCorrection(&object), S_OK);
    CComPtr<RaskOpticsLib::IAcDeflectorHardwareCorrection> correction;
    ASSERT_EQ(object->QueryInterface(__uuidof(RaskOpticsLib::IAcDeflectorHardwareCorrection), reinterpret_cast<void**>(&correction)), S_OK);
    // 9 lies outside the expected range of 0 to 5, so an output that the call left alone cannot
    // pass for a real index.
    std::uint32_t current = 9, minimum = 9, maximum = 9;
    ASSERT_EQ(correction->GetCurrentSwitchIndex(&current), S_OK);
    ASSERT_EQ(correction->GetMinimumSwitchIndex(&minimum), S_OK);
    ASSERT_EQ(correction->GetMaximumSwitchIndex(&maximum), S_OK);
    EXPECT_EQ(std::make_tuple(current, minimum, maximum), std::make_tuple(2u, 0u, 5u));
    CComPtr<IUnknown> data;
    ASSERT_EQ(correction->GetCorrections(3, &data), S_OK);
    CComPtr<RaskOpticsLib::IAcDeflectorHardwareCorrectionData> values;
    ASSERT_EQ(data->QueryInterface(__uuidof(RaskOpticsLib::IAcDeflectorHardwareCorrectionData), reinterpret_cast<void**>(&values)), S_OK);
    double value = 0;
    ASSERT_EQ(values->GetCorrectionValue(RaskOpticsLib::AcDeflector_LowerYFrame, &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 3.7);
    // A change stays in the copy until it is handed back, here as index 5.
    ASSERT_EQ(values->SetCorrectionValue(RaskOpticsLib::AcDeflector_UpperXLine, 0.25), S_OK);
    EXPECT_DOUBLE_EQ(std::get<std::vector<double>>(Server::Get("HardwareCorrection.3")).at(0), 3.0);
    // The data object is not tied to the index it was read from: taken from index 3, it is stored
    // under 5. Position 0 then holds the changed 0.25, and position 7 still holds the 3.7 of index
    // 3.
    ASSERT_EQ(correction->SetCorrections(5, data), S_OK);
    const auto five = std::get<std::vector<double>>(Server::Get("HardwareCorrection.5"));
    EXPECT_DOUBLE_EQ(five.at(0), 0.25);
    EXPECT_DOUBLE_EQ(five.at(7), 3.7);
    // Indices outside the range and AC-deflector values above 7 are refused with error information.
    CComPtr<IUnknown> none;
    // 6 is the first index past the maximum of 5, so this checks the edge of the range.
    EXPECT_EQ(correction->GetCorrections(6, &none), E_INVALIDARG);
    EXPECT_NE(ErrorText().find(L"switch index"), std::wstring::npos);
    EXPECT_EQ(correction->SetCorrections(6, data), E_INVALIDARG);
    EXPECT_EQ(values->GetCorrectionValue(static_cast<RaskOpticsLib::enAcDeflector>(8), &value), E_INVALIDARG);
    // Index 1 is valid here; the refusal is due to the object, which is the correction itself and
    // not a set of correction values.
    EXPECT_EQ(correction->SetCorrections(1, object), E_INVALIDARG);
}

} // namespace OpticsServerTests
