#include "Options/QmlAutoRegistrar.h"

#include <algorithm>
#include <vector>

namespace Qyr::Oskel::Common {

namespace {
std::vector<QmlAutoRegistrar*>& Registrars()
{
    static std::vector<QmlAutoRegistrar*> registrars;
    return registrars;
}

bool g_registered = false;
} // namespace

QmlAutoRegistrar::QmlAutoRegistrar(std::function<void()> registration)
    : m_registration(std::move(registration))
{
    Registrars().push_back(this);
}

// A registrar that goes before RegisterAll ran (a module unloaded early) leaves the list, so that
// RegisterAll never calls through a destroyed object.
QmlAutoRegistrar::~QmlAutoRegistrar()
{
    auto& registrars = Registrars();
    std::erase(registrars, this);
}

void QmlAutoRegistrar::RegisterAll()
{
    if (g_registered)
        return;
    g_registered = true;
    for (QmlAutoRegistrar* registrar : Registrars())
        if (registrar->m_registration)
            registrar->m_registration();
}

} // namespace Qyr::Oskel::Common
