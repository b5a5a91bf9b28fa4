#pragma once
// Where and how a camera stores the dose fractions of an acquisition, over the server's storage
// settings object; the values live on the server only.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorDoseFractionsStorageParameters : public ICameraDetectorDoseFractionsStorageParameters {
public:
    // Takes its own reference on the apartment; null answers "Not Supported".
    explicit CameraDetectorDoseFractionsStorageParameters(IUnknown* server) : m_server(server) {}

    std::wstring GetPath() override;
    void SetPath(std::wstring path) override;
    std::wstring GetFileNamePrefix() override;
    void SetFileNamePrefix(std::wstring fileNamePrefix) override;
    ImageFileFormat GetFileFormat() override;
    void SetFileFormat(ImageFileFormat fileFormat) override;
    DoseFractionsDataFormat GetDataFormat() override;
    void SetDataFormat(DoseFractionsDataFormat format) override;
    bool GetSaveReferenceImages() override;
    void SetSaveReferenceImages(bool save) override;

    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
