// The image-file factory and the dewarp component: their method positions in the type library
// (which late-bound calls go through, so the C++ method tables must agree), the files the factory
// reads and refuses, its test controls, and the component's own methods.
#include "pixelbank/Dewarp.h"
#include "pixelbank/ImageFiles.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>
#include <debugapi.h>
#include <win32save.h>
#include <win32text.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ImageFileAndDewarpTests {

// Initialises COM for the thread while the object lives. The tests declare it before their
// interface pointers; locals die in reverse order, so those pointers are released before
// CoUninitialize runs.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Owns a fresh temporary directory and deletes it with everything in it when the test ends,
// whether the test passed or returned early from a failed ASSERT.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string, and path may take its value only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "pixelbank-files-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~ScratchFolder()
    {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Gives the member's name in the type description, or an empty string when the lookup fails. The
// BSTR belongs to the caller of GetDocumentation, so it is copied and then freed here.
std::wstring NameOf(ITypeInfo* info, MEMBERID id)
{
    BSTR name = nullptr;
    if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr)))
        return {};
    std::wstring text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

// The vtable view of an interface of the library Pixelbank 1.0: position of every function
// ("get_Name", "put_Name" or "Name") from QueryInterface (0).
std::vector<std::pair<std::wstring, int>> Positions(const GUID& iid)
{
    std::vector<std::pair<std::wstring, int>> out;
    ATL::CComPtr<ITypeLib> lib;
    // ASSERT macros cannot be used in a function that returns a value, so each failure is recorded
    // with EXPECT and followed by a return of the empty list. The caller then finds no function
    // and fails too.
    EXPECT_EQ(LoadRegTypeLib(Pixelbank::LIBID_Pixelbank, 1, 0, 0, &lib), S_OK);
    if (!lib)
        return out;
    ATL::CComPtr<ITypeInfo> dispatchView;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, &dispatchView), S_OK);
    if (!dispatchView)
        return out;
    HREFTYPE ref = 0;
    // For a dual interface GetTypeInfoOfGuid gives the dispatch view. The index -1 is the special
    // value that asks for its vtable counterpart; on an interface that is not dual this call
    // fails.
    EXPECT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK) << "not a dual interface";
    ATL::CComPtr<ITypeInfo> vtableView;
    EXPECT_EQ(dispatchView->GetRefTypeInfo(ref, &vtableView), S_OK);
    if (!vtableView)
        return out;
    TYPEATTR* attr = nullptr;
    vtableView->GetTypeAttr(&attr);
    // The count is copied because attr must not be read once ReleaseTypeAttr has given it back.
    const UINT count = attr->cFuncs;
    vtableView->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* f = nullptr;
        vtableView->GetFuncDesc(i, &f);
        // The getter and the putter of a property share one member id and therefore one name; the
        // prefix keeps them apart in the list.
        const std::wstring prefix = f->invkind == INVOKE_PROPERTYGET ? L"get_" : f->invkind == INVOKE_PROPERTYPUT ? L"put_" : L"";
        // oVft is an offset in bytes, so it is divided by the size of a pointer: with 8-byte
        // pointers an offset of 56 is position 7.
        out.emplace_back(prefix + NameOf(vtableView, f->memid), static_cast<int>(f->oVft / sizeof(void*)));
        vtableView->ReleaseFuncDesc(f);
    }
    return out;
}

