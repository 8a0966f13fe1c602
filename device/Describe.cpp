/*
 * Hands a frame's bytes to the describer of its protocol and converts the text to a QString.
 * Whatever is not Korvel is read as the power sequencer's protocol, and the caller's flag sets the
 * direction.
 */
#include "Describe.h"

#include <cstdint>

#include "BusDescribe.h"
#include "SeqDescribe.h"

namespace device {

QString DescribeFrame(Protocol protocol, const QByteArray& bytes, bool request)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = std::size_t(bytes.size());
    if (protocol == Protocol::Korvel) {
        return QString::fromStdString(korvel::BusDescribe::Describe(
            data, size, request ? korvel::BusDescribe::Direction::Request : korvel::BusDescribe::Direction::Reply));
    }
    return QString::fromStdString(power::SeqDescribe::Describe(
        data, size, request ? power::SeqDescribe::Direction::Request : power::SeqDescribe::Direction::Reply));
}

}  // namespace device
