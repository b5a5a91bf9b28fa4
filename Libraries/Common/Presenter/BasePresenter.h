#pragma once
// The polymorphic bases of the model-view-presenter framework: every presenter is a BasePresenter
// (held by std::shared_ptr; two presenters are the same when the pointers are), and every view
// object is a BaseView that knows the presenter it is bound to.

#include "CommonExport.h"

#include <memory>

namespace Qyr::Oskel::Threading {

class COMMON_EXPORT BasePresenter
{
public:
    BasePresenter() = default;
    BasePresenter(const BasePresenter&) = delete;
    BasePresenter& operator=(const BasePresenter&) = delete;
    virtual ~BasePresenter();
};

class COMMON_EXPORT BaseView
{
public:
    virtual std::shared_ptr<BasePresenter> GetPresenter() const = 0;
    virtual ~BaseView();
};

} // namespace Qyr::Oskel::Threading
