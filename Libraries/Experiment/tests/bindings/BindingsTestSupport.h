#pragma once
// Support of the binding tests: a model base that attaches to its presenter on a worker (and
// detaches when destroyed), and the wait for queued view calls.

#include "Presenter/Presenter.h"
#include "Testing/ProcessEventsUntil.h"
#include "Threading/BackgroundWorker.h"

#include <memory>
#include <utility>

namespace BindingsTest {

// A model object of interface I on presenter P, attached on the worker at construction. Construct
// and destroy it on the worker.
template <class I, class P>
class AttachedModel : public Qyr::Oskel::Threading::Model<I, P>
{
public:
    AttachedModel(Qyr::Oskel::Threading::BackgroundWorker& worker, std::shared_ptr<P> presenter)
        : Qyr::Oskel::Threading::Model<I, P>(std::move(presenter))
    {
        m_attachment = Qyr::Oskel::Threading::ModelSource<I>::Attach(worker, *this);
    }
    ~AttachedModel() override { Qyr::Oskel::Threading::ModelSource<I>::Detach(m_attachment); }

private:
    Qyr::Oskel::Threading::ModelAttachment m_attachment;
};

} // namespace BindingsTest
