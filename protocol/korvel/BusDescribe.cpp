/*
 * Words bus traffic in two steps, so that the meaning exists apart from any language. Read() hands
 * the bytes to one of BusCodec's decoders, chosen by direction, and std::visit maps the resulting
 * variant to a Meaning: a kind and an ordered list of parts. Text() then joins the English name of
 * the kind with the wording of each part, in that order. The byte layout is known to BusCodec
 * alone, and no state is held between calls.
 */
#include "BusDescribe.h"

#include "BusCodec.h"

#include <variant>

namespace korvel::BusDescribe {

namespace {

namespace bc = BusCodec;

// Merges several lambdas into one visitor whose overload is picked by the variant's current type.
// An alternative that no lambda accepts stops the build, so a new Request or Reply type has to be
// handled here too.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// C++17 needs this guide to deduce the lambda types from the braces.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Widens an array of bytes of any length: four for the firmware, eight for the outlets.
template <class A>
std::vector<unsigned> Values(const A& a)
{
    return std::vector<unsigned>(a.begin(), a.end());
}

// Part is filled by position, with the measure before the values, while here the measure comes
// last so that it can default to None.
Part P(Field field, std::vector<unsigned> values, Measure measure = Measure::None)
{
    return Part{field, measure, std::move(values)};
}
Part UnitPart(std::uint8_t unit) { return P(Field::Unit, {unit}); }

// FE 01 07 01 03 FF decodes as OutletRequest{7, 3, true} and becomes CloseOutlet with the parts
// Unit 7 and Outlet 3. Bytes that don't decode become NotARequest without parts.
Meaning ReadRequest(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) { return Meaning{What::NotARequest, {}}; },
            [](const bc::QueryAddressRequest&) { return Meaning{What::QueryAddress, {}}; },
            [](const bc::SetAddressRequest& r) { return Meaning{What::SetAddress, {P(Field::NewAddress, {r.newAddress})}}; },
            [](const bc::DevicePowerRequest& r) { return Meaning{r.on ? What::DeviceOn : What::DeviceOff, {}}; },
            [](const bc::OutletRequest& r) {
                return Meaning{r.close ? What::CloseOutlet : What::OpenOutlet,
                               {UnitPart(r.unit), P(Field::Outlet, {r.outlet})}};
            },
            [](const bc::QueryStatusRequest& r) { return Meaning{What::QueryStatus, {UnitPart(r.unit)}}; },
            [](const bc::QueryTimingRequest& r) {
                return Meaning{r.powerOn ? What::QueryPowerOnTiming : What::QueryPowerOffTiming, {UnitPart(r.unit)}};
            },
            [](const bc::SetTimingRequest& r) {
                // One request type covers both timings; the flag picks the kind and the field
                // together, because 0 has a meaning of its own only in OnTiming.
                return Meaning{r.powerOn ? What::SetPowerOnTiming : What::SetPowerOffTiming,
                               {UnitPart(r.unit),
                                P(r.powerOn ? Field::OnTiming : Field::OffTiming, Values(r.t), Measure::Seconds)}};
            },
            [](const bc::LinkedSwitchRequest& r) {
                // The part order is the wording order: the outlet to open is named first, as in
                // the frame.
                return Meaning{What::LinkedSwitch,
                               {UnitPart(r.unit), P(Field::OutletToOpen, {r.outletToOpen}),
                                P(Field::OutletToClose, {r.outletToClose})}};
            },
        },
        bc::DecodeRequest(bytes, length));
}

// Same scheme for the unit's side. AddressStored has no parts because its decoded type carries no
// values.
Meaning ReadReply(const std::uint8_t* bytes, std::size_t length)
{
    return std::visit(
        Overloaded{
            [](std::monostate) { return Meaning{What::NoReply, {}}; },
            [](const bc::AddressReport& r) { return Meaning{What::AddressReport, {UnitPart(r.address)}}; },
            [](const bc::AddressStored&) { return Meaning{What::AddressStored, {}}; },
            [](const bc::StatusReport& r) {
                return Meaning{What::StatusReport,
                               {UnitPart(r.address), P(Field::Firmware, Values(r.version)),
                                P(Field::UnitState, {r.unitState}), P(Field::OutletStates, Values(r.outlets))}};
            },
            [](const bc::PowerOnTimingReport& r) {
                return Meaning{What::PowerOnTimingReport,
                               {UnitPart(r.address), P(Field::OnTiming, Values(r.t), Measure::Seconds)}};
            },
            [](const bc::PowerOnTimingStored& r) { return Meaning{What::PowerOnTimingStored, {UnitPart(r.address)}}; },
            [](const bc::PowerOffTimingReport& r) {
                return Meaning{What::PowerOffTimingReport,
                               {UnitPart(r.address), P(Field::OffTiming, Values(r.t), Measure::Seconds)}};
            },
            [](const bc::PowerOffTimingStored& r) { return Meaning{What::PowerOffTimingStored, {UnitPart(r.address)}}; },
        },
        bc::Decode(bytes, length));
}

