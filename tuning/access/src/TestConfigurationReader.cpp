// The test configuration reader (see TestConfigurationReader.h).
#include "TestConfigurationReader.h"

#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale>
#include <set>
#include <sstream>
#include <typeinfo>
#include <stdexcept>

namespace Qyr::Prismo::Infra::Utilities {

namespace TestConfigurationDetail {

// Reads the XML test configuration into tables of images per task and checks them, driven by the
// TestConfigurationReader constructor. ReadConfiguration walks containers, tasks and their ImageId
// elements, stores the tables of three known tasks and records the name of each task it accepts.
// ValidateConfiguration relies on those names to decide which tables to check, so it has to run
// after reading. Standard exceptions from either step leave the constructor as one runtime_error
// that names the file.
const char* const kAttributes = "<xmlattr>";

// Maps each byte to one wide character with the same value, without decoding UTF-8. The step
// through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, where a signed char
// would give a value with its high bits set.
std::wstring Widen(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (char c : text)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// Undoes Widen and serves the error messages here. Characters above 0xFF lose their upper bits, so
// 0x0141 comes out as 0x41.
std::string LowBytes(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return out;
}

// A decimal 32-bit integer: leading blanks and a sign allowed, text after the digits ignored.
int ImageNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // otherwise reject a valid number.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // Without any digits strtoll leaves end at the start: "abc" is refused here, while "12abc"
    // gives 12.
    if (end == begin)
        throw std::invalid_argument("invalid stol argument");
    // The explicit limits matter because long long is wider than int: 3000000000 parses without
    // ERANGE but must still be refused.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stol argument out of range");
    return static_cast<int>(value);
}

// An element's text as a number, as the property tree's stream translator reads it (classic
// locale, surrounding blanks allowed, nothing else after the number), with its refusal.
double Number(const boost::property_tree::ptree& element)
{
    std::istringstream in(element.data());
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // Trailing blanks are skipped only if the stream has not reached its end, since reading on
    // from there can set the fail bit. Thus "1.5" and "1.5 " both end at eof, while "1.5x" stops
    // at the x and is refused, as is "1,5" at its comma.
    if (!in.fail() && !in.eof())
        in >> std::ws;
    if (in.fail() || !in.eof())
        throw boost::property_tree::ptree_bad_data(std::string("conversion of data to type \"") + typeid(double).name() + "\" failed",
                                                   element.data());
    return value;
}

std::runtime_error UnknownElement(const std::string& parent, const std::string& child)
{
    return std::runtime_error("'" + parent + "' has an unknown element '" + child + "'");
}

} // namespace TestConfigurationDetail

TestConfigurationReader::TestConfigurationReader() : TestConfigurationReader(L"Prismo.test.config.xml") {}

TestConfigurationReader::TestConfigurationReader(const std::wstring& fileName)
{
    try {
        const boost::property_tree::ptree document = ParseFile(fileName);
        RunReadConfiguration(document);
        RunValidateConfiguration();
    } catch (const std::exception& e) {
        // The original exception type is lost on purpose of a uniform error: a missing path, a bad
        // number and a failed validation all reach the caller as runtime_error, with the cause
        // kept in the text.
        throw std::runtime_error("An error occurred while parsing " + TestConfigurationDetail::LowBytes(fileName) +
                                 ". Details: " + e.what());
    }
}

TestConfigurationReader::~TestConfigurationReader() = default;

void TestConfigurationReader::ReadSections(const boost::property_tree::ptree& document)
{
    ReadConfiguration(document);
}

void TestConfigurationReader::Validate()
{
    ValidateConfiguration();
}

void TestConfigurationReader::ReadConfiguration(const boost::property_tree::ptree& document)
{
    using namespace TestConfigurationDetail;
    // get_child throws if the path is missing, so a document without this section fails rather
    // than giving empty tables.
    const boost::property_tree::ptree& tasks = document.get_child("Prismo.Tasks");
    // Every child counts as a task container, an attribute of "Tasks" too.
    for (const auto& [containerName, container] : tasks) {
        for (const auto& [childName, task] : container) {
            // The property tree's XML parser stores attributes as a child with this name. It has
            // to be skipped before the name check, or a container with an attribute would be
            // rejected.
            if (childName == kAttributes)
                continue;
            if (childName != "Task")
                throw UnknownElement(containerName, childName);

            const std::wstring taskName = Widen(task.get<std::string>("<xmlattr>.name"));
            TestImages images;
            // The table gains an entry as soon as any value is stored, so it cannot tell which
            // parts an image had. These sets record that, and count a repeated number once.
            std::set<int> withFileName;
            std::set<int> withMetadata;
            int lastNumber = 0;
            bool imageSeen = false;
            for (const auto& [imageElement, image] : task) {
                if (imageElement != "ImageId")
                    continue;   // "<xmlattr>" and any other element of a task
                const int number = ImageNumber(image.get<std::string>("<xmlattr>.name"));
                for (const auto& [partName, part] : image) {
                    if (partName == kAttributes)
                        continue;
                    if (partName == "FileName") {
                        images[number].FileName = Widen(part.data());
                        withFileName.insert(number);
                    } else if (partName == "MetaData") {
                        for (const auto& [valueName, value] : part) {
                            if (valueName == kAttributes)
                                continue;
                            if (valueName == "PixelSize")
                                images[number].PixelSize = Number(value);
                            else if (valueName == "AccelerationVoltage")
                                images[number].AccelerationVoltage = Number(value);
                            else
                                throw UnknownElement("MetaData", valueName);
                        }
                        // Recorded after the loop, so a MetaData element without values still
                        // counts as present; both values are optional.
                        withMetadata.insert(number);
                    } else {
                        throw UnknownElement("ImageId", partName);
                    }
                }
                // Keeps the number of the last image in document order, for the comparison with
                // the table size below.
                lastNumber = number;
                imageSeen = true;
            }
            if (!imageSeen)
                throw std::runtime_error("'" + LowBytes(taskName) + "' has no element 'ImageId'");
            // Images are expected to be numbered from 1. If image 2 of 1, 2, 3 has no
            // sub-elements, it never enters the table, and last number 3 meets size 2. A negative
            // number converts to a huge unsigned value and fails as well.
            if (static_cast<std::size_t>(lastNumber) != images.size())
                throw std::runtime_error("One of the 'ImageId' elements has no sub-elements");
            // An image that has just a PixelSize is in the table but not in this set, so the sizes
            // differ.
            if (withFileName.size() != images.size())
                throw std::runtime_error("One of the 'ImageId' elements has no 'FileName' element");
            if (withMetadata.size() != images.size())
                throw std::runtime_error("One of the 'ImageId' elements has no 'MetaData' element");

            // Tasks with other names pass the same checks, but only their names are kept. If a
            // known name occurs twice, the later table replaces the earlier one.
            if (taskName == L"Default")
                m_defaultImages = images;
            else if (taskName == L"DefocusAstigmatismCorrection")
                m_astigmatismImages.first = images;
            else if (taskName == L"MeasureDefocusAstigmatism")
                m_astigmatismImages.second = images;
            m_taskNames.push_back(taskName);
        }
    }
}

void TestConfigurationReader::ValidateConfiguration()
{
    auto named = [this](const wchar_t* name) {
        for (const auto& task : m_taskNames)
            if (task == name)
                return true;
        return false;
    };
    // Reading has ensured that a FileName element exists, but its text may still be empty; that is
    // caught here, with the image number added to the message.
    auto checkFileNames = [](const TestImages& images, const std::string& message) {
        for (const auto& [number, image] : images)
            ThrowIfEmpty(image.FileName, message + std::to_string(number));
    };
    // Default is the one mandatory task; the simulation sink takes its images from there.
    if (!named(L"Default"))
        throw std::runtime_error("Default task not found");
    checkFileNames(m_defaultImages, "'FileName' is empty for default task, image id ");
    // The two astigmatism tasks are optional, so their tables are checked only if the
    // configuration names them.
    if (named(L"DefocusAstigmatismCorrection"))
        checkFileNames(m_astigmatismImages.first, "'FileName' is empty for DefocusAstigmatismCorrection task, image id ");
    if (named(L"MeasureDefocusAstigmatism"))
        checkFileNames(m_astigmatismImages.second, "'FileName' is empty for MeasureDefocusAstigmatism task, image id ");
}

} // namespace Qyr::Prismo::Infra::Utilities
