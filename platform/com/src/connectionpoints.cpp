// The non-template parts of the connection-point helpers.
#include "atlcom.h"

namespace ATL {

// ---- CComEnumConnections ----------------------------------------------------------------------------

CComEnumConnections::CComEnumConnections(std::vector<CONNECTDATA> items, size_t position)
    : m_items(std::move(items)), m_position(position)
{
}

// Gives up one reference per entry, so whoever fills the vector passed to the constructor must
// already have taken one for each non-null pUnk.
CComEnumConnections::~CComEnumConnections()
{
    for (auto& item : m_items)
        if (item.pUnk)
            item.pUnk->Release();
}

HRESULT CComEnumConnections::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumConnections) {
        *ppv = static_cast<IEnumConnections*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The new count is kept in a local because m_refs no longer exists once delete this has run.
ULONG CComEnumConnections::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CComEnumConnections::Next(ULONG count, CONNECTDATA* out, ULONG* fetched)
{
    // fetched may be null only when at most one item is asked for; with more, the caller could not
    // tell how many slots were filled.
    if (!out || (count > 1 && !fetched))
        return E_POINTER;
    ULONG n = 0;
    // m_position moves along with n, so the next call carries on where this one stopped. With five
    // items and position 3, Next(4) fills two slots, reports 2 and returns S_FALSE.
    for (; n < count && m_position < m_items.size(); ++n, ++m_position) {
        out[n] = m_items[m_position];
        // The caller gets its own reference for each copied entry and must release it; the
        // enumerator keeps the one it had.
        if (out[n].pUnk)
            out[n].pUnk->AddRef();
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CComEnumConnections::Skip(ULONG count)
{
    // Next and Skip stop at the end of the vector, so m_position stays at or below the size and
    // this unsigned subtraction cannot wrap.
    const size_t left = m_items.size() - m_position;
    // Moves to the end at most: with two items left, Skip(4) advances by 2 and returns S_FALSE,
    // while Skip(2) also reaches the end but returns S_OK.
    m_position += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
}

HRESULT CComEnumConnections::Reset()
{
    m_position = 0;
    return S_OK;
}

HRESULT CComEnumConnections::Clone(IEnumConnections** out)
{
    if (!out)
        return E_POINTER;
    std::vector<CONNECTDATA> items = m_items;
    // Both enumerators release their entries when destroyed, so the copied vector needs references
    // of its own. The clone starts at the current position and then moves independently.
    for (auto& item : items)
        if (item.pUnk)
            item.pUnk->AddRef();
    *out = new CComEnumConnections(std::move(items), m_position);
    return S_OK;
}

// ---- CComEnumConnectionPoints -----------------------------------------------------------------------

CComEnumConnectionPoints::CComEnumConnectionPoints(std::vector<IConnectionPoint*> items, size_t position)
    : m_items(std::move(items)), m_position(position)
{
}

// Entries are released without a null test, so the vector must hold only non-null pointers, each
// with a reference taken for this object.
CComEnumConnectionPoints::~CComEnumConnectionPoints()
{
    for (IConnectionPoint* item : m_items)
        item->Release();
}

HRESULT CComEnumConnectionPoints::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
        *ppv = static_cast<IEnumConnectionPoints*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CComEnumConnectionPoints::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CComEnumConnectionPoints::Next(ULONG count, IConnectionPoint** out, ULONG* fetched)
{
    if (!out || (count > 1 && !fetched))
        return E_POINTER;
    ULONG n = 0;
    // Stops at the end of the list like the connection enumerator, but here every item is a plain
    // interface pointer and gets its AddRef unconditionally.
    for (; n < count && m_position < m_items.size(); ++n, ++m_position) {
        out[n] = m_items[m_position];
        out[n]->AddRef();
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CComEnumConnectionPoints::Skip(ULONG count)
{
    const size_t left = m_items.size() - m_position;
    m_position += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
}

HRESULT CComEnumConnectionPoints::Reset()
{
    m_position = 0;
    return S_OK;
}

HRESULT CComEnumConnectionPoints::Clone(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    // The clone's vector holds the same pointers, so adding the references through the original
    // list before it is copied pays for the clone's later releases.
    for (IConnectionPoint* item : m_items)
        item->AddRef();
    *out = new CComEnumConnectionPoints(m_items, m_position);
    return S_OK;
}

// ---- connection points and their container ----------------------------------------------------------

CComConnectionPointBase::CComConnectionPointBase(CComConnectionPointContainer* container) : m_container(container)
{
    // The point enters itself in the container's list as a plain pointer, without a reference. The
    // container must be non-null and its list already constructed at this moment.
    m_container->m_points.push_back(this);
}

// A point has no count of its own: references to it are counted on the container, so holding a
// point holds the container too.
ULONG CComConnectionPointBase::AddRef()
{
    return m_container->AddRef();
}

ULONG CComConnectionPointBase::Release()
{
    return m_container->Release();
}

HRESULT CComConnectionPointBase::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Only the point's own interfaces are answered here. The container is a separate identity,
    // reached through GetConnectionPointContainer.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CComConnectionPointBase::GetConnectionPointContainer(IConnectionPointContainer** out)
{
    if (!out)
        return E_POINTER;
    *out = m_container;
    m_container->AddRef();
    return S_OK;
}

HRESULT CComConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    // Takes the references that the enumerator's destructor gives back. The enumerator receives a
    // copy of the list, so points registered later do not appear in it.
    for (IConnectionPoint* point : m_points)
        point->AddRef();
    *out = new CComEnumConnectionPoints(m_points);
    return S_OK;
}

HRESULT CComConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (IConnectionPoint* point : m_points) {
        IID pointIid;
        // pointIid is compared only after the point has filled it in; a point that fails to report
        // its interface is passed over. The first match in registration order wins.
        if (SUCCEEDED(point->GetConnectionInterface(&pointIid)) && pointIid == iid) {
            point->AddRef();
            *out = point;
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

} // namespace ATL
