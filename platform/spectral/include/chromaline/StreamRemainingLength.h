#pragma once
// A read stream's offer to tell how many bytes it still holds (see ReadCompressedSpectrumImage).

#include "chromaline/Chromaline.h"

namespace Chromaline {

// Offered by a read stream that holds one serialized image and nothing after it: the bytes it
// still holds from its present position on. A compressed image reading itself from such a stream
// may then ask for those bytes in pieces as large as it likes, instead of never more than the
// image's rest holds at least (which, for an image of many small pixel blocks, makes for many
// small reads). A failure it returns, or a length shorter than the image, only loses that.
struct IStreamRemainingLength : IUnknown {
    QYR_COM_UUID(IStreamRemainingLength, "C392B7FE-0C9E-4E30-A42D-B1BE12F9A889");
    virtual HRESULT GetRemainingLength(ULONGLONG* bytes) = 0;   // 1
};

} // namespace Chromaline
