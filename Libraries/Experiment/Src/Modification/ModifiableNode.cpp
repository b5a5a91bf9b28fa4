/*
 * Gives the abstract node interface its out-of-line destructor, defaulted here.
 */
#include "Modification/ModifiableNode.h"

namespace Qyr::Oskel::DataModel {

ModifiableNode::~ModifiableNode() = default;

} // namespace Qyr::Oskel::DataModel
