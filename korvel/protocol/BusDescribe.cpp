/*
 * Turns the bytes of one bus frame or receive chunk into a line of text. Describe chooses Request
 * or Reply by direction; each passes the bytes to its BusCodec decoder and visits the variant that
 * comes back, one lambda per alternative. Bytes that decode as nothing arrive as monostate and
 * still get a text. Nothing is kept between calls.
 */
#include "BusDescribe.h"

#include "BusCodec.h"

#include <type_traits>
#include <variant>

namespace korvel::BusDescribe {

namespace {

namespace bc = BusCodec;

// Inherits the call operator of every lambda it is built from, so std::visit selects one by the
// alternative's type. An alternative that no lambda accepts stops the build.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// C++17 needs this guide to deduce F... from the braced lambdas.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Taking unsigned makes a byte print as a number, not as a character: 0x1E gives "30".
std::string N(unsigned v) { return std::to_string(v); }
std::string Unit(std::uint8_t unit) { return "unit " + N(unit); }

// "1 2 255 30 ..."
template <class A>
std::string Numbers(const A& values)
{
    std::string s;
    // The space goes in front of every value but the first, so {1, 2, 255} gives "1 2 255" with no
    // space at either end.
    for (auto v : values)
        s += (s.empty() ? "" : " ") + N(v);
    return s;
}

std::string Timing(const std::array<std::uint8_t, bc::kOutlets>& t, bool powerOn)
{
    // Power-on timing 0 leaves the outlet unpowered in the sequence.
    return Numbers(t) + (powerOn ? " s (0 = not powered)" : " s");
}

std::string Request(const std::uint8_t* bytes, std::size_t length)
{
    // std::visit needs one return type from all lambdas, hence the explicit std::string on those
    // that return plain literals.
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "not a bus request"; },
            [](const bc::QueryAddressRequest&) -> std::string { return "query address"; },
            [](const bc::SetAddressRequest& r) { return "set address: " + N(r.newAddress); },
            [](const bc::DevicePowerRequest& r) -> std::string { return r.on ? "device on" : "device off"; },
            [](const bc::OutletRequest& r) {
                return std::string(r.close ? "close outlet: " : "open outlet: ") + Unit(r.unit) + ", outlet "
                       + N(r.outlet);
            },
            [](const bc::QueryStatusRequest& r) { return "query status: " + Unit(r.unit); },
            [](const bc::QueryTimingRequest& r) {
                return std::string(r.powerOn ? "query power-on timing: " : "query power-off timing: ")
                       + Unit(r.unit);
            },
            [](const bc::SetTimingRequest& r) {
                return std::string(r.powerOn ? "set power-on timing: " : "set power-off timing: ") + Unit(r.unit)
                       + ", " + Timing(r.t, r.powerOn);
            },
            [](const bc::LinkedSwitchRequest& r) {
                return "linked switch: " + Unit(r.unit) + ", open outlet " + N(r.outletToOpen) + ", close outlet "
                       + N(r.outletToClose);
            },
        },
        bc::DecodeRequest(bytes, length));
}

std::string Reply(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "no reply: decodes as nothing, ignored"; },
            [](const bc::AddressReport& r) { return "address report: " + Unit(r.address); },
            [](const bc::AddressStored&) -> std::string { return "address stored"; },
            [](const bc::StatusReport& r) {
                std::string outlets;
                // Each outlet text brings its own leading space, which is why "outlets" below ends
                // without one.
                for (std::uint8_t o : r.outlets)
                    outlets += " " + bc::OutletStateText(o);
                return "status report: " + Unit(r.address) + ", firmware " + bc::VersionText(r.version) + ", state "
                       + bc::UnitStateText(r.unitState) + ", outlets" + outlets;
            },
            [](const bc::PowerOnTimingReport& r) {
                return "power-on timing report: " + Unit(r.address) + ", " + Timing(r.t, true);
            },
            [](const bc::PowerOnTimingStored& r) { return "power-on timing stored: " + Unit(r.address); },
            [](const bc::PowerOffTimingReport& r) {
                return "power-off timing report: " + Unit(r.address) + ", " + Timing(r.t, false);
            },
            [](const bc::PowerOffTimingStored& r) { return "power-off timing stored: " + Unit(r.address); },
        },
        bc::Decode(bytes, length));
}

}  // namespace

std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    // The direction must come from the caller, since the two decoders read the same bytes by
    // different rules.
    return direction == Direction::Request ? Request(bytes, length) : Reply(bytes, length);
}

}  // namespace korvel::BusDescribe
