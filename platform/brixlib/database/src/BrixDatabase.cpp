/*
 * Keeps one k-factor database and three table paths for the whole process, guarded by a single
 * mutex. Getters return copies made under the lock, so callers never hold references into the
 * shared state. Setting the k-factor path rebuilds the database, while the other two setters only
 * store their path.
 */
#include "BrixDatabase/BrixDatabase.h"

#include <filesystem>
#include <stdexcept>

namespace Qyr::Oskel::Brix {

BrixDatabase& BrixDatabase::Instance()
{
    static BrixDatabase instance;
    return instance;
}

BrixDatabase::BrixDatabase() : db(Qyr::Imaging::Brix::AtomicInfo()) {}

Qyr::Imaging::Brix::KfactorDb BrixDatabase::GetKfactorDb() const
{
    std::lock_guard<std::mutex> guard(lock);
    return db;
}

ATL::CComPtr<BrixLib::IBrix> BrixDatabase::GetBrix() const
{
    ATL::CComPtr<BrixLib::IBrix> root;
    // GetKfactorDb takes and releases the lock itself; holding it here as well would deadlock, as
    // std::mutex is not recursive.
    const HRESULT hr = BrixLibStandIn::CreateBrix(GetKfactorDb(), &root);
    if (FAILED(hr) || !root)
        throw std::runtime_error("BrixDatabase::GetBrix: the spectral library's root object could not be created.");
    return root;
}

std::wstring BrixDatabase::GetEnergiesFilePath() const
{
    std::lock_guard<std::mutex> guard(lock);
    return energies;
}

std::wstring BrixDatabase::GetIntensitiesFilePath() const
{
    std::lock_guard<std::mutex> guard(lock);
    return intensities;
}

std::wstring BrixDatabase::GetKfactorsFilePath() const
{
    std::lock_guard<std::mutex> guard(lock);
    return kfactors;
}

void BrixDatabase::SetEnergiesFilePath(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(lock);
    energies = path;
}

void BrixDatabase::SetIntensitiesFilePath(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(lock);
    intensities = path;
}

void BrixDatabase::SetKfactorsFilePath(const std::wstring& path)
{
    // Built from the model data and loaded before locking, so a load that throws changes nothing
    // and readers do not wait for the file.
    Qyr::Imaging::Brix::KfactorDb fresh{Qyr::Imaging::Brix::AtomicInfo()};
    if (!path.empty())
        fresh.LoadUserTable(std::filesystem::path(path).string());
    std::lock_guard<std::mutex> guard(lock);
    // Database and path change under one lock, so they stay in step.
    db = std::move(fresh);
    kfactors = path;
}

} // namespace Qyr::Oskel::Brix
