#pragma once
// DataAccessEventsSink: the COM object that receives a data-access filter's events and hands each
// to the observers registered with it, in the order they were added, on the filter's thread. The
// observer list is guarded by a mutex held for a whole round of deliveries: an observer must not
// add or remove observers from inside its operation.

#include "Pipeline/DataAccessObserver.h"

#include "ComEvents/CoClassCast.h"
#include "conduvia/Conduvia.h"

#include <atlcom.h>

#include <mutex>
#include <vector>

namespace Qyr::Imaging::Pipeline {

template <typename Observer>
class DataAccessEventsSink
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public Qyr::ISupportCoClassCast,
      public ATL::IDispatchImpl<Conduvia::IDataAccessFilterEvents, &__uuidof(Conduvia::IDataAccessFilterEvents),
                                &Conduvia::LIBID_Conduvia, 1, 0>
{
public:
    BEGIN_COM_MAP(DataAccessEventsSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(Conduvia::IDataAccessFilterEvents)
        COM_INTERFACE_ENTRY(Qyr::ISupportCoClassCast)
    END_COM_MAP()

    // Appends the observer (again when it is there already).
    void AddObserver(Observer* observer)
    {
        std::lock_guard lock(m_mutex);
        m_observers.push_back(observer);
    }
    // Removes every entry of the observer, keeping the order of the others.
    void RemoveObserver(Observer* observer)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_observers, observer);
    }

    // Delivers events 0-3 and 6-11 (4 and 5 are not handled). An event the type information does
    // not describe, or with more than 8 parameters, is answered S_OK without a delivery; arguments
    // that do not match the declaration give E_FAIL.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

private:
    std::mutex m_mutex;
    std::vector<Observer*> m_observers;
};

extern template class EXPERIMENT_EXPORT DataAccessEventsSink<IDataAccessObserver>;

} // namespace Qyr::Imaging::Pipeline
