// The FEG register component called late-bound, as a script would: member names to DISPIDs through
// its type library, and Invoke of methods and properties with converted arguments, results and the
// EXCEPINFO of a failed call.
#include "FegRegistersLib/FegRegisters.h"
#include "InstrumentServer/InstrumentServer.h"

#include <atlbase.h>
#include <oleauto.h>
#include <debugapi.h>
#include <filefaults.h>
#include <killedsave.h>
#include <win32testing.h>
#include <win32text.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace FegRegsDispatchTests {

namespace Server = Qyr::InstrumentServer;
using ATL::CComPtr;

// A late-bound call's result.
struct Answer {
    HRESULT hr = E_UNEXPECTED;
    ATL::CComVariant value;
    HRESULT scode = S_OK;      // of the EXCEPINFO
    std::wstring description;  // of the EXCEPINFO
};

class FegRegsDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
        ASSERT_EQ(CoCreateInstance(__uuidof(FegRegisters::FegRegsClass), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&m_component)),
                  S_OK);
    }
    void TearDown() override
    {
        m_component.Release();
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }

    DISPID IdOf(const wchar_t* name)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(m_component->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << std::string(name, name + wcslen(name));
        return id;
    }
    // Invokes the member `id`; `arguments` in declaration order (Invoke takes them last first).
    Answer InvokeId(DISPID id, WORD flags, std::vector<ATL::CComVariant> arguments = {})
    {
        std::vector<VARIANT> lastFirst(arguments.rbegin(), arguments.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{lastFirst.empty() ? nullptr : lastFirst.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(lastFirst.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        Answer answer;
        EXCEPINFO exception{};
        UINT argumentError = 0;
        answer.hr = m_component->Invoke(id, IID_NULL, 0, flags, &params, &answer.value, &exception, &argumentError);
        answer.scode = exception.scode;
        if (exception.bstrDescription)
            answer.description = exception.bstrDescription;
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrHelpFile);
        return answer;
    }
    Answer Invoke(const wchar_t* name, WORD flags, std::vector<ATL::CComVariant> arguments = {})
    {
        return InvokeId(IdOf(name), flags, std::move(arguments));
    }
    // Commands complete on the component's thread: waits until none is running.
    void AwaitIdle()
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const Answer busy = Invoke(L"Busy", DISPATCH_PROPERTYGET);
            ASSERT_EQ(busy.hr, S_OK);
            if (busy.value.vt == VT_BOOL && busy.value.boolVal == VARIANT_FALSE)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the component stayed busy";
            std::this_thread::yield();
        }
    }
    static std::vector<ATL::CComVariant> Elements(const VARIANT& array)
    {
        std::vector<ATL::CComVariant> elements;
        if (array.vt != (VT_ARRAY | VT_VARIANT) || !array.parray)
            return elements;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(array.parray, 1, &lower);
        SafeArrayGetUBound(array.parray, 1, &upper);
        for (LONG i = lower; i <= upper; ++i) {
            ATL::CComVariant element;
            SafeArrayGetElement(array.parray, &i, &element);
            elements.push_back(element);
        }
        return elements;
    }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    CComPtr<IDispatch> m_component;
};

