#pragma once
// The second case's battery: the fuel-gauge register readings turned into numbers,
// and the battery level the app shows.
//
// A reading's data are the bytes a fuel-gauge reply hands on; the register's value
// is the little-endian 16-bit number in the first two. Data shorter than that give
// no value. Every division by a reading that may be zero gives no value instead of
// an infinity, and every battery level is limited to 0 (empty) to 1 (full).
//
// Thread rules: pure functions, callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zentrix::fuelgauge {

using Data = std::span<const std::uint8_t>;

std::optional<std::uint16_t> registerValue(Data data);

// RepSOC: the whole-percent byte (second data byte) as a fraction.
std::optional<float> stateOfCharge(Data data);
// AvgCurrent: signed, in milliamperes (negative while discharging).
std::optional<float> averageCurrent(Data data);
// RepCap, FullCapacity, VFRemCap, RepFullCap: milliampere-hours.
std::optional<float> capacity(Data data);
// VCell, AvgVCell: volts.
std::optional<float> cellVoltage(Data data);
// TimeToFull: hours.
std::optional<float> timeToFull(Data data);
// Age: the cell's capacity now as a fraction of its design capacity.
std::optional<float> age(Data data);
// Cycles: full charge cycles counted so far.
std::optional<float> cycles(Data data);
// AgeForecast: the register's count, handed on unconverted.
std::optional<float> ageForecast(Data data);

// Limits a level to 0 to 1; a level that is no number counts as empty.
float limitLevel(float level);

// The state of charge that older firmware reports, rescaled to 0 to 1 by the installed
// firmware version (below 1.0.9: 0.25 to 0.89; below 1.2.0: 0.04 to 0.86; later, or
// no version known: unchanged), then limited.
float batteryLevel(float stateOfCharge, std::optional<std::string_view> installedVersion);

// Firmware below 1.2.0 takes the combined estimate instead of the rescaled charge.
bool usesCombinedEstimate(std::optional<std::string_view> installedVersion);

// The larger of the state of charge and remaining ÷ full capacity; below 0.02 empty;
// limited. No value when the full capacity reads 0.
std::optional<float> combinedEstimate(float stateOfCharge, float remainingCapacity, float fullCapacity);

// Hours until empty: remaining capacity ÷ |average current|. No value while no current flows.
std::optional<float> hoursToEmpty(float averageCurrent, float remainingCapacity);

}  // namespace zentrix::fuelgauge
