#include "ApartmentTestSupport.h"
#include "KeelsonTestSupport.h"

#include "Keelson/MtaComPtr.h"

#include "ComErrors/HResultException.h"

#include <gtest/gtest.h>

namespace MtaComPtrTests {

using namespace KeelsonTest;

TEST(MtaComPtr, EveryAddRefAndReleaseRunsInTheMta)
{
    LogFixture fixture;
    CountingObject object;
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
        {
            Qyr::MtaComPtr<ICounting> held(&object);
            EXPECT_EQ(object.References(), 2);
            {
                Qyr::MtaComPtr<ICounting> copy(held);   // a copy adds one reference
                EXPECT_EQ(object.References(), 3);
                EXPECT_NE(copy.Apartment(), nullptr);
            }
            EXPECT_EQ(object.References(), 2);
            const std::size_t calls = object.Calls();
            held = &object;   // the held pointer: nothing changes
            EXPECT_EQ(object.Calls(), calls);
            ATL::CComPtr<ICounting> smart(&object);   // AddRef on this thread (the test's own)
            Qyr::MtaComPtr<ICounting> fromSmart(smart);
            EXPECT_EQ(object.References(), 4);
            smart.Release();
            held.ReleaseOnApartment();
            EXPECT_EQ(held.Get(), nullptr);
        }
        EXPECT_EQ(object.References(), 1);
    });
    // Every call but the test's own CComPtr AddRef and Release ran in the MTA.
    CountingObject other;
    RunInApartment(COINIT_APARTMENTTHREADED, [&] {
        Qyr::MtaComPtr<ICounting> a(&other);
        Qyr::MtaComPtr<ICounting> b;
        b = a;
        Qyr::MtaComPtr<ICounting> c(std::move(a));   // the move: no AddRef, no Release
        EXPECT_EQ(a.Get(), nullptr);
        EXPECT_EQ(c.Get(), &other);
        EXPECT_EQ(other.References(), 3);
    });
    EXPECT_EQ(other.References(), 1);
    EXPECT_TRUE(other.AllInMta());
    EXPECT_EQ(other.Calls(), 4u);   // AddRef of a, AddRef of b, Release of b, Release of c
}

TEST(MtaComPtr, AnEmptyHolderKeepsTheApartmentAlive)
{
    LogFixture fixture;
    std::weak_ptr<MultiThreadedApartment> watched;
    {
        Qyr::MtaComPtr<ICounting> empty;
        watched = empty.Apartment();
        EXPECT_EQ(MultiThreadedApartment::GetInstance(), empty.Apartment());
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired());
}

TEST(MtaComPtr, CoCreateInstanceNamesTheClassInItsFailure)
{
    LogFixture fixture;
    RunInApartment(COINIT_APARTMENTTHREADED, [] {
        Qyr::MtaComPtr<ICounting> holder;
        const CLSID unknown = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
        try {
            holder.CoCreateInstance(unknown);
            ADD_FAILURE();
        } catch (const Qyr::HResultException& e) {
            EXPECT_NE(std::string(e.what()).find("CoCreateInstance({12345678-9ABC-DEF0-0123-456789ABCDEF})"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(holder.Get(), nullptr);
    });
}

} // namespace MtaComPtrTests
