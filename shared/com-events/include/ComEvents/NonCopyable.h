#pragma once
// Qyr::NonCopyable: a base that forbids copying and moving of the derived class.

namespace Qyr {

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace Qyr
