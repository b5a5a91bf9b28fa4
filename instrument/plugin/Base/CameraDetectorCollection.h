#pragma once
// The microscope's cameras, read once from the server's camera list and second acquisition-object
// list: a camera detector per ordinary camera, the screen-camera detector for the screen camera,
// each replaced by its simulated counterpart where the simulator configuration says so.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorCollection final : public ICameraDetectorCollection {
public:
    // Either list may be null; the instrument is handed to every screen-camera detector.
    CameraDetectorCollection(IUnknown* cameraList, IUnknown* secondList, IInstrument* instrument);

    iterator begin() const override;
    iterator end() const override;
    ICameraDetector& operator[](std::size_t index) const override;
    std::size_t Count() const override;
    ICameraDetector& GetCameraDetector(const std::wstring& cameraDetectorName) const override;
    IVistrelDetector& GetVistrelDetector() const override;

private:
    std::vector<std::shared_ptr<ICameraDetector>> m_detectors;
};

} // namespace Qyr::Tem::Kelvo::Base