// Positions 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, so the n-th own method of a dual
// interface sits at 6 + n: the fourth at 10, the thirteenth at 19. Inserting or moving a method in
// an interface shifts those behind it and fails here.
TEST(ImageFileAndDewarpTypes, MethodsSitAtTheirPositionsInTheTypeLibrary)
{
    Mta mta;
    struct Row {
        const char* what;
        GUID iid;
        const wchar_t* function;
        int position;
    };
    const Row rows[] = {
        {"factory open: first own method", __uuidof(Pixelbank::IImageFileFactory), L"Open", 7},
        {"image file path", __uuidof(Pixelbank::IImageFile), L"get_Path", 7},
        {"image file image: fourth own method", __uuidof(Pixelbank::IImageFile), L"get_Image", 10},
        {"image file close", __uuidof(Pixelbank::IImageFile), L"Close", 11},
        {"raw image format: first own method", __uuidof(Pixelbank::IRawImage2), L"get_Format", 7},
        {"raw image read lock: second own method", __uuidof(Pixelbank::IRawImage2), L"LockRead", 8},
        {"format width", __uuidof(Pixelbank::IRawImageFormat), L"get_Width", 7},
        {"format row stride: thirteenth own method", __uuidof(Pixelbank::IRawImageFormat), L"get_RowStride", 19},
        {"component operation", __uuidof(Pixelbank::IDewarpComponent), L"get_Operation", 16},
        {"operation dewarp", __uuidof(Pixelbank::IDewarpOperation), L"Dewarp", 17},
        {"point x", __uuidof(Pixelbank::IDewarpPoint), L"put_X", 8},
        {"point y", __uuidof(Pixelbank::IDewarpPoint), L"put_Y", 10},
        {"size width", __uuidof(Pixelbank::IDewarpSize), L"put_Width", 8},
        {"size height", __uuidof(Pixelbank::IDewarpSize), L"put_Height", 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // No function can have position -1, so a name missing from the type library fails the
        // comparison below instead of passing unnoticed.
        int found = -1;
        for (const auto& [name, position] : Positions(row.iid))
            if (name == row.function)
                found = position;
        EXPECT_EQ(found, row.position);
    }
}

// Late-bound calls go through the type library's positions into the C++ method tables: a table
// out of step with the description would call the wrong method.
ATL::CComVariant Call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<ATL::CComVariant> args = {})
{
    // GetIDsOfNames takes an array of non-const strings although it only reads them, hence the
    // cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Win32Text::ToUtf8(name);
    // DISPPARAMS expects the last argument first, while callers of Call write them in the order of
    // the method. Open(path, 0) is thus handed over as {0, path}. The reversed copy must outlive
    // Invoke, since params only points into it.
    std::vector<ATL::CComVariant> reversed(args.rbegin(), args.rend());
    // A property put must carry its new value as a named argument with the id DISPID_PROPERTYPUT.
    // For the other kinds of call both the pointer and the count of named arguments stay empty.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), flags == DISPATCH_PROPERTYPUT ? &putId : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    // The variant owns the string or object it receives. A caller that reads bstrVal from the
    // returned temporary must copy it within the same expression, as the tests do by building a
    // std::wstring from it.
    ATL::CComVariant result;
    EXCEPINFO excep{};
    UINT argErr = 0;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, flags, &params, &result, &excep, &argErr), S_OK) << Win32Text::ToUtf8(name);
    return result;
}

