// The specimen stage facade.
#include "Base/Stage.h"

namespace Qyr::Tem::Kelvo::Base {

Stage::Stage(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument) {}

} // namespace Qyr::Tem::Kelvo::Base