// There is no default case, so a compiler can warn when a new What lacks a text.
const char* WhatText(What what)
{
    switch (what) {
    case What::NotARequest: return "not a bus request";
    case What::QueryAddress: return "query address";
    case What::SetAddress: return "set address";
    case What::DeviceOn: return "device on";
    case What::DeviceOff: return "device off";
    case What::CloseOutlet: return "close outlet";
    case What::OpenOutlet: return "open outlet";
    case What::QueryStatus: return "query status";
    case What::QueryPowerOnTiming: return "query power-on timing";
    case What::QueryPowerOffTiming: return "query power-off timing";
    case What::SetPowerOnTiming: return "set power-on timing";
    case What::SetPowerOffTiming: return "set power-off timing";
    case What::LinkedSwitch: return "linked switch";
    case What::NoReply: return "no reply: decodes as nothing, ignored";
    case What::AddressReport: return "address report";
    case What::AddressStored: return "address stored";
    case What::StatusReport: return "status report";
    case What::PowerOnTimingReport: return "power-on timing report";
    case What::PowerOnTimingStored: return "power-on timing stored";
    case What::PowerOffTimingReport: return "power-off timing report";
    case What::PowerOffTimingStored: return "power-off timing stored";
    }
    // Reached only by a value outside the enum; Text() builds a string from the result, so it must
    // not be null.
    return "?";
}

std::string Joined(const std::vector<unsigned>& values, const char* between)
{
    std::string s;
    for (unsigned v : values)
        s += (s.empty() ? "" : between) + std::to_string(v);
    return s;
}

std::string PartText(const Part& p)
{
    // front() on an empty vector is undefined, so a part without values reads as 0; a caller can
    // build such a Meaning itself.
    const unsigned first = p.values.empty() ? 0 : p.values.front();
    switch (p.field) {
    case Field::NewAddress: return std::to_string(first);
    case Field::Unit: return "unit " + std::to_string(first);
    case Field::Outlet: return "outlet " + std::to_string(first);
    case Field::OutletToOpen: return "open outlet " + std::to_string(first);
    case Field::OutletToClose: return "close outlet " + std::to_string(first);
    case Field::Firmware: return "firmware " + Joined(p.values, ".");
    // Values from Read() began as bytes, so narrowing loses nothing; in a hand-made part, 260
    // would be read as state 4.
    case Field::UnitState: return "state " + bc::UnitStateText(static_cast<std::uint8_t>(first));
    // The braces keep `s` local to this case; without them the later case labels would jump past
    // its initialization and not compile. Values 1 and 0 give "outlets 闭合 断开".
    case Field::OutletStates: {
        std::string s = "outlets";
        for (unsigned v : p.values)
            s += " " + bc::OutletStateText(static_cast<std::uint8_t>(v));
        return s;
    }
    // Power-on timing 0 leaves the outlet unpowered in the sequence.
    case Field::OnTiming: return Joined(p.values, " ") + " s (0 = not powered)";
    case Field::OffTiming: return Joined(p.values, " ") + " s";
    }
    return {};
}

}  // namespace

// The direction can't be told from the bytes: FE 01 07 01 03 FF is "close outlet" as a request,
// but as a reply its address is 01 and its command 01, which Decode doesn't know, so it becomes
// NoReply.
Meaning Read(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    return direction == Direction::Request ? ReadRequest(bytes, length) : ReadReply(bytes, length);
}

// A colon leads in the first part and commas the rest, as in "close outlet: unit 7, outlet 3";
// with no parts the kind's name stands alone.
std::string Text(const Meaning& meaning)
{
    std::string s = WhatText(meaning.what);
    for (std::size_t i = 0; i < meaning.parts.size(); ++i)
        s += (i == 0 ? ": " : ", ") + PartText(meaning.parts[i]);
    return s;
}

std::string Describe(const std::uint8_t* bytes, std::size_t length, Direction direction)
{
    return Text(Read(bytes, length, direction));
}

}  // namespace korvel::BusDescribe
