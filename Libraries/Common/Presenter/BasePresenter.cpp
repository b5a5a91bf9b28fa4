/*
 * Defines the virtual destructors of both bases in one translation unit.
 */
#include "Presenter/BasePresenter.h"

namespace Qyr::Oskel::Threading {

BasePresenter::~BasePresenter() = default;
BaseView::~BaseView() = default;

} // namespace Qyr::Oskel::Threading
