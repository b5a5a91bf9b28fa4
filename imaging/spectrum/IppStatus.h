#pragma once
// The imaging library's check of Intel IPP status codes.

namespace Qyr::Imaging {

// Does nothing for status 0; for any other status (errors and warnings alike) raises
// std::runtime_error "Ipp error <status> (<IPP's text for it>)".
void CheckIppStatus(int status);

} // namespace Qyr::Imaging
