#pragma once
// The simulator configuration file ("Kelvo.Simulator.Configuration.xml" beside the executable):
// which components are simulated, and per component the tree of tasks with their models and
// numbered sample files.

#include "Keelson/KeelsonExport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Utilities {

class KEELSON_EXPORT ISimulatorCache {
public:
    virtual ~ISimulatorCache() = default;
};

class KEELSON_EXPORT ISimulatorConfiguration {
public:
    virtual ~ISimulatorConfiguration() = default;
    virtual std::wstring GetFilePath(const std::wstring& task, int index) = 0;
    virtual int GetRange(const std::wstring& task) = 0;
    virtual std::wstring GetModel(const std::wstring& task) = 0;
    virtual std::shared_ptr<ISimulatorCache> GetCache(const std::wstring& task) = 0;
    virtual void SetCache(const std::wstring& task, std::shared_ptr<ISimulatorCache> cache) = 0;
};

// Safe for concurrent use: the five operations read and write the task tree under one mutex (a
// simulation of one component runs from callers, acquisition threads and image pumps at once).
class KEELSON_EXPORT SimulatorConfiguration : public ISimulatorConfiguration {
public:
    struct TaskConfiguration {
        std::wstring taskModel;
        std::wstring taskFilePath;
        std::wstring taskFileName;
        std::wstring taskFileExtension;
        std::shared_ptr<ISimulatorCache> cache;
    };
    struct TaskCompositeConfiguration {
        std::wstring name;
        TaskConfiguration configuration;
        std::vector<TaskCompositeConfiguration> subtasks;
    };

    explicit SimulatorConfiguration(std::vector<TaskCompositeConfiguration> tasks);

    std::wstring GetFilePath(const std::wstring& task, int index) override;
    int GetRange(const std::wstring& task) override;
    std::wstring GetModel(const std::wstring& task) override;
    std::shared_ptr<ISimulatorCache> GetCache(const std::wstring& task) override;
    void SetCache(const std::wstring& task, std::shared_ptr<ISimulatorCache> cache) override;

    TaskConfiguration GetTaskConfiguration(const std::wstring& task, std::vector<TaskCompositeConfiguration> tasks);
    static std::wstring GetSubTask(const std::wstring& task);

private:
    // A copy of the named task's values, taken under the mutex.
    TaskConfiguration Snapshot(const std::wstring& task);

    std::vector<TaskCompositeConfiguration> m_tasks;
    std::shared_ptr<std::mutex> m_mutex = std::make_shared<std::mutex>();
};

class KEELSON_EXPORT ISimulatorConfigurationReader {
public:
    ISimulatorConfigurationReader() = default;
    ISimulatorConfigurationReader(const ISimulatorConfigurationReader&) = default;
    ISimulatorConfigurationReader& operator=(const ISimulatorConfigurationReader&) = default;
    virtual ~ISimulatorConfigurationReader() = default;
    virtual bool IsComponentSimulated(const std::wstring& component) const = 0;
    virtual std::shared_ptr<ISimulatorConfiguration> GetComponentConfiguration(const std::wstring& component) = 0;
};

class KEELSON_EXPORT SimulatorConfigurationReader : public ISimulatorConfigurationReader {
public:
    // Reads the default file: "Kelvo.Simulator.Configuration.xml" beside the executable, unless
    // SetDefaultFile named another one (relative names are taken beside the executable).
    SimulatorConfigurationReader();
    // Never throws because of the file: a failure is written as one info line.
    explicit SimulatorConfigurationReader(const std::wstring& file);
    SimulatorConfigurationReader(const SimulatorConfigurationReader&) = default;
    SimulatorConfigurationReader(SimulatorConfigurationReader&&) = default;
    SimulatorConfigurationReader& operator=(const SimulatorConfigurationReader&) = default;
    SimulatorConfigurationReader& operator=(SimulatorConfigurationReader&&) = default;
    ~SimulatorConfigurationReader() override;

    // The file the default constructor reads, for the whole process. Test programs name a file of
    // their own, so that the processes ctest runs side by side from one folder never share the file
    // beside the executable; an empty name restores "Kelvo.Simulator.Configuration.xml". Safe from
    // any thread; readers made earlier keep their file.
    static void SetDefaultFile(const std::wstring& file);
    static std::wstring DefaultFile();

    bool IsComponentSimulated(const std::wstring& component) const override;
    // Reads the reader's own file again and returns the tasks of the component.
    std::shared_ptr<ISimulatorConfiguration> GetComponentConfiguration(const std::wstring& component) override;

    struct Data;

private:
    std::shared_ptr<Data> m_data;
};

} // namespace Qyr::Tem::Kelvo::Utilities