TEST_F(FegRegsDispatchTest, NamesMapToTheirPositionsAndUnknownNamesAreRefused)
{
    const std::pair<const wchar_t*, DISPID> rows[] = {
        {L"Connected", 1},      {L"FileName", 2},  {L"Busy", 3},       {L"SetRegister", 5},        {L"UpdateRegister", 6},
        {L"DeleteRegister", 7}, {L"AddRegister", 9}, {L"Selection", 10}, {L"OpenFile", 13},        {L"SaveFile", 14},
        {L"NumberOfRegisters", 16}, {L"RegisterList", 17}, {L"GetRegisterValues", 18}, {L"UsageFlag", 26},
    };
    for (const auto& [name, id] : rows)
        EXPECT_EQ(IdOf(name), id);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Frobnicate")};
    DISPID id = 0;
    EXPECT_EQ(m_component->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST_F(FegRegsDispatchTest, MethodsAndPropertiesAnswerLateBoundCallsByName)
{
    const Answer connected = Invoke(L"Connected", DISPATCH_PROPERTYGET);
    ASSERT_EQ(connected.hr, S_OK);
    EXPECT_EQ(connected.value.vt, VT_BOOL);
    EXPECT_EQ(connected.value.boolVal, VARIANT_TRUE);

    // A property put, its get, and the server's record of the flag written.
    EXPECT_EQ(Invoke(L"UsageFlag", DISPATCH_PROPERTYPUT, {ATL::CComVariant(true)}).hr, S_OK);
    EXPECT_EQ(Invoke(L"UsageFlag", DISPATCH_PROPERTYGET).value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Server::GetInt("FegRegs.UsageFlag"), VARIANT_TRUE);

    // A command completes on the component's thread; what it stored is read back late-bound.
    EXPECT_EQ(Invoke(L"AddRegister", DISPATCH_METHOD, {ATL::CComVariant(L"Alpha")}).hr, S_OK);
    AwaitIdle();
    const Answer count = Invoke(L"NumberOfRegisters", DISPATCH_PROPERTYGET);
    EXPECT_EQ(count.value.vt, VT_I4);
    EXPECT_EQ(count.value.lVal, 1);
    const auto names = Elements(Invoke(L"RegisterList", DISPATCH_PROPERTYGET).value);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::wstring(names[0].bstrVal), L"Alpha");
    const Answer values = Invoke(L"GetRegisterValues", DISPATCH_METHOD, {ATL::CComVariant(L"Alpha")});
    ASSERT_EQ(values.hr, S_OK);
    const auto elements = Elements(values.value);
    ASSERT_EQ(elements.size(), 12u);
    EXPECT_EQ(elements[11].vt, VT_I4);
    EXPECT_EQ(elements[11].lVal, 200);   // the high tension in kV
    EXPECT_EQ(elements[0].dblVal, 4000.0);   // the extractor voltage

    // An argument is converted to its declared type: a number where a name is declared.
    EXPECT_EQ(Invoke(L"AddRegister", DISPATCH_METHOD, {ATL::CComVariant(42L)}).hr, S_OK);
    AwaitIdle();
    EXPECT_EQ(Invoke(L"NumberOfRegisters", DISPATCH_PROPERTYGET).value.lVal, 2);
    EXPECT_EQ(Invoke(L"DeleteRegister", DISPATCH_METHOD, {ATL::CComVariant(L"42")}).hr, S_OK);
    EXPECT_EQ(Invoke(L"NumberOfRegisters", DISPATCH_PROPERTYGET).value.lVal, 1);
}

TEST_F(FegRegsDispatchTest, RefusedLateBoundCallsSayWhy)
{
    EXPECT_EQ(Invoke(L"AddRegister", DISPATCH_METHOD, {ATL::CComVariant(L"Alpha")}).hr, S_OK);
    AwaitIdle();
    struct Row {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<ATL::CComVariant> arguments;
        HRESULT hr;
        HRESULT scode;            // of the EXCEPINFO when hr is DISP_E_EXCEPTION
        const wchar_t* description;
    };
    const Row rows[] = {
        {"a name taken", 9, DISPATCH_METHOD, {ATL::CComVariant(L"Alpha")}, DISP_E_EXCEPTION, E_INVALIDARG, L"A register of that name exists."},
        {"an unknown register", 18, DISPATCH_METHOD, {ATL::CComVariant(L"alpha")}, DISP_E_EXCEPTION, E_INVALIDARG, L"No register of that name."},
        {"a reserved position", 4, DISPATCH_METHOD, {}, DISP_E_EXCEPTION, E_NOTIMPL, L"Not offered by the simulated FEG register component."},
        {"an unknown DISPID", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, S_OK, L""},
        {"an argument missing", 9, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"an argument too many", 9, DISPATCH_METHOD, {ATL::CComVariant(L"B"), ATL::CComVariant(L"C")}, DISP_E_BADPARAMCOUNT, S_OK, L""},
        {"a read-only property put", 16, DISPATCH_PROPERTYPUT, {ATL::CComVariant(3L)}, DISP_E_MEMBERNOTFOUND, S_OK, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer answer = InvokeId(row.id, row.flags, row.arguments);
        EXPECT_EQ(answer.hr, row.hr);
        EXPECT_EQ(answer.scode, row.scode);
        EXPECT_EQ(answer.description, row.description);
    }
    // Only IID_NULL is a dispatch interface identifier.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(m_component->Invoke(16, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
    // Nothing refused changed the registers.
    EXPECT_EQ(Invoke(L"NumberOfRegisters", DISPATCH_PROPERTYGET).value.lVal, 1);
}

// Saving the registers again never loses the file saved before: a register file this process
// may not write is refused and stays as it was (it used to be renamed over).
TEST_F(FegRegsDispatchTest, ASaveOverARegisterFileThatMayNotBeWrittenLeavesItAsItWas)
{
    const std::string file = m_folder / "registers.txt";
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(Invoke(L"AddRegister", DISPATCH_METHOD, {ATL::CComVariant(L"Alpha")}).hr, S_OK);
    AwaitIdle();
    EXPECT_EQ(Invoke(L"SaveFile", DISPATCH_METHOD, {ATL::CComVariant(Win32Text::FromUtf8(file).c_str())}).hr, S_OK);
    AwaitIdle();
    const std::string stored = read();
    ASSERT_NE(stored.find("Alpha"), std::string::npos) << stored;
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        // The component's own thread saves: it is made here, so it starts without the override.
        Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
        CComPtr<IDispatch> saving;
        ASSERT_EQ(CoCreateInstance(__uuidof(FegRegisters::FegRegsClass), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&saving)),
                  S_OK);
        std::swap(saving, m_component);
        EXPECT_EQ(Invoke(L"AddRegister", DISPATCH_METHOD, {ATL::CComVariant(L"Beta")}).hr, S_OK);
        AwaitIdle();
        EXPECT_EQ(Invoke(L"SaveFile", DISPATCH_METHOD, {ATL::CComVariant(Win32Text::FromUtf8(file).c_str())}).hr, S_OK);
        AwaitIdle();
        std::swap(saving, m_component);
    }
    EXPECT_EQ(read(), stored);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << "the read-only file was replaced";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 2)
        << "only the server's folder and the register file";
    ::chmod(file.c_str(), 0644);
}

