/*
 * Passes the experiment to the base class and keeps a reference to it.
 */
#include "Data/Data.h"

#include "Experiment/Experiment.h"

namespace Qyr::Oskel::DataModel {

Data::Data(Experiment& experiment)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
{
}

Data::~Data() = default;

} // namespace Qyr::Oskel::DataModel
