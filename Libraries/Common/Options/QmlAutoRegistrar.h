#pragma once
// Registration functions (for QML types) that libraries and modules declare as static objects;
// RegisterAll runs them once, in the order the registrars were constructed; a registrar destroyed
// before then is left out. GUI thread only, no locking.

#include "CommonExport.h"

#include <functional>

namespace Qyr::Oskel::Common {

class COMMON_EXPORT QmlAutoRegistrar {
public:
    explicit QmlAutoRegistrar(std::function<void()> registration);
    virtual ~QmlAutoRegistrar();

    QmlAutoRegistrar(const QmlAutoRegistrar&) = delete;
    QmlAutoRegistrar& operator=(const QmlAutoRegistrar&) = delete;

    // Runs every registration function once; later calls do nothing.
    static void RegisterAll();

private:
    std::function<void()> m_registration;
};

} // namespace Qyr::Oskel::Common