// A colleague's save of a register file in the instrument's shared folder that wrote it in place
// and was killed midway: opening it reads the whole earlier file (its content put back), or, for
// a reader who may not write the file and so cannot put it back, leaves the registers as they
// were; never the torn file's registers.
TEST_F(FegRegsDispatchTest, ARegisterFileWhoseSaveInPlaceWasKilledIsReadAsTheEarlierFileOrRefused)
{
    const std::string file = m_folder / "shared.fegregs";
    // The earlier file: two registers, written here in the file's format.
    const std::string earlier = "FegRegisters 1\nAlpha\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t200\n"
                                "Beta\t-1\t-2\t-3\t-4\t-5\t-6\t-7\t-8\t-9\t-10\t-11\t300\n";
    std::string later = "FegRegisters 1\n";
    for (int i = 0; i < 400; ++i)
        later += "Later" + std::to_string(i) + "\t0.5\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t120\n";
    const auto names = [&] {
        std::vector<std::wstring> list;
        const Answer answer = Invoke(L"RegisterList", DISPATCH_PROPERTYGET);
        for (const auto& element : Elements(answer.value))
            list.push_back(element.vt == VT_BSTR ? std::wstring(element.bstrVal) : L"?");
        return list;
    };
    using Row = Win32Testing::KilledSaveRow;
    for (const Row row : Win32Testing::KilledSaveRows(earlier.size(), later.size())) {
        SCOPED_TRACE("killed at " + std::to_string(row.percent) + " %" + (row.mayWrite ? "" : ", read-only"));
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << earlier;
        }
        ASSERT_TRUE(Win32Testing::KillASaveInPlace(file, later, later.size() * static_cast<std::size_t>(row.percent) / 100))
            << "the save was not killed in its write";
        const std::string torn = Win32Testing::BytesOf(file);
        ASSERT_TRUE(torn != earlier && torn != later) << "the save did not tear the file";
        // A fresh component each time: no registers until a file is read.
        m_component.Release();
        if (!row.mayWrite) {
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            {
                // The component's own thread reads: it is made here, so it starts without the override.
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                ASSERT_EQ(CoCreateInstance(__uuidof(FegRegisters::FegRegsClass), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                           reinterpret_cast<void**>(&m_component)),
                          S_OK);
                EXPECT_EQ(Invoke(L"OpenFile", DISPATCH_METHOD, {ATL::CComVariant(Win32Text::FromUtf8(file).c_str())}).hr, S_OK);
                AwaitIdle();
                EXPECT_TRUE(names().empty()) << "the torn file's registers were read";
                m_component.Release();
            }
            EXPECT_TRUE(Win32Testing::BytesOf(file) == torn) << "a refused reader changed the file";
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        ASSERT_EQ(CoCreateInstance(__uuidof(FegRegisters::FegRegsClass), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&m_component)),
                  S_OK);
        Win32Test::ClearDebugOutput();
        EXPECT_EQ(Invoke(L"OpenFile", DISPATCH_METHOD, {ATL::CComVariant(Win32Text::FromUtf8(file).c_str())}).hr, S_OK);
        AwaitIdle();
        EXPECT_EQ(names(), (std::vector<std::wstring>{L"Alpha", L"Beta"}));
        EXPECT_TRUE(Win32Testing::BytesOf(file) == earlier) << "the earlier content is not back";
        // The put-back is told in the log (the debug output): the open's event carries only its status.
        std::string told;
        for (const std::string& line : Win32Test::DebugOutput())
            told += line;
        EXPECT_NE(told.find("FEG register file '" + file + "': "), std::string::npos) << told;
        EXPECT_NE(told.find("its earlier content was put back"), std::string::npos) << told;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".saving-in-place") == std::string::npos && name.find(".earlier-") == std::string::npos)
                << name << " is left beside the file";
            if (name.find(".saving-") != std::string::npos)
                std::filesystem::remove(entry.path());   // the killed save's own temporary
        }
    }
}

} // namespace FegRegsDispatchTests