TEST(ImageFileAndDewarpTypes, LateBoundCallsReachTheMethodsTheyName)
{
    Mta mta;
    ScratchFolder folder;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(5, 3, 16, 0, &image), S_OK);
    const std::string path = folder / "late.tif";
    ASSERT_EQ(PixelbankStandIn::SaveImageFile(image, path), S_OK);

    ATL::CComPtr<IDispatch> factory;
    // The pointer asked for is the factory's own interface, but it is kept as IDispatch: a dual
    // interface starts with the IDispatch methods, so the same pointer serves for late-bound
    // calls.
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                               reinterpret_cast<void**>(&factory)), S_OK);
    ATL::CComVariant file = Call(factory, L"Open", DISPATCH_METHOD, {ATL::CComVariant(Win32Text::FromUtf8(path).c_str()), ATL::CComVariant(0L)});
    ASSERT_EQ(file.vt, VT_DISPATCH);
    EXPECT_EQ(std::wstring(Call(file.pdispVal, L"Path", DISPATCH_PROPERTYGET).bstrVal), Win32Text::FromUtf8(path));
    EXPECT_EQ(std::wstring(Call(file.pdispVal, L"FileType", DISPATCH_PROPERTYGET).bstrVal), L"TIFF");
    EXPECT_EQ(Call(file.pdispVal, L"ImageCount", DISPATCH_PROPERTYGET).lVal, 1);
    ATL::CComVariant read = Call(file.pdispVal, L"Image", DISPATCH_PROPERTYGET);
    // The property may be typed as either kind of interface pointer. Both share storage in the
    // variant and IDispatch derives from IUnknown, so punkVal is valid in both cases; the query on
    // the next line then finds the real interface or leaves null.
    ASSERT_TRUE(read.vt == VT_DISPATCH || read.vt == VT_UNKNOWN);
    ATL::CComQIPtr<Pixelbank::IRawImage2> readImage(read.punkVal);
    ASSERT_TRUE(readImage);
    PixelbankStandIn::RawImageLayout layout;
    // The null pointer says that the pixels are not wanted; only the layout is compared here.
    ASSERT_EQ(PixelbankStandIn::ReadLayout(readImage, layout, nullptr), S_OK);
    EXPECT_EQ(layout.width, 5);
    EXPECT_EQ(layout.bitsPerPixel, 16);

    ATL::CComPtr<IDispatch> component;
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_DewarpComponent, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IDewarpComponent),
                               reinterpret_cast<void**>(&component)), S_OK);
    EXPECT_EQ(std::wstring(Call(component, L"Name", DISPATCH_PROPERTYGET).bstrVal), L"Dewarp");
    ATL::CComVariant operation = Call(component, L"Operation", DISPATCH_PROPERTYGET);
    ASSERT_EQ(operation.vt, VT_DISPATCH);
    Call(operation.pdispVal, L"Scaling", DISPATCH_PROPERTYPUT, {ATL::CComVariant(2.5)});
    EXPECT_EQ(Call(operation.pdispVal, L"Scaling", DISPATCH_PROPERTYGET).dblVal, 2.5);
    // The two arguments differ in value and sign, so handing them over in the wrong order would
    // bring back 1.5 where -2.0 is expected.
    ATL::CComVariant point = Call(component, L"CreatePoint", DISPATCH_METHOD, {ATL::CComVariant(1.5), ATL::CComVariant(-2.0)});
    ASSERT_EQ(point.vt, VT_DISPATCH);
    EXPECT_EQ(Call(point.pdispVal, L"Y", DISPATCH_PROPERTYGET).dblVal, -2.0);
}

// ---------------------------------------------------------------------------------------------
// Reading files

struct Opened {
    // Starts as a failure, so a factory that could not be created is not taken for a successful
    // open.
    HRESULT hr = E_FAIL;
    ATL::CComPtr<Pixelbank::IImageFile> file;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
};

// Opens a file through a newly created factory and collects what came back. The result code of
// get_Image is not kept: a caller learns from a null image that there was none.
Opened Open(const std::string& path)
{
    Opened out;
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                               reinterpret_cast<void**>(&factory)), S_OK);
    if (!factory)
        return out;
    // Open takes a BSTR, which remains the caller's and is freed after the call, whatever the
    // result.
    BSTR name = SysAllocString(Win32Text::FromUtf8(path).c_str());
    out.hr = factory->Open(name, 0, &out.file);
    SysFreeString(name);
    // Success alone is not enough to go on: the test controls can make Open return S_OK with a
    // null file.
    if (SUCCEEDED(out.hr) && out.file)
        out.file->get_Image(&out.image);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns. An empty vector leaves an empty file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the 24-byte header of a raw file: eight bytes of magic, then four 32-bit numbers, least
// significant byte first. A width of 64 becomes 40 00 00 00 in hex. Pixel bytes are left to the
// caller, which lets the tests make files that are too short.
std::vector<std::uint8_t> RawHeader(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t encoding)
{
    std::vector<std::uint8_t> bytes = {'Q', 'Y', 'R', 'R', 'A', 'W', '1', 0};
    for (std::int32_t v : {width, height, bits, encoding})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return bytes;
}

