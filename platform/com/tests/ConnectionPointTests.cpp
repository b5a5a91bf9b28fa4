// Connection points: advising sinks, firing, unadvising (also while firing) and enumeration.
#include "TestObjects.h"

#include <gtest/gtest.h>

namespace {

// Connects counting sinks to a test counter and checks which of them hear its events. Advise finds
// the event connection point, creates a sink and returns both with the cookie, which is what a
// test needs to unadvise later. Calling Increment fires the event, and each sink keeps the values
// it got in its received list.
struct Advised {
    CComPtr<IConnectionPoint> point;
    CComPtr<CComObject<CCounterSink>> sink;
    DWORD cookie = 0;
};

Advised Advise(ICounter* counter)
{
    Advised a;
    CComQIPtr<IConnectionPointContainer> container(static_cast<IUnknown*>(counter));
    // EXPECT is used here because the ASSERT macros return without a value, which a function
    // returning Advised cannot do.
    EXPECT_TRUE(container);
    EXPECT_EQ(container->FindConnectionPoint(__uuidof(ICounterEvents), &a.point), S_OK);
    a.sink = QyrCom::CreateObject<CCounterSink>();
    EXPECT_EQ(a.point->Advise(a.sink->GetUnknown(), &a.cookie), S_OK);
    return a;
}

} // namespace

TEST(ConnectionPoints, FiringReachesEveryAdvisedSink)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    CComPtr<ICounter> counter(object);
    Advised first = Advise(counter);
    Advised second = Advise(counter);
    EXPECT_EQ(first.cookie, 1u);
    EXPECT_EQ(second.cookie, 2u);

    counter->Increment(nullptr);
    counter->Increment(nullptr);
    EXPECT_EQ(first.sink->received, (std::vector<LONG>{1, 2}));
    EXPECT_EQ(second.sink->received, (std::vector<LONG>{1, 2}));

    EXPECT_EQ(first.point->Unadvise(first.cookie), S_OK);
    // A cookie is good for one Unadvise; the second finds no connection.
    EXPECT_EQ(first.point->Unadvise(first.cookie), CONNECT_E_NOCONNECTION);
    counter->Increment(nullptr);
    // The removed sink stays at two events while the other receives the third.
    EXPECT_EQ(first.sink->received.size(), 2u);
    EXPECT_EQ(second.sink->received.size(), 3u);
    EXPECT_EQ(object->m_events.ConnectionCount(), 1u);
}

TEST(ConnectionPoints, SinkMayUnadviseWhileBeingCalled)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    CComPtr<ICounter> counter(object);
    Advised a = Advise(counter);
    // Captures a by reference, so the cookie is read when the event fires. The connection is thus
    // removed in the middle of the first Increment.
    a.sink->onEvent = [&] { a.point->Unadvise(a.cookie); };
    Advised b = Advise(counter);
    counter->Increment(nullptr);
    EXPECT_EQ(a.sink->received.size(), 1u);
    EXPECT_EQ(b.sink->received.size(), 1u);   // the firing that was running still reaches b
    counter->Increment(nullptr);
    EXPECT_EQ(a.sink->received.size(), 1u);
    EXPECT_EQ(b.sink->received.size(), 2u);
}

TEST(ConnectionPoints, WrongSinksAndInterfaces)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    CComQIPtr<IConnectionPointContainer> container(object->GetUnknown());
    CComPtr<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(__uuidof(INamed), &none), CONNECT_E_NOCONNECTION);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__uuidof(ICounterEvents), &point), S_OK);
    // A nonzero start value shows that a failed Advise writes 0 to the cookie.
    DWORD cookie = 123;
    auto notASink = QyrCom::CreateObject<CTestCounter>();
    EXPECT_EQ(point->Advise(notASink->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);

    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, __uuidof(ICounterEvents));
    CComPtr<IConnectionPointContainer> back;
    point->GetConnectionPointContainer(&back);
    // Compares object identity, since two interface pointers to one object need not be equal.
    EXPECT_TRUE(back.IsEqualObject(container));
}

TEST(ConnectionPoints, ConnectionPointKeepsItsContainerAlive)
{
    ASSERT_EQ(LiveTestObjects(), 0);
    CComPtr<IConnectionPoint> point;
    {
        auto object = QyrCom::CreateObject<CTestCounter>();
        CComQIPtr<IConnectionPointContainer> container(object->GetUnknown());
        container->FindConnectionPoint(__uuidof(ICounterEvents), &point);
    }
    // The container pointer is gone with the block, so the connection point alone accounts for the
    // object still being alive.
    EXPECT_EQ(LiveTestObjects(), 1);
    point.Release();
    EXPECT_EQ(LiveTestObjects(), 0);
}

TEST(ConnectionPoints, Enumeration)
{
    auto object = QyrCom::CreateObject<CTestCounter>();
    CComPtr<ICounter> counter(object);
    Advised a = Advise(counter);
    Advised b = Advise(counter);

    CComPtr<IEnumConnections> connections;
    ASSERT_EQ(a.point->EnumConnections(&connections), S_OK);
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    // Asking for three when two exist gives S_FALSE with both entries filled in, so fetched, not
    // the result, bounds the loop below.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, a.cookie);
    EXPECT_EQ(data[0].pUnk, a.sink->GetUnknown());
    EXPECT_EQ(data[1].dwCookie, b.cookie);
    // Next hands out a reference with each pUnk, and the caller must release it.
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();

    CComQIPtr<IConnectionPointContainer> container(static_cast<IUnknown*>(counter));
    CComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    CComPtr<IConnectionPoint> first;
    EXPECT_EQ(points->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first.p, a.point.p);
    IConnectionPoint* more = nullptr;
    // The counter has a single connection point, so the second request finds the end and leaves
    // nothing to release.
    EXPECT_EQ(points->Next(1, &more, nullptr), S_FALSE);
}
