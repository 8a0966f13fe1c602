// The ranges of every value the two protocols carry. The codecs send the low
// 8 (or 16) bits of whatever they are given; everything that takes a value
// from a person or a file checks it against these first, so a value out of
// range never reaches a unit as another one.
//
// Plain C++17, so the windows, the command line and the server share it.
#pragma once

#include "BusCodec.h"
#include "SeqCodec.h"

namespace seqproto::Range {

// korvel: addressed units on one bus.
inline constexpr int kUnitMin = 1, kUnitMax = 255;
inline constexpr int kOutlets = int(korvel::BusCodec::kOutlets);
inline constexpr int kOutletMin = 1, kOutletMax = kOutlets;
// Power-on timing: 0..255 s (0: the outlet is not powered on).
inline constexpr int kPowerOnMin = 0, kPowerOnMax = 255;
// Power-off timing: 1..255 s (a power-off time of 0 does not exist).
inline constexpr int kPowerOffMin = 1, kPowerOffMax = 255;

// power: one unaddressed sequencer.
inline constexpr int kSlots = int(power::SeqCodec::kSlots);  // entries of each delay and threshold table
inline constexpr int kPowerOutletMin = 1, kPowerOutletMax = 8;
inline constexpr int kDelayMin = 0, kDelayMax = 255;          // seconds
inline constexpr int kThresholdMin = 0, kThresholdMax = 65535;  // mA, sent as 16 bits

}  // namespace seqproto::Range