// Saves an image, reads it back and compares format, strides and bytes. The rows pair both file
// kinds with several pixel formats, and the expected type string follows the extension of the
// name.
TEST(ImageFiles, RgbAndRawFilesReadBackWithTheirFormatPixelsAndKind)
{
    Mta mta;
    ScratchFolder folder;
    struct Row {
        const char* name;
        LONG bits, encoding;
        const wchar_t* type;
    };
    const Row rows[] = {
        {"rgb.tif", 24, 3, L"TIFF"}, {"grey.tif", 16, 0, L"TIFF"}, {"rgb.qri", 24, 3, L"QRI"}, {"complex.qri", 64, 10, L"QRI"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(6, 4, row.bits, row.encoding, &image), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
        // The pattern is written over whole rows, stride included, so that the comparison below
        // can cover the buffer in one piece. As 7 is odd, the low byte runs through all 256 values
        // before it repeats, and a shifted or swapped byte shows up.
        for (LONGLONG i = 0; i < layout.rowStride * layout.height; ++i)
            pixels[i] = static_cast<BYTE>(i * 7 + 3);
        const std::string path = folder / row.name;
        ASSERT_EQ(PixelbankStandIn::SaveImageFile(image, path), S_OK);
        Opened opened = Open(path);
        ASSERT_EQ(opened.hr, S_OK);
        ASSERT_TRUE(opened.image);
        PixelbankStandIn::RawImageLayout read;
        BYTE* readPixels = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(opened.image, read, &readPixels), S_OK);
        EXPECT_EQ(read.width, 6);
        EXPECT_EQ(read.height, 4);
        EXPECT_EQ(read.bitsPerPixel, row.bits);
        EXPECT_EQ(read.encoding, row.encoding);
        // The strides must agree before the memcmp below means anything, since it compares both
        // buffers as one block of the written image's size.
        EXPECT_EQ(read.rowStride, layout.rowStride);
        EXPECT_EQ(std::memcmp(readPixels, pixels, static_cast<size_t>(layout.rowStride * layout.height)), 0);
        ATL::CComBSTR type;
        EXPECT_EQ(opened.file->get_FileType(&type), S_OK);
        EXPECT_EQ(std::wstring(type, type.Length()), row.type);
        // After Close the image stays, and the file gives no further image.
        EXPECT_EQ(opened.file->Close(), S_OK);
        ATL::CComPtr<Pixelbank::IRawImage2> again;
        EXPECT_EQ(opened.file->get_Image(&again), E_UNEXPECTED);
        EXPECT_FALSE(again);
    }
}

