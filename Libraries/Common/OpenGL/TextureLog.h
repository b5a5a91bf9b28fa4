#pragma once
// Internal to the OpenGL layer: the info record written when a texture is made from a pixel
// buffer, on the library's "Common" channel.

#include <string>

namespace Qyr::Oskel::GL::Detail {

void LogTextureCreated(const std::string& message);

} // namespace Qyr::Oskel::GL::Detail
