#pragma once
// The observers of a data-access filter's events: one operation per event, on the filter's
// thread. DataAccessObserver answers every event with nothing; observers override what they need.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <cstdint>

namespace Qyr::Imaging::Pipeline {

class EXPERIMENT_EXPORT IDataAccessObserver
{
public:
    virtual ~IDataAccessObserver();
    virtual void OnEvent0() = 0;   // a new frame begins
    virtual void OnEvent1() = 0;   // a frame is complete
    virtual void OnEvent2() = 0;
    virtual void OnEvent3() = 0;
    virtual void OnEvent9(std::uint32_t count, bool complete) = 0;
    // An image region update: frame number, region, whether the update ends the frame, whether it
    // repeats a frame already delivered.
    virtual void OnImageDataChanged(long index, const rectangle<int>& region, bool endOfFrame, bool repeated) = 0;
    virtual void OnEvent7(std::int32_t frame, range<int> samples, bool complete, bool first) = 0;
    virtual void OnEvent8(void* metadata, std::int32_t frame, range<int> samples, bool complete, bool first) = 0;
    virtual void OnEvent10(std::int32_t frame, range<int> samples, bool complete, bool first) = 0;
    virtual void OnEvent11(std::int32_t frame, rectangle<int> region, bool complete, bool first) = 0;
};

class EXPERIMENT_EXPORT DataAccessObserver : public IDataAccessObserver
{
public:
    ~DataAccessObserver() override;
    void OnEvent0() override {}
    void OnEvent1() override {}
    void OnEvent2() override {}
    void OnEvent3() override {}
    void OnEvent9(std::uint32_t, bool) override {}
    void OnImageDataChanged(long, const rectangle<int>&, bool, bool) override {}
    void OnEvent7(std::int32_t, range<int>, bool, bool) override {}
    void OnEvent8(void*, std::int32_t, range<int>, bool, bool) override {}
    void OnEvent10(std::int32_t, range<int>, bool, bool) override {}
    void OnEvent11(std::int32_t, rectangle<int>, bool, bool) override {}
};

} // namespace Qyr::Imaging::Pipeline
