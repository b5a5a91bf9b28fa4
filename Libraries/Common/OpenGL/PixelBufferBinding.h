#pragma once
// Internal to the OpenGL layer: binds a pixel buffer object to its target while it lives and
// puts the previous buffer of that target back.

namespace Qyr::Oskel::GL {

class PixelBufferObject;

namespace Detail {

class PixelBufferBinding {
public:
    explicit PixelBufferBinding(const PixelBufferObject& buffer);
    ~PixelBufferBinding();
    PixelBufferBinding(const PixelBufferBinding&) = delete;
    PixelBufferBinding& operator=(const PixelBufferBinding&) = delete;

private:
    unsigned int m_previous = 0;
    unsigned int m_target;
    const PixelBufferObject& m_buffer;
};

} // namespace Detail
} // namespace Qyr::Oskel::GL