TEST(ImageFiles, DamagedAndOversizedFilesAreRefusedBeforeAnythingIsAllocated)
{
    Mta mta;
    ScratchFolder folder;
    std::vector<std::uint8_t> shortRaw = RawHeader(4, 4, 8, 0);
    shortRaw.resize(shortRaw.size() + 15);   // one pixel short
    // A header asking for 2^31 x 2^31 pixels of 16 bytes: refused by its size, not by allocation.
    const std::vector<std::uint8_t> hugeRaw = RawHeader(0x7FFFFFFF, 0x7FFFFFFF, 128, 0);
    // Here only the row is extreme: one row of 2147483647 pixels at 8 bytes is about 17 billion
    // bytes, too many for a 32-bit row length. The square image above comes to almost 2^66 bytes,
    // which even a 64-bit product cannot hold.
    const std::vector<std::uint8_t> wideRaw = RawHeader(0x7FFFFFFF, 1, 64, 0);
    // The header is valid for a single 8-bit pixel and that one byte is appended below, so the
    // altered first letter is the sole reason to refuse the file.
    std::vector<std::uint8_t> badMagic = RawHeader(1, 1, 8, 0);
    badMagic[0] = 'X';
    badMagic.push_back(0);
    // A TIFF header whose only directory claims a 65535 x 65535 image of 32-bit floats in 8 bytes.
    const std::vector<std::uint8_t> hugeTiff = {
        'I', 'I', 42, 0, 8, 0, 0, 0,   // header, directory at 8
        5, 0,                           // 5 entries
        0x00, 0x01, 3, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0,   // width 65535
        0x01, 0x01, 3, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0,   // height 65535
        0x02, 0x01, 3, 0, 1, 0, 0, 0, 32, 0, 0, 0,        // 32 bits
        0x11, 0x01, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0,         // strip at 8
        0x53, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,         // floating point
        0, 0, 0, 0};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        HRESULT expected;
    };
    // The cases run from no content at all, through a header that ends inside its magic, to
    // complete headers whose numbers cannot be met. The huge TIFF claims 65535 x 65535 x 4 bytes,
    // about 17 billion, and the last row has a width of zero.
    const Row rows[] = {
        {"empty.tif", {}, E_FAIL},
        {"text.tif", {'h', 'e', 'l', 'l', 'o'}, E_FAIL},
        {"huge.tif", hugeTiff, E_FAIL},
        {"short.qri", shortRaw, E_FAIL},
        {"huge.qri", hugeRaw, E_FAIL},
        {"wide.qri", wideRaw, E_FAIL},
        {"magic.qri", badMagic, E_FAIL},
        {"header.qri", {'Q', 'Y', 'R'}, E_FAIL},
        {"zero.qri", RawHeader(0, 5, 8, 0), E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder / row.name;
        WriteBytes(path, row.bytes);
        Opened opened = Open(path);
        EXPECT_EQ(opened.hr, row.expected);
        EXPECT_FALSE(opened.file);
        // The error information names the file.
        ATL::CComPtr<IErrorInfo> info;
        // GetErrorInfo hands over the thread's error object and clears it, so an object found here
        // was set in this round and is not left from the row before.
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        ATL::CComBSTR description;
        info->GetDescription(&description);
        EXPECT_NE(std::wstring(description, description.Length()).find(Win32Text::FromUtf8(row.name)), std::wstring::npos);
    }
    // A missing file is told apart from a damaged one: it gives the Win32 error as an HRESULT, not
    // E_FAIL.
    EXPECT_EQ(Open(folder / "missing.tif").hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// The debug output since it was last cleared, in one text.
std::string DebugText()
{
    std::string text;
    // The pieces are joined without separators, so a search finds a phrase even when it was put
    // out in several calls.
    for (const std::string& line : Win32Test::DebugOutput())
        text += line;
    return text;
}

// A raw file a save wrote in place (on a share that cannot say what the file carries) and whose
// process was killed when half the later image was written: Open reads the earlier image, and
// the library's log (the debug output) says that its earlier content was put back. A mark beside
// a file that is not a save's own (a pipe) is ignored, said in the log, and never waited on.
TEST(ImageFiles, AFileWhoseSaveWasCutOffIsReadAsTheEarlierImageAndTheLogSaysWhatLayBesideIt)
{
    Mta mta;
    ScratchFolder folder;
    const std::string path = folder / "series.qri";
    // 64 x 64 pixels of one byte behind the header make 4120 bytes. The later image below makes
    // 65560, with another size and another pattern, so the two cannot be mistaken for each other.
    std::vector<std::uint8_t> earlier = RawHeader(64, 64, 8, 0);
    for (int i = 0; i < 64 * 64; ++i)
        earlier.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    WriteBytes(path, earlier);
    std::vector<std::uint8_t> later = RawHeader(256, 256, 8, 0);
    for (int i = 0; i < 256 * 256; ++i)
        later.push_back(static_cast<std::uint8_t>(i * 13 + 1));
    // The save runs in a child process because it has to die in the middle of a write. The share
    // setting, the size limit and the signal handling changed there end with the child and leave
    // the test process as it was.
    const pid_t child = ::fork();
    if (child == 0) {
        Win32Test::AnswerAsAShare(folder.path.string(), {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
        Win32Save::SafeSave save(path);
        // The child leaves through _exit, which runs no destructors; a normal return would let its
        // copy of ScratchFolder delete the folder the parent still needs. Write comes before the
        // limit is set, so the kill falls into Commit.
        if (save.Error() || save.Write({reinterpret_cast<const char*>(later.data()), later.size()}) != 0)
            ::_exit(1);
        // Half of 65560 is 32780 bytes. That lies well beyond the 4120 bytes of the earlier file,
        // so the kill comes after its content has been overwritten.
        const rlim_t half = later.size() / 2;
        const rlimit limit{half, half};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A child inherits how its parent treats signals. Restoring the default makes crossing the
        // limit end the process; with the signal ignored, the write would merely return an error.
        std::signal(SIGXFSZ, SIG_DFL);
        ::_exit(save.Commit() == 0 ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit codes 1, 2 and 3 stand for a save that failed early, succeeded, or returned an
    // error from Commit. In none of these was the save cut off, so the checks below would prove
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed in its write";

    Win32Test::ClearDebugOutput();
    Opened opened = Open(path);
    ASSERT_EQ(opened.hr, S_OK);
    ASSERT_TRUE(opened.image);
    PixelbankStandIn::RawImageLayout read;
    BYTE* pixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(opened.image, read, &pixels), S_OK);
    EXPECT_EQ(read.width, 64);
    EXPECT_EQ(read.height, 64);
    // Skips the 24 header bytes and compares the 4096 pixel bytes in one run, which relies on rows
    // of exactly 64 bytes.
    EXPECT_TRUE(std::equal(earlier.begin() + 24, earlier.end(), pixels)) << "not the earlier image";
    const std::string told = DebugText();
    EXPECT_NE(told.find("series.qri"), std::string::npos) << told;
    EXPECT_NE(told.find("its earlier content was put back"), std::string::npos) << "the put-back was not said: " << told;

    // A pipe laid beside the file under the mark's name: read at once, the log says it was ignored.
    const std::string mark = folder / Win32Save::InPlaceMarkName("series.qri");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. If Open waited on the mark, this test would hang.
    ASSERT_EQ(::mkfifo(mark.c_str(), 0644), 0);
    Win32Test::ClearDebugOutput();
    // The assignment releases the earlier file and image, so pixels must not be used after this
    // line.
    opened = Open(path);
    EXPECT_EQ(opened.hr, S_OK);
    const std::string ignored = DebugText();
    EXPECT_NE(ignored.find("ignored"), std::string::npos) << ignored;
    EXPECT_NE(ignored.find(Win32Save::InPlaceMarkName("series.qri")), std::string::npos) << ignored;
}

TEST(ImageFiles, TestControlsRelabelNullTheResultsAndUnregisterTheFactory)
{
    Mta mta;
    ScratchFolder folder;
    PixelbankStandIn::ScopedImageFileTestControls controls;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(3, 2, 8, 0, &image), S_OK);
    const std::string path = folder / "small.tif";
    ASSERT_EQ(PixelbankStandIn::SaveImageFile(image, path), S_OK);

    // The file holds 8-bit pixels with encoding 0, so 17 bits can only come from the control. The
    // row stays at 3 bytes for 3 pixels, which shows that the label changes and the data does not.
    PixelbankStandIn::ImageFileTestControls::ReportFormat(0, 17);
    Opened relabelled = Open(path);
    ASSERT_TRUE(relabelled.image);
    PixelbankStandIn::RawImageLayout layout;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(relabelled.image, layout, nullptr), S_OK);
    EXPECT_EQ(layout.bitsPerPixel, 17);
    EXPECT_EQ(layout.encoding, 0);
    EXPECT_EQ(layout.rowStride, 3);   // the file's own strides stay
    PixelbankStandIn::ImageFileTestControls::ReportFormat(-1, 0);

    // The two null cases are separate: first Open succeeds without a file, then a file is given
    // whose image is null. The helper Open copes with both, so its result can be checked field by
    // field.
    PixelbankStandIn::ImageFileTestControls::SucceedWithNull(PixelbankStandIn::ImageFileTestControls::NullResult::Open);
    Opened nullFile = Open(path);
    EXPECT_EQ(nullFile.hr, S_OK);
    EXPECT_FALSE(nullFile.file);
    PixelbankStandIn::ImageFileTestControls::SucceedWithNull(PixelbankStandIn::ImageFileTestControls::NullResult::Image);
    Opened nullImage = Open(path);
    EXPECT_EQ(nullImage.hr, S_OK);
    ASSERT_TRUE(nullImage.file);
    EXPECT_FALSE(nullImage.image);
    PixelbankStandIn::ImageFileTestControls::SucceedWithNull(PixelbankStandIn::ImageFileTestControls::NullResult::None);

    PixelbankStandIn::ImageFileTestControls::SetFactoryRegistered(false);
    // The class is asked for directly because the helper Open expects the factory to be created
    // and would report a failure of its own.
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                               reinterpret_cast<void**>(&factory)), REGDB_E_CLASSNOTREG);
    // Reset also brings the factory back: the Open that follows could not create it otherwise.
    PixelbankStandIn::ImageFileTestControls::Reset();
    EXPECT_TRUE(Open(path).image);
}

// ---------------------------------------------------------------------------------------------
// The dewarp component

TEST(DewarpComponent, DescribesItselfAndMakesValueObjects)
{
    Mta mta;
    ATL::CComPtr<Pixelbank::IDewarpComponent> component;
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_DewarpComponent, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IDewarpComponent),
                               reinterpret_cast<void**>(&component)), S_OK);
    ATL::CComBSTR text;
    EXPECT_EQ(component->get_Version(&text), S_OK);
    EXPECT_EQ(std::wstring(text, text.Length()), L"1.0");
    LONG count = 0;
    EXPECT_EQ(component->get_InterpolationCount(&count), S_OK);
    // With a count of 1, index 0 is the last valid one; index 1 below must be refused and leave
    // the output string null.
    EXPECT_EQ(count, 1);
    ATL::CComBSTR name;
    EXPECT_EQ(component->GetInterpolationName(0, &name), S_OK);
    EXPECT_EQ(std::wstring(name, name.Length()), L"Bilinear");
    BSTR none = nullptr;
    EXPECT_EQ(component->GetInterpolationName(1, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    struct FormatRow {
        LONG encoding, bits;
        bool supported;
    };
    // Neither number decides alone: 32 bits are accepted with encoding 2 and refused with encoding
    // 0, and encoding 2 is refused at 64 bits.
    for (const FormatRow& row : {FormatRow{0, 8, true}, FormatRow{0, 12, true}, FormatRow{1, 16, true}, FormatRow{2, 32, true},
                                 FormatRow{0, 24, false}, FormatRow{0, 32, false}, FormatRow{2, 64, false}, FormatRow{3, 24, false}}) {
        VARIANT_BOOL supported = VARIANT_FALSE;
        // An unsupported format is an answer, not an error: the call returns S_OK and the flag
        // carries the result.
        EXPECT_EQ(component->IsOutputFormatSupported(row.encoding, row.bits, &supported), S_OK);
        EXPECT_EQ(supported == VARIANT_TRUE, row.supported) << row.encoding << "/" << row.bits;
    }
    ATL::CComPtr<Pixelbank::IDewarpSize> size;
    ASSERT_EQ(component->CreateSize(40, 30, &size), S_OK);
    LONG height = 0;
    size->get_Height(&height);
    EXPECT_EQ(height, 30);
}

// The operation's point mapping is the one its resampling uses: an input image whose pixel value
// is its x coordinate comes out holding, at every output pixel, the x of InputPoint; pixels
// without a preimage in the input take the component's outside value.
TEST(DewarpComponent, InputPointAgreesWithTheResamplingAndOutsidePixelsTakeTheOutsideValue)
{
    Mta mta;
    ATL::CComPtr<Pixelbank::IDewarpComponent> component;
    ASSERT_EQ(CoCreateInstance(Pixelbank::CLSID_DewarpComponent, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IDewarpComponent),
                               reinterpret_cast<void**>(&component)), S_OK);
    // The input holds values from 0 to 63, so -1 cannot be the result of interpolating it. The NAN
    // refused on the next line must not replace this value, since the outside pixels are checked
    // against -1 at the end.
    ASSERT_EQ(component->put_OutsideValue(-1.0), S_OK);
    EXPECT_EQ(component->put_OutsideValue(NAN), E_INVALIDARG);
    ATL::CComPtr<Pixelbank::IDewarpOperation> operation;
    ASSERT_EQ(component->get_Operation(&operation), S_OK);

    const LONG w = 64, h = 48, n = 40;
    ATL::CComPtr<Pixelbank::IRawImage2> input, output, result;
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(w, h, 32, 2, &input), S_OK);
    ASSERT_EQ(PixelbankStandIn::CreatePackedImage(n, n, 32, 2, &output), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(input, layout, &pixels), S_OK);
    // The value grows evenly with x and does not depend on y. Bilinear interpolation reproduces
    // such a ramp, so a sample taken at x = 10.25 gives 10.25, and each output pixel tells where
    // it was read.
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const float value = static_cast<float>(x);
            std::memcpy(pixels + layout.rowStride * y + layout.pixelStride * x, &value, 4);
        }
    ATL::CComPtr<Pixelbank::IDewarpPoint> inCentre, outCentre;
    ASSERT_EQ(component->CreatePoint(32.0, 30.0, &inCentre), S_OK);
    ASSERT_EQ(component->CreatePoint(20.0, 22.0, &outCentre), S_OK);
    ATL::CComPtr<Pixelbank::IDewarpSize> size;
    ASSERT_EQ(component->CreateSize(n, n, &size), S_OK);
    // The interpolation is passed as an index in a variant; 0 is the one the component names
    // Bilinear.
    VARIANT bilinear;
    VariantInit(&bilinear);
    bilinear.vt = VT_I4;
    bilinear.lVal = 0;
    // The numbers given here are not passed to InputPoint below, which receives just the pixel and
    // the two centres. The operation keeps them from this call, so Dewarp has to run before the
    // mapping is queried.
    ASSERT_EQ(operation->Dewarp(input, 500.0, 640.0, inCentre, 0.1, outCentre, -0.05, 0.8, size, bilinear, output, &result), S_OK);
    double a = 0;
    EXPECT_EQ(operation->get_A(&a), S_OK);
    EXPECT_EQ(a, 500.0);

    PixelbankStandIn::RawImageLayout outLayout;
    BYTE* outPixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(result, outLayout, &outPixels), S_OK);
    int inside = 0, outside = 0;
    for (LONG y = 0; y < n; ++y)
        for (LONG x = 0; x < n; ++x) {
            float value = 0;
            std::memcpy(&value, outPixels + outLayout.rowStride * y + outLayout.pixelStride * x, 4);
            ATL::CComPtr<Pixelbank::IDewarpPoint> source;
            ASSERT_EQ(operation->InputPoint(x, y, inCentre, outCentre, &source), S_OK);
            double sx = 0, sy = 0;
            source->get_X(&sx);
            source->get_Y(&sy);
            // The valid range ends at the last pixel, 63 across and 47 down, not at the width and
            // height. A source at 63.5 has no right-hand neighbour to interpolate with and counts
            // as outside.
            if (sx >= 0 && sy >= 0 && sx <= w - 1 && sy <= h - 1) {
                ++inside;
                // The pixels are 32-bit floats and the mapping is in doubles, so a small tolerance
                // is needed; the outside value is copied rather than computed and is compared
                // exactly.
                EXPECT_NEAR(value, sx, 1e-3) << x << "," << y;
            } else {
                ++outside;
                EXPECT_EQ(value, -1.0f) << x << "," << y;
            }
        }
    // Both counts must be above zero, or one of the two branches would have passed without testing
    // a single pixel.
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

} // namespace ImageFileAndDewarpTests
