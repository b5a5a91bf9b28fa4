// The metadata document: round trips, the exact XML text, well-formedness for an independent
// parser, and the reader's failures.

#include "MetadataSerializer/MetadataSerializer.h"
#include "MetadataSerializer/Sections.h"
#include "TestSupport.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <QString>
#include <QXmlStreamReader>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <typeinfo>
#include <sstream>

namespace DocumentTests {

using namespace Qyr::Oskel::MetadataSerializer;
using namespace Qyr::MetadataLib;

namespace {

// Fixture for tests that write or read document text. The pinning runs before each test, and
// afterwards the global C++ locale is set to the classic one, so a test that follows does not
// inherit a changed locale.
class MetadataDocument : public ::testing::Test {
protected:
    void SetUp() override { MetadataTesting::PinTimeZoneAndLocale(); }
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

// The temporary Record works on the caller's metadata and is used for both directions, which is
// why the parameter is not const.
std::string Write(Metadata& metadata, SerializeType type)
{
    return Record(metadata).SerializeToString(type);
}

// Reads into a new record, so a field that the document lacks shows its default. Exceptions of the
// reader pass through to the caller.
Metadata Read(const std::string& text, SerializeType type)
{
    Metadata metadata;
    Record(metadata).DeserializeFromString(text, type);
    return metadata;
}

// The element names of an XML text as an independent parser sees them; an error text when it
// refuses the document.
std::vector<std::string> ElementNames(const std::string& xml, std::string& error)
{
    std::vector<std::string> names;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    // atEnd() also turns true once the reader has met an error, so the loop ends for malformed
    // text as well, with the names found up to there.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            names.push_back(reader.name().toString().toStdString());
    }
    error = reader.hasError() ? reader.errorString().toStdString() : std::string();
    return names;
}

// Demands two things of the text: that a second parser accepts it, and that it holds no element
// name outside the known set.
void ExpectWellFormed(const std::string& xml)
{
    std::string error;
    const auto names = ElementNames(xml, error);
    EXPECT_EQ(error, "") << xml;
    for (const auto& name : names)
        EXPECT_TRUE(MetadataTesting::IsKnownElementName(name)) << name;
}

// Runs the same record through both formats. Comparing texts catches differences in fields that
// have no line of their own below; the single checks then show that the values are right and not
// merely stable.
TEST_F(MetadataDocument, AFullRecordRoundTripsThroughXmlAndJson)
{
    Metadata original = MetadataTesting::FullRecord();
    for (const SerializeType type : {Xml, Json}) {
        SCOPED_TRACE(type == Xml ? "XML" : "JSON");
        const std::string text = Write(original, type);
        Metadata read = Read(text, type);
        // Everything the document carries comes back: written again, it gives the same text.
        EXPECT_EQ(Write(read, type), text);
        // Compares as XML even in the JSON pass, so both formats have to carry the same content.
        EXPECT_EQ(Write(read, Xml), Write(original, Xml));
        EXPECT_EQ(read.Core.Comment, original.Core.Comment);
        EXPECT_EQ(read.Acquisition.AcquisitionDatetime, original.Acquisition.AcquisitionDatetime);
        EXPECT_EQ(read.Optics.Apertures.size(), 3u);
        // The two spellings "Circular" and "circular" are kept apart by the round trip.
        EXPECT_EQ(read.Optics.Apertures[0].Type, "Circular");
        EXPECT_EQ(read.Optics.Apertures[2].Type, "circular");
        EXPECT_EQ(read.Optics.ProbeMode, OpticsProbeMode::Microprobe);
        EXPECT_EQ(read.Optics.GunFilamentSetting, original.Optics.GunFilamentSetting);
        EXPECT_EQ(read.Stage.TiltBeta, original.Stage.TiltBeta);
        EXPECT_EQ(read.Scan.ScanArea, original.Scan.ScanArea);
        EXPECT_EQ(read.BinaryResult.PixelSize, original.BinaryResult.PixelSize);
        EXPECT_EQ(read.BinaryResult.PixelSizeYUnitPrefixPower, -9);
        EXPECT_EQ(read.BinaryResult.IntensityScaleUnit, "counts");
        EXPECT_EQ(read.BinaryResult.ReferenceTransformation, original.BinaryResult.ReferenceTransformation);
        EXPECT_EQ(read.Sample.SampleGuid, original.Sample.SampleGuid);

        // The detectors come back in order and of their kinds; a detector whose type names no
        // kind comes back plain, with its common fields.
        ASSERT_EQ(read.Detectors.size(), 4u);
        const auto* analytical = dynamic_cast<const AnalyticalDetector*>(read.Detectors[0].get());
        const auto* imaging = dynamic_cast<const ImagingDetector*>(read.Detectors[1].get());
        const auto* scanning = dynamic_cast<const ScanningDetector*>(read.Detectors[2].get());
        // Stops before the pointers are used: a detector of the wrong kind would make its cast
        // null.
        ASSERT_TRUE(analytical && imaging && scanning);
        EXPECT_EQ(analytical->ShutterState, AnalyticalDetectorShutterState::Closed);
        EXPECT_EQ(analytical->BeginEnergy, -1000);
        EXPECT_EQ(analytical->Enabled, false);
        EXPECT_EQ(imaging->Binning, (Size2D<int>{2, 4}));
        EXPECT_EQ(imaging->ReadoutArea, (Rectangle<int>{0, 0, 4096, 2048}));
        EXPECT_EQ(imaging->Shutters, (std::vector<Shutter>{{"Beam", "PreSpecimen"}, {"", ""}}));
        EXPECT_EQ(imaging->DarkGainCorrectionType, ImagingDetectorDarkGainCorrectionType::DarkGain);
        EXPECT_EQ(scanning->ConvertorElectrodeVoltage, 500);
        EXPECT_EQ(scanning->CollectionAngleRange, (Range<double>{0.05, 0.2}));
        // Demands exactly the base type; a dynamic_cast to Detector would succeed for the other
        // kinds too.
        EXPECT_EQ(typeid(*read.Detectors[3]), typeid(Detector));
        EXPECT_EQ(read.Detectors[3]->DetectorType, "Screen.Large");
        EXPECT_EQ(read.Detectors[3]->Inserted, false);

        EXPECT_EQ(read.GasInjectionSystems, original.GasInjectionSystems);

        // Every custom-property kind keeps its kind and its value (NaN as NaN).
        ASSERT_EQ(read.CustomProperties.size(), original.CustomProperties.size());
        for (const auto& [name, value] : original.CustomProperties) {
            const auto found = read.CustomProperties.find(name);
            ASSERT_NE(found, read.CustomProperties.end());
            // The index is compared as well as the value, since a long read back as an int32 would
            // be a change of kind.
            EXPECT_EQ(found->second.index(), value.index());
            // NaN never compares equal to itself, so this entry is tested by isnan.
            if (name == L"Double nan")
                EXPECT_TRUE(std::isnan(std::get<double>(found->second)));
            else
                EXPECT_EQ(found->second, value);
        }
    }
    ExpectWellFormed(Write(original, Xml));
}

// Compares the whole text, so the order of elements, the indentation by four spaces and the number
// format are all fixed. It also shows which elements appear empty when unset, such as
// TEMOperatingSubMode, and which are left out.
TEST_F(MetadataDocument, XmlTextOfASmallRecord)
{
    Metadata m;
    m.Core.ApplicationSoftware = "Lumivo";
    m.Core.ApplicationSoftwareVersion = "3.2";
    m.Optics.HighMagnificationMode = "SA";
    m.Optics.GunFilamentSetting = 0.5;
    m.Optics.OperatingMode = OpticsOperatingMode::ZIV;
    // The document spells this type Cicular, as the expected text shows, and the reader turns that
    // spelling back into Circular. The in-memory value and the text therefore differ.
    m.Optics.Apertures.push_back({std::nullopt, 1, "Motorized", "Circular", std::nullopt, std::nullopt, std::nullopt});
    // Written with 17 significant digits, so 1e-6 appears as 9.9999999999999995e-07, while 0.5 and
    // 2 stay short.
    m.Scan.DwellTime = 1e-6;
    m.Scan.ScanSize = {512, 256};
    m.BinaryResult.PixelSize = std::make_pair(1e-9, 2e-9);
    m.BinaryResult.PixelSizeXUnit = "m";
    // Unit and power are set for x alone; the Y element therefore has no attributes.
    m.BinaryResult.PixelSizeXUnitPrefixPower = -9;
    m.BinaryResult.IntensityScale = 2.0;
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Metadata xmlns:nil=\"" + SchemaNamespaceUri() + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "    <Core>\n"
        "        <Guid>00000000-0000-0000-0000-000000000000</Guid>\n"
        "        <ApplicationSoftware>Lumivo</ApplicationSoftware>\n"
        "        <ApplicationSoftwareVersion>3.2</ApplicationSoftwareVersion>\n"
        "    </Core>\n"
        "    <Acquisition>\n"
        "        <AcquisitionDatetime>1970-01-01T00:00:00.000Z</AcquisitionDatetime>\n"
        "    </Acquisition>\n"
        "    <Optics>\n"
        "        <OperatingMode>ZIV</OperatingMode>\n"
        "        <TEMOperatingSubMode/>\n"
        "        <ObjectiveLensMode/>\n"
        "        <IlluminationMode/>\n"
        "        <GunFilamentSetting>0.5</GunFilamentSetting>\n"
        "        <HighMagnificationMode>SA</HighMagnificationMode>\n"
        "        <Apertures>\n"
        "            <Aperture>\n"
        "                <Number>1</Number>\n"
        "                <MechanismType>Motorized</MechanismType>\n"
        "                <Type>Cicular</Type>\n"
        "            </Aperture>\n"
        "        </Apertures>\n"
        "    </Optics>\n"
        "    <StageSettings>\n"
        "        <StagePosition>\n"
        "            <X>0</X>\n"
        "            <Y>0</Y>\n"
        "            <Z>0</Z>\n"
        "        </StagePosition>\n"
        "    </StageSettings>\n"
        "    <ScanSettings>\n"
        "        <ScanSize>\n"
        "            <Width>512</Width>\n"
        "            <Height>256</Height>\n"
        "        </ScanSize>\n"
        "        <DwellTime>9.9999999999999995e-07</DwellTime>\n"
        "    </ScanSettings>\n"
        "    <BinaryResult>\n"
        "        <PixelSize>\n"
        "            <X unit=\"m\" unitPrefixPower=\"-9\">1.0000000000000001e-09</X>\n"
        "            <Y>2.0000000000000001e-09</Y>\n"
        "        </PixelSize>\n"
        "        <IntensityScale>2</IntensityScale>\n"
        "    </BinaryResult>\n"
        "</Metadata>\n";
    EXPECT_EQ(Write(m, Xml), expected);
    // rfind with start position 0 can match at the beginning only, so this is a test for a prefix.
    EXPECT_EQ(SchemaNamespaceUri().rfind("http://", 0), 0u);
    EXPECT_NE(SchemaNamespaceUri().find("/Metadata/v1/2013/07"), std::string::npos);
}

// What XML puts into attributes becomes members in JSON: a quantity turns into an object with
// "value" and "unit" beside each other.
TEST_F(MetadataDocument, JsonKeepsTheTreeShapeWithQuantitiesAsChildren)
{
    Metadata m;
    m.BinaryResult.PixelSize = std::make_pair(1.0, 2.0);
    m.BinaryResult.PixelSizeYUnit = "m";
    m.BinaryResult.IntensityScaleUnit = "e";
    boost::property_tree::ptree tree;
    std::istringstream stream(Write(m, Json));
    boost::property_tree::read_json(stream, tree);
    const auto& root = tree.get_child("Metadata");
    EXPECT_EQ(root.get<std::string>("BinaryResult.PixelSize.X.value"), "1");
    EXPECT_EQ(root.get<std::string>("BinaryResult.PixelSize.Y.unit"), "m");
    EXPECT_EQ(root.get<std::string>("BinaryResult.IntensityScale.unit"), "e");
    // Only the unit was set, so the object has no "value" member instead of an empty or zero one.
    EXPECT_EQ(root.get_child("BinaryResult.IntensityScale").count("value"), 0u);
    // The namespace declarations of the root are kept under this key, behind the sections.
    EXPECT_EQ(root.back().first, "<xmlattr>");
    EXPECT_EQ(root.get<std::string>("<xmlattr>.xmlns:xsi"), SchemaInstanceNamespaceUri());
}

TEST_F(MetadataDocument, TextsXmlCannotHoldAreWrittenAsReplacementCharacters)
{
    Metadata m;
    // The zero byte is added as a character because a string literal would end there when
    // converted to std::string. The rest mixes a control character, stray bytes, an encoded
    // surrogate and U+FFFF with a tab and a valid letter that must stay.
    m.Core.Comment = std::string("bell\x07 tab\t nul") + '\0' + " bad\xFF\xC3 surrogate\xED\xA0\x80 ok\xC3\xA4 \xEF\xBF\xBF";
    m.Instrument.ComputerName = "line\nbreak\r";
    // A copy taken before writing, to show that the replacement happens in the text and not in the
    // record.
    const Metadata before = m;
    const std::string xml = Write(m, Xml);
    ExpectWellFormed(xml);
    EXPECT_EQ(m.Core.Comment, before.Core.Comment);   // the record is not changed
    const Metadata read = Read(xml, Xml);
    const std::string r = "\xEF\xBF\xBD";
    // One replacement character stands for each refused byte: one for the bell, one for the zero,
    // two for FF C3, three for the surrogate ED A0 80 and three for EF BF BF.
    EXPECT_EQ(read.Core.Comment, "bell" + r + " tab\t nul" + r + " bad" + r + r + " surrogate" + r + r + r +
                                     " ok\xC3\xA4 " + r + r + r);
    EXPECT_EQ(read.Instrument.ComputerName, "line\nbreak\r");

    // JSON could hold some of these characters, yet it gets the same replacements, so the two
    // formats read back alike.
    const Metadata fromJson = Read(Write(m, Json), Json);
    EXPECT_EQ(fromJson.Core.Comment, read.Core.Comment);
}

// A type text becomes the element name only if it passes as one; otherwise the general name
// Detector is used. Refused are dots, blanks, markup, colons, a leading digit, empty text, broken
// UTF-8 and names that begin with xml in capital or small letters. A dot would be legal in XML and
// is refused all the same, while a letter such as \xC3\xA4 is accepted.
TEST_F(MetadataDocument, DetectorsAreWrittenUnderSafeElementNames)
{
    const struct {
        const char* type;
        const char* element;
    } rows[] = {
        {"ImagingDetector", "ImagingDetector"},
        {"Camera_2-b", "Camera_2-b"},
        {"Camera.Left", "Detector"},
        {"two words", "Detector"},
        {"a<b", "Detector"},
        {"R&D", "Detector"},
        {"<xmlcomment>", "Detector"},
        {"<xmlattr>", "Detector"},
        {"xmlDetector", "Detector"},
        {"XMLDetector", "Detector"},
        {"ns:Detector", "Detector"},
        {"2ndCamera", "Detector"},
        {"", "Detector"},
        {"Kamera\xC3\xA4", "Kamera\xC3\xA4"},
        {"Bad\xFF", "Detector"},
    };
    for (const auto& row : rows) {
        const std::string element = detail::DetectorElementName(row.type);
        EXPECT_EQ(element, row.element) << row.type;
        std::string error;
        // Puts the name into an empty tag and lets the second parser judge it; the returned names
        // are not needed.
        ElementNames("<" + element + "/>", error);
        EXPECT_EQ(error, "") << element;
    }
}

// An XML document of a record whose sections are all present, to be altered by the failure rows.
std::string BaseDocument()
{
    Metadata m = MetadataTesting::FullRecord();
    return Write(m, Xml);
}

// Changes the first occurrence only. A missing piece is reported as a failure and the text comes
// back unaltered, so a row cannot pass by testing an unchanged document unnoticed. EXPECT is used
// because ASSERT does not compile in a function that returns a value.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Reserves the full length first, since the flood rows join tens of thousands of pieces.
std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Cuts from the first opening tag through the first closing tag of that name, content included.
// The element must be present and its opening tag must have no attributes, because the search
// looks for the plain form, such as <Binning>.
std::string Without(const std::string& text, const std::string& element)
{
    const auto begin = text.find("<" + element + ">");
    const std::string close = "</" + element + ">";
    const auto end = text.find(close);
    std::string result = text;
    result.erase(begin, end + close.size() - begin);
    return result;
}

// Reads altered documents and checks both the message and what the record holds afterwards.
// Sections are filled in order as they are read, so a failure in the middle leaves the earlier
// ones changed and the later ones as they were; failures of size, depth or syntax come before the
// record is touched. The size limit is inclusive: 20971520 bytes, or 20 * 1024 * 1024, still read,
// and one byte more is refused. The padding consists of blanks after the root element, which do
// not alter the content.
TEST_F(MetadataDocument, ReaderFailures)
{
    const std::string base = BaseDocument();
    Metadata marked;   // the record the rows read into: values the document does not hold
    marked.Vacuum.VacuumMode = "untouched";
    marked.Sample.SampleID = "untouched";
    // One aperture is already there, so the three of the document bring the count to 4, which
    // shows that apertures are appended.
    marked.Optics.Apertures.push_back({});

    const struct {
        const char* name;
        std::string text;
        SerializeType type;
        // A part of the expected message, not the whole of it, since parser messages carry further
        // details.
        const char* thrown;                        // "" when the document reads
        // Left as nullptr where the message alone matters; the loop tests for that before the
        // call.
        std::function<void(const Metadata&)> check;
    } rows[] = {
        {"missing ScanSettings", Without(base, "ScanSettings"), Xml, "No such node (ScanSettings)",
         [](const Metadata& m) {
             EXPECT_EQ(m.Stage.HolderType, "Double tilt");      // read before the failure
             EXPECT_EQ(m.Optics.Apertures.size(), 4u);
             EXPECT_EQ(m.Vacuum.VacuumMode, "untouched");       // after it
             EXPECT_EQ(m.Sample.SampleID, "untouched");
         }},
        {"other root", Replace(Replace(base, "<Metadata ", "<Other "), "</Metadata>", "</Other>"), Xml,
         "No such node (Metadata)", [](const Metadata& m) { EXPECT_EQ(m.Core.Comment, std::nullopt); }},
        {"not XML", base.substr(0, base.size() / 2), Xml, "<unspecified file>", [](const Metadata& m) {
             EXPECT_EQ(m.Core.Comment, std::nullopt);
         }},
        {"over 20 MiB", base + std::string(MaxDocumentBytes + 1 - base.size(), ' '), Xml,
         "Metadata document of 20971521 bytes is larger than the limit of 20971520 bytes.",
         [](const Metadata& m) { EXPECT_EQ(m.Core.Comment, std::nullopt); }},
        {"exactly 20 MiB", base + std::string(MaxDocumentBytes - base.size(), ' '), Xml, "",
         [](const Metadata& m) { EXPECT_EQ(m.Vacuum.VacuumMode, "High"); }},
        {"deep XML", Replace(base, "<Comment>", "<Comment>" + std::string(10000, 'x').replace(0, 10000, [] {
                                 // Yields 2000 opening tags that take the place of the filler
                                 // characters. They are never closed, so the depth message also
                                 // shows that the depth is tested before the parser could complain
                                 // about missing end tags.
                                 std::string s;
                                 for (int i = 0; i < 2000; ++i)
                                     s += "<a>";
                                 return s;
                             }())),
         Xml, "Metadata document is nested deeper than the limit of 64 levels.",
         [](const Metadata& m) { EXPECT_EQ(m.Core.Comment, std::nullopt); }},
        {"deep JSON", "{\"Metadata\":" + std::string(100000, '[') + std::string(100000, ']') + "}", Json,
         "Metadata document is nested deeper than the limit of 64 levels.", nullptr},
        // Floods of JSON nodes, flat and spread over small containers: refused before boost's parser
        // builds a tree of them (1 MiB of such values took seconds and hundreds of MiB).
        {"a JSON array of 20,000 values", "{\"Metadata\":[" + Repeated("0,", 19999) + "0]}", Json,
         "Metadata document has more than the limit of 20000 nodes (objects, arrays and their members).", nullptr},
        {"a JSON object of 20,000 members", "{\"Metadata\":{" + Repeated("\"k\": \"v\", ", 19999) + "\"k\":\"v\"}}", Json,
         "Metadata document has more than the limit of 20000 nodes (objects, arrays and their members).", nullptr},
        {"JSON values spread over 7,000 arrays", "{\"Metadata\":[" + Repeated("[0],", 6999) + "[0]]}", Json,
         "Metadata document has more than the limit of 20000 nodes (objects, arrays and their members).", nullptr},
        {"JSON brackets and commas inside strings", "{\"Metadata\":{\"Core\":\"" + Repeated("[0,{},", 20000) + "\"}}", Json,
         "No such node (Guid)", nullptr},
        {"comments and attributes in the apertures",
         Replace(Replace(base, "<Apertures>", "<Apertures kind=\"list\"><!-- first -->"), "</Apertures>",
                 "<!-- last --></Apertures>"),
         Xml, "", [](const Metadata& m) { EXPECT_EQ(m.Optics.Apertures.size(), 4u); }},
        {"comments between sections and other namespaces",
         Replace(Replace(base, "<Core>", "<!-- note --><Unknown a=\"1\"/><Core>"), "xmlns:xsi=\"", "xmlns:xsi=\"urn:x"),
         Xml, "", [](const Metadata& m) { EXPECT_EQ(m.Core.UserID, "operator"); }},
        {"comments and attributes in every other list",
         Replace(Replace(Replace(Replace(Replace(base, "<Detectors>", "<Detectors n=\"4\"><!-- d -->"),
                                         "<Shutters>", "<Shutters n=\"2\"><!-- s -->"),
                                 "<GasInjectionSystems>", "<GasInjectionSystems><!-- g -->"),
                         "<Gases>", "<Gases n=\"2\"><!-- g -->"),
                 "<CustomProperties>", "<CustomProperties n=\"11\"><!-- c -->"),
         Xml, "", [](const Metadata& m) {
             ASSERT_EQ(m.Detectors.size(), 4u);
             // The cast relies on the full record having its imaging detector in slot 1.
             EXPECT_EQ(static_cast<const ImagingDetector&>(*m.Detectors[1]).Shutters.size(), 2u);
             ASSERT_EQ(m.GasInjectionSystems.size(), 2u);
             EXPECT_EQ(m.GasInjectionSystems[0].Gases.size(), 2u);
             EXPECT_EQ(m.CustomProperties.size(), 11u);
         }},
        {"an imaging detector without binning", Without(base, "Binning"), Xml, "No such node (Binning)", nullptr},
        {"a detector without type", Replace(base, "<DetectorType>ScanningDetector</DetectorType>", ""), Xml,
         "Bad optional access", [](const Metadata& m) { EXPECT_EQ(m.Detectors.size(), 2u); }},
        {"a detector without name", Replace(base, "<DetectorName>HAADF</DetectorName>", ""), Xml,
         "No such node (DetectorName)", nullptr},
        {"a custom type out of the table", Replace(base, "type=\"int32\"", "type=\"Int32\""), Xml, "Cannot find key",
         nullptr},
        {"an unreadable custom value", Replace(base, "value=\"true\"", "value=\"yes\""), Xml,
         "Unreadable custom property value.", nullptr},
        {"a custom group without its list",
         Replace(Replace(base, "<CustomProperties>", "<Other>"), "</CustomProperties>", "</Other>"), Xml,
         "No such node (CustomProperties)", nullptr},
        {"apertures missing", Without(base, "Apertures"), Xml, "No such node (Apertures)", nullptr},
        {"letters in an aperture number", Replace(base, "<Number>2</Number>", "<Number>two</Number>"), Xml,
         "conversion of data to type \"int\" failed", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a new copy, so a half-filled record from one failure does not
        // reach the next row.
        Metadata metadata = marked;
        std::string thrown;
        try {
            Record(metadata).DeserializeFromString(row.text, row.type);
        }
        catch (const std::exception& e) {
            // The rows expect exceptions of different types, so the common base is caught and only
            // the text is kept.
            thrown = e.what();
        }
        // The empty text needs its own branch: searching for "" succeeds in every message and
        // would hide an unexpected exception.
        if (*row.thrown)
            EXPECT_NE(thrown.find(row.thrown), std::string::npos) << thrown;
        else
            EXPECT_EQ(thrown, "");
        // Runs after a failure too. For the detector without a type, for instance, the two
        // detectors in front of it have been read and stay in the list.
        if (row.check)
            row.check(metadata);
    }
}

// Floods of nodes within the size limit: refused before the parser sees them.
TEST_F(MetadataDocument, FloodsOfNodesAreRefused)
{
    for (const auto& document : Qyr::XmlLimitsTesting::FloodDocuments()) {
        SCOPED_TRACE(document.name);
        // Two limits are at work, one for attributes within a single element and one for nodes in
        // total; the start of the shared table's refusal text decides which message is due.
        const std::string expected = document.refusal.starts_with("an element")
                                         ? "Metadata document has an element with more than the limit of 64 attributes."
                                         : "Metadata document has more than the limit of 20000 nodes (elements, attributes, "
                                           "comments and other markup).";
        Metadata metadata;
        try {
            // The flood is placed inside the expected root element, so a refusal cannot come from
            // a missing Metadata node.
            Record(metadata).DeserializeFromString("<Metadata>" + document.text + "</Metadata>", Xml);
            // Reached only if the document was read without an exception, which counts as a
            // failure.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

// Documents that hide their nesting from a count of quoted tags: refused before the parser sees them.
TEST_F(MetadataDocument, DeepDocumentsAreRefusedHoweverTheirTagsAreQuoted)
{
    // Asks for a depth of ten beyond the limit, so the refusal does not hang on how the outermost
    // level is counted.
    for (const auto& document : Qyr::XmlLimitsTesting::DeepDocuments(MaxDocumentDepth + 10)) {
        SCOPED_TRACE(document.name);
        Metadata metadata;
        try {
            Record(metadata).DeserializeFromString(document.text, Xml);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Metadata document is nested deeper than the limit of 64 levels.");
        }
    }
}

// The TIFF reader passes on only std::runtime_error: a value that does not read must be one too
// (the other reader failures of the table above keep their texts under this type).
TEST_F(MetadataDocument, GuidThatDoesNotReadIsBadDataOfTheDocument)
{
    const std::string base = BaseDocument();
    // A letter, an opening brace without its close, a dash: each makes the record's GUID unreadable.
    for (const char* prefix : {"zz", "{", "-"}) {
        SCOPED_TRACE(prefix);
        Metadata metadata;
        // The prefix goes directly behind the opening tag, in front of a GUID that is otherwise
        // intact.
        const std::string text = Replace(base, "<Guid>", std::string("<Guid>") + prefix);
        try {
            Record(metadata).DeserializeFromString(text, Xml);
            ADD_FAILURE() << "read";
        }
        catch (const boost::property_tree::ptree_bad_data& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Unreadable metadata document value: ", 0), 0u) << e.what();
        }
    }
}

TEST_F(MetadataDocument, ListEntriesAreAttributesInXmlAndChildrenInJson)
{
    Metadata m;
    auto camera = std::make_unique<ImagingDetector>();
    camera->DetectorName = "Cam";
    camera->DetectorType = "ImagingDetector";
    // The position is empty but set; it is expected as position="" in XML and as an empty member
    // in JSON, not left out.
    camera->Shutters = {{"Beam", ""}};
    m.Detectors.push_back(std::move(camera));
    // Inserted first but written second: capital C (0x43) sorts before small b (0x62).
    m.CustomProperties[L"b"] = true;
    m.CustomProperties[L"Count"] = std::int32_t(-5);

    const std::string xml = Write(m, Xml);
    EXPECT_NE(xml.find("<Shutters>\n                <Shutter type=\"Beam\" position=\"\"/>"), std::string::npos) << xml;
    // Always written, also when zero; an empty exposure mode is not.
    EXPECT_NE(xml.find("<Binning>"), std::string::npos);
    EXPECT_NE(xml.find("<ExposureTime>0</ExposureTime>"), std::string::npos);
    EXPECT_EQ(xml.find("ExposureMode"), std::string::npos);
    // Map order, whatever the order of insertion; the four parts in order.
    const auto count = xml.find("<CustomProperty name=\"Count\" value=\"-5\" type=\"int32\" rawdatatype=\"Int\"/>");
    const auto b = xml.find("<CustomProperty name=\"b\" value=\"true\" type=\"bool\" rawdatatype=\"Boolean\"/>");
    EXPECT_NE(count, std::string::npos) << xml;
    EXPECT_NE(b, std::string::npos) << xml;
    // Both positions were checked against npos above, so this comparison is about order alone.
    EXPECT_LT(count, b);
    EXPECT_NE(xml.find("<CustomPropertyGroup>\n        <CustomProperties>"), std::string::npos);

    std::stringstream json(Write(m, Json));
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(json, tree);
    const auto& shutter = tree.get_child("Metadata.Detectors.ImagingDetector.Shutters.Shutter");
    EXPECT_EQ(shutter.get<std::string>("type"), "Beam");
    EXPECT_EQ(shutter.get<std::string>("position"), "");
    // With two entries of the same name get_child returns the first, which is Count in map order.
    const auto& property = tree.get_child("Metadata.CustomPropertyGroup.CustomProperties.CustomProperty");
    EXPECT_EQ(property.get<std::string>("name"), "Count");
    EXPECT_EQ(property.get<std::string>("rawdatatype"), "Int");

    // Empty lists write no element.
    Metadata none;
    // The plain names are searched without a bracket, so neither an opening, a closing nor an
    // empty tag may be there.
    const std::string bare = Write(none, Xml);
    for (const char* element : {"Detectors", "GasInjectionSystems", "CustomPropertyGroup"})
        EXPECT_EQ(bare.find(element), std::string::npos) << element;
}

TEST_F(MetadataDocument, ListSectionsAppendOrReplaceAsTheyShould)
{
    Metadata source = MetadataTesting::FullRecord();
    const std::string xml = Write(source, Xml);

    // Detectors and gas systems are appended behind those the record holds; custom properties
    // replace the map.
    Metadata target;
    target.Detectors.push_back(std::make_unique<Detector>());
    target.GasInjectionSystems.push_back({});
    target.CustomProperties[L"stale"] = 1.0;
    Record(target).DeserializeFromString(xml, Xml);
    // One detector was there and four are in the document: 1 + 4 = 5. For the gas systems it is 1
    // + 2 = 3.
    EXPECT_EQ(target.Detectors.size(), 5u);
    EXPECT_EQ(target.GasInjectionSystems.size(), 3u);
    EXPECT_EQ(target.CustomProperties.count(L"stale"), 0u);

    // A document without the sections leaves the lists alone; an empty "CustomProperties" empties
    // the map.
    Metadata kept;
    // Tells an absent section from an empty one: the first reading has no custom property group
    // and keeps the entry, the second has an empty list and removes it.
    kept.CustomProperties[L"kept"] = false;
    Metadata none;
    Record(kept).DeserializeFromString(Write(none, Xml), Xml);
    EXPECT_EQ(kept.CustomProperties.size(), 1u);
    Record(kept).DeserializeFromString(
        Replace(Write(none, Xml), "</Metadata>", "<CustomPropertyGroup><CustomProperties/></CustomPropertyGroup></Metadata>"), Xml);
    EXPECT_TRUE(kept.CustomProperties.empty());

    // A null entry in the record's detector list is skipped; a detector without a type cannot be
    // written.
    Metadata holes;
    holes.Detectors.push_back(nullptr);
    // A list holding nothing but a null counts as empty, so not even the surrounding element is
    // written.
    EXPECT_EQ(Write(holes, Xml).find("Detectors"), std::string::npos);
    holes.Detectors.push_back(std::make_unique<Detector>());
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        {
            try {
                Write(holes, Xml);
            }
            catch (const std::bad_optional_access& e) {
                EXPECT_STREQ(e.what(), "Bad optional access");
                throw;
            }
        },
        std::bad_optional_access);
}

TEST_F(MetadataDocument, EveryPartOfAnIntensityScaleIsOptional)
{
    // The three low bits of parts switch scale, unit and power. The value 5, for example, sets the
    // scale and the power but no unit. Zero is left out, as nothing would be set.
    for (int parts = 1; parts < 8; ++parts) {
        Metadata m;
        if (parts & 1)
            m.BinaryResult.IntensityScale = 0.5;
        if (parts & 2)
            m.BinaryResult.IntensityScaleUnit = "counts";
        if (parts & 4)
            m.BinaryResult.IntensityScaleUnitPrefixPower = -3;
        for (const SerializeType type : {Xml, Json}) {
            const Metadata read = Read(Write(m, type), type);
            // Optionals are compared, so a part that was not set has to come back unset and not as
            // 0 or an empty text.
            EXPECT_EQ(read.BinaryResult.IntensityScale, m.BinaryResult.IntensityScale) << parts;
            EXPECT_EQ(read.BinaryResult.IntensityScaleUnit, m.BinaryResult.IntensityScaleUnit) << parts;
            EXPECT_EQ(read.BinaryResult.IntensityScaleUnitPrefixPower, m.BinaryResult.IntensityScaleUnitPrefixPower) << parts;
        }
    }
}

TEST_F(MetadataDocument, SectionsWithoutContentAreLeftOutAndLeftAlone)
{
    Metadata empty;
    const std::string xml = Write(empty, Xml);
    // The names are given without the closing bracket, so a tag with attributes or an empty one
    // would be found too.
    for (const char* absent : {"<Instrument", "<Optics", "<EnergyFilterSettings", "<VacuumProperties", "<BinaryResult",
                               "<Sample"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
    EXPECT_LT(xml.find("<Core>"), xml.find("<Acquisition>"));
    EXPECT_LT(xml.find("<Acquisition>"), xml.find("<StageSettings>"));
    EXPECT_LT(xml.find("<StageSettings>"), xml.find("<ScanSettings>"));

    Metadata full = MetadataTesting::FullRecord();
    // Reads the nearly empty document into a full record. Sections that are not in the document
    // keep their values, and the apertures stay at 3 because nothing is appended.
    Record(full).DeserializeFromString(xml, Xml);
    EXPECT_EQ(full.Instrument.Manufacturer, "Qyr");
    EXPECT_EQ(full.Optics.Apertures.size(), 3u);
    EXPECT_EQ(full.Vacuum.VacuumMode, "High");
    EXPECT_EQ(full.Sample.SampleID, "S-1");
    EXPECT_EQ(full.Stage.TiltAlpha, 0.1);   // no "Tilt" in the document
    // The Core section is always in the document, so its missing comment clears the one the record
    // had.
    EXPECT_EQ(full.Core.Comment, std::nullopt);

    // A set optional counts as content, even an empty text or a false.
    Metadata flags;
    flags.EnergyFilter.EnergySelectionSlitInserted = false;
    flags.Instrument.InstrumentModel = "";
    const std::string flagged = Write(flags, Xml);
    EXPECT_NE(flagged.find("<EnergySelectionSlitInserted>false</EnergySelectionSlitInserted>"), std::string::npos);
    // Once the section is written, this element appears even though the field was not set.
    EXPECT_NE(flagged.find("<EntranceApertureType/>"), std::string::npos);
    EXPECT_NE(flagged.find("<Instrument>"), std::string::npos);
    // The empty model is enough to bring the Instrument section in, yet it gets no element itself.
    EXPECT_EQ(flagged.find("<InstrumentModel"), std::string::npos);
}

// Sets little per row and checks the text as well as the value read back. Some settings do not
// survive: a pixel-size unit without a pixel size gives an empty BinaryResult, an empty sample ID
// gives an empty Sample, and both come back unset. A projector mode outside its table comes back
// as Undefined.
TEST_F(MetadataDocument, PartlySetSectionsReadBackAsWritten)
{
    const struct {
        const char* name;
        // Changes a new record, so the row's setting is the one difference from the defaults.
        std::function<void(Metadata&)> set;
        const char* written;   // a piece of the XML text
        std::function<void(const Metadata&)> check;
    } rows[] = {
        {"tilt alpha only", [](Metadata& m) { m.Stage.TiltAlpha = 0.5; },
         "<Tilt>\n                <Alpha>0.5</Alpha>\n            </Tilt>",
         [](const Metadata& m) {
             EXPECT_EQ(m.Stage.TiltAlpha, 0.5);
             EXPECT_EQ(m.Stage.TiltBeta, std::nullopt);
         }},
        {"computer name only", [](Metadata& m) { m.Instrument.ComputerName = "pc"; },
         "<Instrument>\n        <Manufacturer/>\n        <InstrumentID/>\n        <ComputerName>pc</ComputerName>\n    </Instrument>",
         [](const Metadata& m) { EXPECT_EQ(m.Instrument.ComputerName, "pc"); }},
        {"one aperture only", [](Metadata& m) { m.Optics.Apertures.push_back({std::nullopt, 7, "", "Cicular", std::nullopt, std::nullopt, std::nullopt}); },
         "<Apertures>\n            <Aperture>\n                <Number>7</Number>\n                <MechanismType/>\n                <Type>Cicular</Type>",
         [](const Metadata& m) { EXPECT_EQ(m.Optics.Apertures.at(0).Type, "Circular"); }},
        {"pixel-size unit without a pixel size", [](Metadata& m) { m.BinaryResult.PixelSizeXUnit = "m"; },
         "<BinaryResult/>", [](const Metadata& m) { EXPECT_EQ(m.BinaryResult.PixelSizeXUnit, std::nullopt); }},
        {"empty sample ID", [](Metadata& m) { m.Sample.SampleID = ""; }, "<Sample/>",
         [](const Metadata& m) { EXPECT_EQ(m.Sample.SampleID, std::nullopt); }},
        {"projector mode", [](Metadata& m) { m.Optics.ProjectorMode = OpticsProjectorMode::Imaging; },
         "<ProjectorMode>Imaging</ProjectorMode>",
         [](const Metadata& m) { EXPECT_EQ(m.Optics.ProjectorMode, OpticsProjectorMode::Imaging); }},
        {"projector mode outside its table", [](Metadata& m) { m.Optics.ProjectorMode = OpticsProjectorMode(9); },
         "<Optics>", [](const Metadata& m) { EXPECT_EQ(m.Optics.ProjectorMode, OpticsProjectorMode::Undefined); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Metadata m;
        row.set(m);
        const std::string xml = Write(m, Xml);
        EXPECT_NE(xml.find(row.written), std::string::npos) << xml;
        // Read starts from an empty record, so what the check finds came from the document.
        row.check(Read(xml, Xml));
    }
}

// Unset and empty are different here: an unset name is filled in when writing, an empty one leaves
// the element out.
TEST_F(MetadataDocument, CoreFallsBackToTheApplicationsNameAndVersion)
{
    Metadata unset;
    const Metadata read = Read(Write(unset, Xml), Xml);
    // Tests for presence only, because the text depends on the application that runs the tests.
    EXPECT_TRUE(read.Core.ApplicationSoftware.has_value());
    EXPECT_TRUE(read.Core.ApplicationSoftwareVersion.has_value());

    Metadata empty;
    empty.Core.ApplicationSoftware = "";
    const std::string xml = Write(empty, Xml);
    EXPECT_EQ(xml.find("<ApplicationSoftware>"), std::string::npos);
    // The absent element reads as unset, so an empty name does not come back as an empty text.
    EXPECT_EQ(Read(xml, Xml).Core.ApplicationSoftware, std::nullopt);
}

} // namespace

} // namespace DocumentTests
