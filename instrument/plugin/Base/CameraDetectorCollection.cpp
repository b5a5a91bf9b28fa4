// The microscope's cameras.
#include "Base/CameraDetectorCollection.h"

#include "Base/CameraDetector.h"
#include "Base/DetectorNames.h"
#include "Base/Factory.h"
#include "Base/Instrument.h"
#include "Base/VistrelDetector.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"
#include "Simulator/SimulatedDetectors.h"

#include <Keelson/SimulatorConfiguration.h>
#include <Keelson/TypeNames.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraCollectionDetail {

using ServerList = Rask4::Com::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection;

// A camera detector for the item, simulated when the configuration marks "CameraDetector".
std::shared_ptr<ICameraDetector> MakeCameraDetector(const MtaComPtr<IUnknown>& item)
{
    // The real detector is made first in either case, because the simulated one takes it as its
    // first argument and then replaces it in the pointer that is returned.
    std::shared_ptr<ICameraDetector> detector = Factory::Create<CameraDetector>(MtaComPtr<IUnknown>(item.Get()));
    Utilities::SimulatorConfigurationReader reader;
    if (reader.IsComponentSimulated(Simulator::CameraDetectorComponentName()))
        detector = Simulator::CreateSimulatedCameraDetector(detector, Instrument::GetInstance().get(),
                                                            reader.GetComponentConfiguration(Simulator::CameraDetectorComponentName()));
    return detector;
}

// The screen-camera detector for the item, simulated when the configuration marks "VistrelDetector".
std::shared_ptr<IVistrelDetector> MakeVistrelDetector(const MtaComPtr<IUnknown>& item, IInstrument* instrument)
{
    // The caller's instrument goes to the real screen-camera detector, while the simulated one is
    // given Instrument::GetInstance().
    std::shared_ptr<IVistrelDetector> detector = Factory::Create<VistrelDetector>(MtaComPtr<IUnknown>(item.Get()), instrument);
    Utilities::SimulatorConfigurationReader reader;
    if (reader.IsComponentSimulated(Simulator::VistrelDetectorComponentName()))
        detector = Simulator::CreateSimulatedVistrelDetector(detector, Instrument::GetInstance().get(),
                                                             reader.GetComponentConfiguration(Simulator::VistrelDetectorComponentName()));
    return detector;
}

// Each item of the list in turn; a count of zero or less gives none.
template <typename Each>
void ForEachItem(ServerList* list, Each each)
{
    LONG count = 0;
    CallComMethod(list, &ServerList::GetCount, &count);
    for (LONG index = 0; index < count; ++index) {
        // A fresh pointer for each pass: CComPtr asserts in debug builds when its address is taken
        // while it still holds an object. Its own reference is released when the pass ends.
        ATL::CComPtr<IUnknown> raw;
        CallComMethod(list, &ServerList::GetItem, index, &raw);
        each(MtaComPtr<IUnknown>(raw.p));
    }
}

} // namespace CameraCollectionDetail

CameraDetectorCollection::CameraDetectorCollection(IUnknown* cameraList, IUnknown* secondList, IInstrument* instrument)
{
    namespace Detail = CameraCollectionDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::CameraDetectorCollection", [&] {
        // A list that lacks the interface leaves a null here, so one usable list is enough and
        // only two missing ones are refused. An exception from one item leaves the loop at once,
        // and the items after it are not read.
        auto cameras = QueryAs<Detail::ServerList>(cameraList);
        auto second = QueryAs<Detail::ServerList>(secondList);
        if (!cameras && !second)
            throw KelvoNotSupportedException("Not Supported");
        if (cameras)
            Detail::ForEachItem(cameras.p, [&](const MtaComPtr<IUnknown>& item) {
                auto detector = Detail::MakeCameraDetector(item);
                // An ordinary detector is made first to learn the item's name. For the screen
                // camera that detector is dropped and a screen-camera detector is made from the
                // same item; otherwise it moves into the list.
                if (detector->Name() == VistrelServerName)
                    m_detectors.push_back(Detail::MakeVistrelDetector(item, instrument));
                else
                    m_detectors.push_back(std::move(detector));
            });
        if (second)
            Detail::ForEachItem(second.p, [&](const MtaComPtr<IUnknown>& item) {
                auto detector = Detail::MakeVistrelDetector(item, instrument);
                // In the second list each item is tried as a screen camera and kept only if it
                // answers to VistrelName, the name GetVistrelDetector looks up. These detectors
                // come after those of the first list, which decides who wins a duplicate name.
                if (detector->Name() == VistrelName)
                    m_detectors.push_back(std::move(detector));
            });
    });
}

CameraDetectorCollection::iterator CameraDetectorCollection::begin() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::begin");
    return iterator(this, 0);
}

CameraDetectorCollection::iterator CameraDetectorCollection::end() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::end");
    // Iterators are made from the collection and an index. Nothing changes the list after the
    // constructor, so begin, end and the count agree for as long as the collection lives.
    return iterator(this, static_cast<const ICameraDetectorCollection*>(this)->Count());
}

ICameraDetector& CameraDetectorCollection::operator[](std::size_t index) const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::operator []";
    try {
        ScopedLog log(name);
        // The index is unsigned, so a -1 passed in arrives as the largest value and fails this
        // test too. The collection keeps ownership of the detector behind the returned reference.
        if (index >= m_detectors.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_detectors[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t CameraDetectorCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::Count");
    return m_detectors.size();
}

ICameraDetector& CameraDetectorCollection::GetCameraDetector(const std::wstring& cameraDetectorName) const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::GetCameraDetector";
    try {
        ScopedLog log(name);
        // One byte per character: its low eight bits.
        std::string narrow;
        // For the log and the error text only: U+0141 becomes 0x41, the letter A. The search below
        // compares the full wide name.
        for (wchar_t c : cameraDetectorName)
            narrow.push_back(static_cast<char>(static_cast<std::uint16_t>(c) & 0xFF));
        LogFuncParams("Qyr::Tem::Kelvo::Base::CameraDetectorCollection::GetCameraDetector", "cameraDetectorName", {narrow});
        // An exact, case-sensitive match in list order, so the first of two equal names wins. The
        // names are asked for again on every search, not kept from construction.
        for (const auto& detector : m_detectors)
            if (detector->Name() == cameraDetectorName)
                return *detector;
        throw KelvoException("No camera detector available with the name '" + narrow + "'");
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

IVistrelDetector& CameraDetectorCollection::GetVistrelDetector() const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::CameraDetectorCollection::GetVistrelDetector";
    try {
        ScopedLog log(name);
        // A missing screen camera ends in the KelvoException of GetCameraDetector. A detector of
        // that name that is no IVistrelDetector makes the reference cast throw std::bad_cast.
        return dynamic_cast<IVistrelDetector&>(static_cast<const ICameraDetectorCollection*>(this)->GetCameraDetector(VistrelName));
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

} // namespace Qyr::Tem::Kelvo::Base
