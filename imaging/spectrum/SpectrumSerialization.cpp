// The input serializers of the archived spectrum records, instantiated once here for both
// archive kinds (the portable archive and boost's native binary archive), together with their
// singleton accessors, so that code outside the library can load a SpectrumHeader. The output
// serializers exist for the portable archive only: it is the one archive records are saved to.

#include "SpectrumSerialization.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/serialization/singleton.hpp>

#define QYR_SPECTRUM_INPUT_SERIALIZER(Archive, Type)                                              \
    template class boost::archive::detail::iserializer<Archive, Type>;                            \
    template class boost::serialization::singleton<boost::archive::detail::iserializer<Archive, Type>>;

#define QYR_SPECTRUM_OUTPUT_SERIALIZER(Archive, Type)                                             \
    template class boost::archive::detail::oserializer<Archive, Type>;                            \
    template class boost::serialization::singleton<boost::archive::detail::oserializer<Archive, Type>>;

QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_INPUT_SERIALIZER, Qyr::Imaging::PortableArchive::portable_iarchive)
QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_INPUT_SERIALIZER, boost::archive::binary_iarchive)
QYR_SPECTRUM_RECORD_TYPES(QYR_SPECTRUM_OUTPUT_SERIALIZER, Qyr::Imaging::PortableArchive::portable_oarchive)

#undef QYR_SPECTRUM_OUTPUT_SERIALIZER
#undef QYR_SPECTRUM_INPUT_SERIALIZER
