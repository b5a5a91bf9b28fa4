#pragma once
// Pixel buffer objects: the way image data reach the graphics card. A MappedBuffer stays mapped
// from its construction until Render, collects the rectangles its writer records, and on Render
// uploads only those rectangles into a texture.

#include "CommonExport.h"
#include "OpenGL/Descriptor.h"

#include <vector>

namespace Qyr::Oskel::GL {

class Texture;

class COMMON_EXPORT PixelBufferObject {
public:
    // A buffer that the program writes (write) is an unpack buffer, else a pack buffer; its size
    // is the descriptor's ByteSize.
    PixelBufferObject(const Descriptor& descriptor, bool read, bool write, bool stream);
    ~PixelBufferObject();
    PixelBufferObject(const PixelBufferObject&) = delete;
    PixelBufferObject& operator=(const PixelBufferObject&) = delete;

    const Descriptor& GetDescriptor() const { return m_descriptor; }
    unsigned int Id() const { return m_id; }
    unsigned int Target() const { return m_target; }

private:
    static unsigned int BufferUsage(bool read, bool write, bool stream);

    unsigned int m_id = 0;
    unsigned int m_target;
    Descriptor m_descriptor;
};

class COMMON_EXPORT MappedBuffer {
public:
    MappedBuffer(const Descriptor& descriptor, bool read, bool write);
    ~MappedBuffer();
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    const Descriptor& GetDescriptor() const;
    unsigned int Id() const;

    // Unmaps the buffer and uploads every recorded rectangle into the texture. Does nothing when
    // no rectangle is recorded. Throws std::runtime_error "Pixel buffer store corrupt" when
    // unmapping fails.
    void Render(Texture& texture);

    // Maps the same buffer store again for the next round of writes and forgets the recorded
    // rectangles; the store keeps its contents. Cheaper than a new buffer, whose creation costs
    // an allocation of the whole store.
    void Remap();

    // The writer's access: the mapped memory (null when nothing is mapped), laid out as the
    // descriptor says (rows of StrideY bytes), and the recording of a written rectangle. Empty
    // rectangles and rectangles inside a recorded one are not recorded.
    void* Data() const { return m_data; }
    void UpdateRectangles(const Imaging::rectangle<unsigned int>& rectangle);
    const std::vector<Imaging::rectangle<unsigned int>>& Rectangles() const { return m_rectangles; }

private:
    static unsigned int ReadWriteMode(bool read, bool write);

    std::vector<Imaging::rectangle<unsigned int>> m_rectangles;
    PixelBufferObject m_buffer;
    void* m_data = nullptr;
    unsigned int m_access;
};

} // namespace Qyr::Oskel::GL
