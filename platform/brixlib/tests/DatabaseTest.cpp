/*
 * Drives the one process-wide k-factor database through a fixed sequence: the model's value, a
 * user table that overrides it, refused tables, and a return to the model while another thread
 * reads. Each step starts from the state the step before it left, so their order matters, and
 * clearing the path at the end hands the instance back without a user table.
 */
#include "BrixDatabase/BrixDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <thread>

namespace DatabaseTest {

using namespace Qyr::Imaging::Brix;
using Qyr::Oskel::Brix::BrixDatabase;

namespace {

TEST(BrixDatabase, UserKfactorTableOverridesModelValues)
{
    auto& db = BrixDatabase::Instance();
    EXPECT_EQ(&db, &BrixDatabase::Instance());
    EXPECT_TRUE(db.GetKfactorsFilePath().empty());
    EXPECT_TRUE(db.GetEnergiesFilePath().empty());
    EXPECT_TRUE(db.GetIntensitiesFilePath().empty());
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    // Taken before a table is set, since it is the baseline for the reader thread and the final
    // check.
    const double model = db.GetKfactorDb().Kfactor(26, K, 200e3, edx);

    const auto dir = std::filesystem::temp_directory_path() / ("brix-db-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto good = dir / "k.txt";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the database reads it.
    std::ofstream(good) << "# user table\n26 K 1.75\n\n79 L 4.5  # gold\n";
    db.SetKfactorsFilePath(good.wstring());
    EXPECT_EQ(db.GetKfactorsFilePath(), good.wstring());
    EXPECT_EQ(db.GetKfactorDb().Kfactor(26, K, 200e3, edx), 1.75);
    EXPECT_EQ(db.GetKfactorDb().Kfactor(79, L, 200e3, edx), 4.5);

    // An unreadable table is refused and the previous one stays.
    const auto bad = dir / "bad.txt";
    std::ofstream(bad) << "26 X 1.0\n";
    EXPECT_THROW(db.SetKfactorsFilePath(bad.wstring()), std::runtime_error);
    EXPECT_THROW(db.SetKfactorsFilePath((dir / "missing.txt").wstring()), std::runtime_error);
    EXPECT_EQ(db.GetKfactorDb().Kfactor(26, K, 200e3, edx), 1.75);

    // Readers on other threads meanwhile see one table or the other, never a torn one.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            const double k = db.GetKfactorDb().Kfactor(26, K, 200e3, edx);
            EXPECT_TRUE(k == 1.75 || k == model);
        }
    });
    db.SetKfactorsFilePath(L"");
    reader.join();
    EXPECT_EQ(db.GetKfactorDb().Kfactor(26, K, 200e3, edx), model);
    std::filesystem::remove_all(dir);
}

} // namespace

} // namespace DatabaseTest
