#pragma once
// Hands out numbered labels ("<prefix>1", "<prefix>2", ...) to labelled objects: a new label takes
// the smallest number that no registered object carries, so numbers of removed objects come back.
// The generator keeps pointers to its objects for that check only; it owns none of them.

#include "ExperimentExport.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class LabelledObject;

class EXPERIMENT_EXPORT LabelGenerator {
public:
    explicit LabelGenerator(std::wstring prefix);
    LabelGenerator(const LabelGenerator&) = default;
    LabelGenerator(LabelGenerator&&) = default;
    LabelGenerator& operator=(const LabelGenerator&) = default;
    LabelGenerator& operator=(LabelGenerator&&) = default;
    ~LabelGenerator();

    // Labels an object that has no label yet (its OnLabelChanged runs before it is listed), then
    // lists it; an object with a label keeps it and blocks that label for later objects.
    void AddLabelledObject(LabelledObject* object);
    // Unlists every entry of the object; labels stay as they are.
    void RemoveLabelledObject(LabelledObject* object);
    void RemoveAllLabelledObjects();

private:
    bool LabelExists(const std::wstring& label) const;
    std::wstring GenerateUniqueLabel() const;

    std::wstring m_prefix;
    std::vector<LabelledObject*> m_objects;
};

} // namespace Qyr::Oskel::DataModel
