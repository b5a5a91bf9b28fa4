// The dose-fraction storage parameters.
#include "Base/CameraDetectorDoseFractionsStorageParameters.h"

#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>

namespace Qyr::Tem::Kelvo::Base {

namespace StorageParametersDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using Storage = CameraLib::IDoseFractionsStorageSettings;

std::wstring ReadText(IUnknown* held, HRESULT (Storage::*method)(BSTR*))
{
    auto storage = RequireAs<Storage>(held);
    ATL::CComBSTR text;
    CallComMethod(storage.p, method, &text);
    return text ? std::wstring(text.m_str, SysStringLen(text.m_str)) : std::wstring();
}

void WriteText(IUnknown* held, HRESULT (Storage::*method)(BSTR), const std::wstring& value)
{
    auto storage = RequireAs<Storage>(held);
    ATL::CComBSTR text(static_cast<int>(value.size()), value.data());
    if (!text && !value.empty())
        throw std::bad_alloc();
    CallComMethod(storage.p, method, text.m_str);
}

} // namespace StorageParametersDetail

namespace Spd = StorageParametersDetail;

std::wstring CameraDetectorDoseFractionsStorageParameters::GetPath()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::GetPath",
                     [this] { return Spd::ReadText(m_server.Get(), &Spd::Storage::GetPath); });
}

void CameraDetectorDoseFractionsStorageParameters::SetPath(std::wstring path)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetPath", [this, &path] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetPath"), "path", path);
        Spd::WriteText(m_server.Get(), &Spd::Storage::PutPath, path);
    });
}

std::wstring CameraDetectorDoseFractionsStorageParameters::GetFileNamePrefix()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::GetFileNamePrefix",
                     [this] { return Spd::ReadText(m_server.Get(), &Spd::Storage::GetPrefix); });
}

void CameraDetectorDoseFractionsStorageParameters::SetFileNamePrefix(std::wstring fileNamePrefix)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetFileNamePrefix", [this, &fileNamePrefix] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetFileNamePrefix"),
                           "fileNamePrefix", fileNamePrefix);
        Spd::WriteText(m_server.Get(), &Spd::Storage::PutPrefix, fileNamePrefix);
    });
}

ImageFileFormat CameraDetectorDoseFractionsStorageParameters::GetFileFormat()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::GetFileFormat", [this] {
        auto storage = RequireAs<Spd::Storage>(m_server.Get());
        LONG value = 0;
        CallComMethod(storage.p, &Spd::Storage::GetFileFormat, &value);
        return Convert<Spd::CameraLib::enImageFileFormat, ImageFileFormat>(static_cast<Spd::CameraLib::enImageFileFormat>(value));
    });
}

void CameraDetectorDoseFractionsStorageParameters::SetFileFormat(ImageFileFormat fileFormat)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetFileFormat", [this, fileFormat] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetFileFormat"), "fileFormat", fileFormat);
        auto storage = RequireAs<Spd::Storage>(m_server.Get());
        const auto value = Convert<ImageFileFormat, Spd::CameraLib::enImageFileFormat>(fileFormat);
        CallComMethod(storage.p, &Spd::Storage::PutFileFormat, static_cast<LONG>(value));
    });
}

DoseFractionsDataFormat CameraDetectorDoseFractionsStorageParameters::GetDataFormat()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::GetDataFormat", [this] {
        auto storage = RequireAs<Spd::Storage>(m_server.Get());
        LONG value = 0;
        CallComMethod(storage.p, &Spd::Storage::GetDataFormat, &value);
        return Convert<Spd::CameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(
            static_cast<Spd::CameraLib::enDoseFractionsDataFormat>(value));
    });
}

void CameraDetectorDoseFractionsStorageParameters::SetDataFormat(DoseFractionsDataFormat format)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetDataFormat", [this, format] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetDataFormat"), "format", format);
        auto storage = RequireAs<Spd::Storage>(m_server.Get());
        const auto value = Convert<DoseFractionsDataFormat, Spd::CameraLib::enDoseFractionsDataFormat>(format);
        CallComMethod(storage.p, &Spd::Storage::PutDataFormat, static_cast<LONG>(value));
    });
}

bool CameraDetectorDoseFractionsStorageParameters::GetSaveReferenceImages()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::GetSaveReferenceImages",
                     [this] { return ReadBoolProperty<Spd::Storage>(m_server.Get(), &Spd::Storage::GetSaveReferences); });
}

void CameraDetectorDoseFractionsStorageParameters::SetSaveReferenceImages(bool save)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetSaveReferenceImages", [this, save] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorDoseFractionsStorageParameters::SetSaveReferenceImages"), "save",
                           save);
        auto storage = RequireAs<Spd::Storage>(m_server.Get());
        CallComMethod(storage.p, &Spd::Storage::PutSaveReferences, static_cast<VARIANT_BOOL>(save ? 1 : 0));
    });
}

} // namespace Qyr::Tem::Kelvo::Base
