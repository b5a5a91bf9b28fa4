#pragma once
// The two ends of a pipeline link: a source (identified only by its dynamic type) and a sink that
// attaches itself to one.

#include "ExperimentExport.h"

namespace Qyr::Oskel::Pipeline {

class EXPERIMENT_EXPORT ISource
{
public:
    virtual ~ISource();
};

class EXPERIMENT_EXPORT ISink
{
public:
    virtual ~ISink();
    virtual void Connect(ISource& source) = 0;
    virtual void Disconnect() = 0;
};

} // namespace Qyr::Oskel::Pipeline
