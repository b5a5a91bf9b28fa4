// The image-file factory's writers refused where the save cannot go ahead: the error information
// says the cause (the folder that may not be written) and what to do, not only the file.
#include "pixelbank/ImageFiles.h"
#include "pixelbank/MrcFile.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>
#include <filefaults.h>
#include <objbase.h>
#include <oleauto.h>
#include <win32testing.h>
#include <win32text.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ImageFileWriterTests {

namespace {

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

std::string BytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ErrorDescription()
{
    ATL::CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "(no error information)";
    ATL::CComBSTR description;
    info->GetDescription(&description);
    return Win32Text::ToUtf8(std::wstring(description, description.Length()));
}

} // namespace

// Every format's writer, over a file the user may write in a folder the user may not, and into
// a new file there: refused at Finish, the message naming the folder as the cause; the earlier
// file as it was.
TEST(ImageFileWriters, ARefusalInAFolderThatMayNotBeWrittenNamesTheFolder)
{
    Mta mta;
    Win32Testing::ScratchFolder scratch;
    const std::filesystem::path shared = scratch.Path() / "shared";
    std::filesystem::create_directory(shared);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(8, 4, 8, 0, &image), S_OK);
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    for (const char* extension : {".raw", ".tif", ".mrc", ".png"}) {
        for (const bool exists : {true, false}) {
            const std::filesystem::path file = shared / (std::string(exists ? "earlier" : "new") + extension);
            SCOPED_TRACE(file.string());
            if (exists) {
                std::ofstream(file, std::ios::binary) << "earlier bytes";
                ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
            }
            ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
            ASSERT_EQ(factory->Create(ATL::CComBSTR(file.wstring().c_str()), 1, &writer), S_OK) << ErrorDescription();
            ASSERT_EQ(writer->WriteImage(image), S_OK) << ErrorDescription();
            HRESULT hr = S_OK;
            std::string message;
            {
                Win32Testing::ScopedReadOnlyFolder readOnly(shared);
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                ASSERT_TRUE(readOnly.Refuses()) << "the folder could not be made read-only";
                hr = writer->Finish();
                message = ErrorDescription();
            }
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
            EXPECT_NE(message.find("the folder '" + shared.string() + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("may not write that folder"), std::string::npos) << message;
            EXPECT_EQ(std::filesystem::exists(file), exists);
            if (exists) {
                EXPECT_EQ(BytesOf(file), "earlier bytes");
            }
        }
    }
}

// The MRC file written whole by the stand-in itself (the raw export's MRC writer saves through it),
// over a file the user may write in a folder the user may not, and into a new file there: the
// message names the folder as the cause and says what to do; the earlier file as it was.
TEST(ImageFileWriters, AnMrcFileRefusedInAFolderThatMayNotBeWrittenNamesTheFolder)
{
    Mta mta;
    Win32Testing::ScratchFolder scratch;
    const std::filesystem::path shared = scratch.Path() / "shared";
    std::filesystem::create_directory(shared);
    const PixelbankStandIn::RawImageLayout layout = PixelbankStandIn::PackedLayout(4, 2, 32, 2);
    const std::vector<float> pixels(8, 1.5f);
    for (const bool exists : {true, false}) {
        const std::filesystem::path file = shared / (exists ? "earlier.mrc" : "new.mrc");
        SCOPED_TRACE(file.string());
        if (exists) {
            std::ofstream(file, std::ios::binary) << "earlier bytes";
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        HRESULT hr = S_OK;
        std::string message;
        {
            Win32Testing::ScopedReadOnlyFolder readOnly(shared);
            Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
            ASSERT_TRUE(readOnly.Refuses()) << "the folder could not be made read-only";
            hr = PixelbankStandIn::WriteMrcFile(layout, reinterpret_cast<const BYTE*>(pixels.data()), file.string());
            message = ErrorDescription();
        }
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(message.rfind("Cannot open '" + file.string() + "' for writing: Permission denied: ", 0), 0u) << message;
        EXPECT_NE(message.find("the folder '" + shared.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("may not write that folder"), std::string::npos) << message;
        EXPECT_EQ(std::filesystem::exists(file), exists);
        if (exists) {
            EXPECT_EQ(BytesOf(file), "earlier bytes");
        }
    }
}

} // namespace ImageFileWriterTests
