#pragma once
// The display image buffers: carry a live image from the thread that produces it to the thread
// that draws it with OpenGL, without making the producer wait for the graphics card.
//
// A SharedBuffer starts in system memory (InitialBuffer), because pixels may arrive before any
// OpenGL context exists. Its first Render, on the drawing thread, moves it to the graphics card
// (GLBuffer): a texture is filled from the pixels received so far, and from then on each Update
// is copied into a mapped pixel buffer and handed to the texture, rectangle by rectangle, on the
// next Render, which then maps the same pixel buffer again for the next updates.
//
// Every Update takes an image of the buffer's pixel type and size and a rectangle inside it
// (std::invalid_argument otherwise). Update may run on any thread; everything else runs on the
// thread whose OpenGL context is current. Lock order: the shared buffer's mutex, then the GL
// buffer's. An Update may be given a band runner: a large rectangle's rows are then copied in
// bands (a mebibyte of pixels or more each, at most eight) on the threads the runner gives.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "OpenGL/Descriptor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Qyr::Oskel::GL {
class Texture;
class MappedBuffer;
} // namespace Qyr::Oskel::GL

namespace Qyr::Oskel::Types {

// Calls band(i) once for each i in [0, bands) and returns when every band is done.
using BandRunner = std::function<void(unsigned int bands, const std::function<void(unsigned int)>& band)>;

class COMMON_EXPORT InitialBuffer {
public:
    // Zero-filled storage of the size; rejects an unsupported pixel type before allocating.
    InitialBuffer(const Imaging::size_2d<unsigned int>& size, Imaging::PixelType::type type);
    ~InitialBuffer();
    InitialBuffer(InitialBuffer&& other) noexcept;
    InitialBuffer& operator=(InitialBuffer&& other) noexcept;

    // Widens the valid area to include the rectangle and copies the rectangle's pixels.
    void Update(const Imaging::dynamic_image_ref& image, const Imaging::rectangle<unsigned int>& rectangle,
                const BandRunner& bands = {});
    // A new texture holding the valid area.
    std::shared_ptr<GL::Texture> Render() const;
    GL::Descriptor GetDescriptor() const;
    Imaging::rectangle<unsigned int> GetValid() const { return valid; }
    const Imaging::dynamic_image_ref& GetImage() const { return image; }

private:
    std::unique_ptr<std::uint8_t[]> storage;
    Imaging::dynamic_image_ref image;
    Imaging::rectangle<unsigned int> valid;
};

class COMMON_EXPORT GLBuffer {
public:
    // The texture filled from the initial buffer's valid area, and a first mapped buffer.
    explicit GLBuffer(const InitialBuffer& initial);
    // A finished texture (an empty pointer stays empty); no mapped buffer, so Update does nothing.
    explicit GLBuffer(std::unique_ptr<GL::Texture> texture);
    ~GLBuffer();
    GLBuffer(const GLBuffer&) = delete;
    GLBuffer& operator=(const GLBuffer&) = delete;

    // Copies the rectangle into the mapped memory (converting to the texel layout); no OpenGL call.
    void Update(const Imaging::dynamic_image_ref& image, const Imaging::rectangle<unsigned int>& rectangle,
                const BandRunner& bands = {});
    // Uploads the rectangles written since the last Render and maps the pixel buffer again.
    std::shared_ptr<GL::Texture> Render();
    GL::Descriptor GetDescriptor() const;

private:
    std::mutex mutex;
    std::shared_ptr<GL::Texture> texture;
    std::unique_ptr<GL::MappedBuffer> mapped;
    Imaging::PixelType::type pixelType = Imaging::PixelType::UInt8;   // of the images Update takes
};

class COMMON_EXPORT SharedBuffer {
public:
    SharedBuffer(const Imaging::size_2d<unsigned int>& size, Imaging::PixelType::type type);
    explicit SharedBuffer(std::unique_ptr<GL::Texture> texture);
    ~SharedBuffer();
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    void Update(const Imaging::dynamic_image_ref& image, const Imaging::rectangle<unsigned int>& rectangle,
                const BandRunner& bands = {});
    // Moves to the graphics card on the first call; an empty pointer once released.
    std::shared_ptr<GL::Texture> Render();
    // Releases the texture and the mapped buffer; the pixels are gone afterwards.
    void DeinitializeGL();
    GL::Descriptor GetDescriptor() const;
    Imaging::rectangle<unsigned int> GetValid() const;
    // A packed copy of the pixels while the buffer is still in system memory (before its first
    // Render): `image` describes them, pointing into `pixels`. False once the pixels are on the
    // graphics card (nothing is copied then). Any thread; off-screen renderers read through it.
    bool CopyPixels(std::vector<std::uint8_t>& pixels, Imaging::dynamic_image_ref& image) const;

private:
    void InitializeGL();

    mutable std::mutex mutex;
    std::unique_ptr<InitialBuffer> initial;
    std::unique_ptr<GLBuffer> gl;
};

} // namespace Qyr::Oskel::Types
