#pragma once
// The process-wide entry to the spectral library's data: one k-factor database with its atomic
// data, and the paths of the optional user tables (empty unless set).

#include "BrixLib/Kfactors.h"
#include "BrixLibCom/BrixLibCom.h"

#include <atlbase.h>

#include <memory>
#include <mutex>
#include <string>

namespace Qyr::Oskel::Brix {

class BrixDatabase {
public:
    // Created on first use; thread-safe.
    static BrixDatabase& Instance();

    // A copy of the database; the user k-factor table is applied when its path is set.
    Qyr::Imaging::Brix::KfactorDb GetKfactorDb() const;

    // The spectral library's root COM object, on a copy of the database as it is now (its
    // quantifiers keep that copy). Throws std::runtime_error when the object cannot be made.
    ATL::CComPtr<BrixLib::IBrix> GetBrix() const;

    std::wstring GetEnergiesFilePath() const;
    std::wstring GetIntensitiesFilePath() const;
    std::wstring GetKfactorsFilePath() const;

    void SetEnergiesFilePath(const std::wstring& path);
    void SetIntensitiesFilePath(const std::wstring& path);
    // Reads the table at once (std::runtime_error when unreadable, the previous table stays);
    // an empty path goes back to the model k-factors.
    void SetKfactorsFilePath(const std::wstring& path);

private:
    BrixDatabase();
    mutable std::mutex lock;
    Qyr::Imaging::Brix::KfactorDb db;
    std::wstring energies, intensities, kfactors;
};

} // namespace Qyr::Oskel::Brix
