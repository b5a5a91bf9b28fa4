#pragma once
// A base holding one label. SetLabel assigns without comparing and then tells the derived class
// through OnLabelChanged.

#include "ExperimentExport.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT LabelledObject {
public:
    LabelledObject() = default;
    explicit LabelledObject(std::wstring label);
    LabelledObject(const LabelledObject&) = default;
    LabelledObject(LabelledObject&&) = default;
    LabelledObject& operator=(const LabelledObject&) = default;
    LabelledObject& operator=(LabelledObject&&) = default;
    virtual ~LabelledObject();

    const std::wstring& GetLabel() const { return m_label; }
    bool HasLabel() const { return !m_label.empty(); }
    void SetLabel(std::wstring label);

private:
    virtual void OnLabelChanged() = 0;

    std::wstring m_label;
};

} // namespace Qyr::Oskel::DataModel
