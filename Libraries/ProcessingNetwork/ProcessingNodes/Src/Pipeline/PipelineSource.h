#pragma once
// CPipelineSource: a pipeline output end of this library's own, for COM filters fed by the
// experiment rather than by an acquisition. Filters link to its Flumen IPipelineSource; the
// frames pushed into its inner frame sink (IInternalSource::GetFrameSink) reach them.

#include "ExperimentExport.h"

#include <atlbase.h>

#include <utility>

namespace Qyr::Imaging::Pipeline {

class CPipelineSource;

// Produces items on request (a plain object, not owned by the source).
class EXPERIMENT_EXPORT IPipelineSourceProvider
{
public:
    virtual ~IPipelineSourceProvider();
    virtual ATL::CComPtr<IUnknown> RequestItem(LONG first, LONG second) = 0;
};

// Builds a source with the tag and provider (null allowed) stored; returns its IUnknown (owned by
// the caller) and the object. A failed creation of the inner frame sink raises HResultException.
EXPERIMENT_EXPORT std::pair<ATL::CComPtr<IUnknown>, CPipelineSource*> CreatePipelineSource(int tag,
                                                                                          IPipelineSourceProvider* provider);

// The tag given at creation.
EXPERIMENT_EXPORT int GetPipelineSourceTag(const CPipelineSource& source);

} // namespace Qyr::Imaging::Pipeline
