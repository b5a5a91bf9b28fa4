// The post-column filter's service facade: its constructor (inline) keeps the server interface.
#include "Base/GatanEnergyFilterService.h"
