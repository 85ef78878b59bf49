/*
 * Keeps the car setup record within its ranges and moves it between memory and files. Writing uses
 * one layout, marked by a leading 2, while reading branches on the file version and on that
 * leading byte to convert older units and layouts. ReadSetup works on a copy, clamps it and hands
 * it over only when the whole stream was good, so a failed load leaves the caller's record alone.
 * The file functions add opening, closing and the error message around these two.
 */
#include "vehicle/setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/log.h"
#include "core/uitext.h"
#include "render/colour.h"

namespace kvz {

namespace {

template <typename T>
void ClampTo(T& v, int lo, int hi) {
  if (int(v) < lo) v = T(lo);
  if (int(v) > hi) v = T(hi);
}

void NonNegativeFinite(float& v) {
  // NaN and both infinities become 0 rather than a limit, since there is no upper bound here to
  // clamp to.
  if (!std::isfinite(v) || v < 0.0f) v = 0.0f;
}

// Old files store angles and fractions as floats; a hostile value must not wrap when it becomes a byte.
uint8_t RoundToByte(float v) {
  // Written as a negated comparison so that NaN also gives 0; the conversion to an integer would
  // be undefined for it.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(std::rint(v));
}

uint16_t RoundToShort(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return uint16_t(std::rint(v));
}

void ReadFour(DataFile& f, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(f.ReadByte());
}

}  // namespace

// Stored 0 gives 0.5, 32767 gives just under 4.0 and 65535 gives 7.5.
float GearRatioValue(uint16_t stored) { return float(stored) * 7.0f / 65535.0f + 0.5f; }

void MakeSetupSymmetric(CarSetup& s) {
  for (SetupAxle& a : s.axles) {
    a.camberRight = a.camberLeft;
    a.pressureRight = a.pressureLeft;
  }
}

void ClampSetup(CarSetup& s) {
  ClampTo(s.ballastPosition, 0, 100);
  ClampTo(s.tyreMaker, 0, 6);
  NonNegativeFinite(s.brakeTorque);
  ClampTo(s.rearWing, 0, 30);
  ClampTo(s.frontWing, 0, 30);
  ClampTo(s.ballast, 0, 200);
  ClampTo(s.restriction, 0, 50);
  ClampTo(s.maxLock, 9, 45);
  ClampTo(s.parallelSteer, 0, 100);
  ClampTo(s.brakeBalance, 5, 95);
  ClampTo(s.engineBrakeReduction, 0, 100);
  ClampTo(s.centreDiffType, 0, 1);
  ClampTo(s.centreViscousTorque, 1, 20);
  s.spare18 = 0;
  ClampTo(s.frontTorqueSplit, 5, 95);
  for (uint16_t& g : s.gearRatios)
    if (g == 65535) g = 65534;
  if (s.finalDrive == 65535) s.finalDrive = 65534;
  // An unknown configuration falls back to 0 instead of the nearest valid number, unlike the
  // ranges around it.
  if (s.configuration > 16) s.configuration = 0;
  ClampTo(s.tcSlip, 20, 100);
  ClampTo(s.tcMinSpeed, 5, 20);
  for (SetupAxle& a : s.axles) {
    if (!std::isfinite(a.rideHeight)) a.rideHeight = 0.0f;
    NonNegativeFinite(a.spring);
    NonNegativeFinite(a.bump);
    NonNegativeFinite(a.rebound);
    NonNegativeFinite(a.antiRoll);
    NonNegativeFinite(a.spare);
    ClampTo(a.toe, 0, 18);
    ClampTo(a.caster, 0, 240);
    ClampTo(a.tyreType, 0, 7);
    a.spare27 = 0;
    ClampTo(a.camberLeft, 0, 90);
    ClampTo(a.camberRight, 0, 90);
    a.spare30 = 0;
    ClampTo(a.diffPreload, 0, 80);
    ClampTo(a.diffType, 0, 3);
    ClampTo(a.diffViscousTorque, 1, 20);
    ClampTo(a.diffLockPower, 10, 80);
    ClampTo(a.diffLockCoast, 10, 80);
  }
  // Done last, so the right side receives left values that are already in range.
  if (s.flags & 1) MakeSetupSymmetric(s);
}

int SetupsDiffer(const CarSetup& a, const CarSetup& b) {
  // Comparing raw bytes works because the record has no padding. It also means that 0.0 and -0.0
  // count as different, and so do differing spare bytes.
  return std::memcmp(&a, &b, sizeof(CarSetup)) != 0 ? 1 : 0;
}

// Counts axles, not wheels, so the result is 0, 1 or 2.
int CountRallycrossTyres(const CarSetup& s) {
  int n = 0;
  for (const SetupAxle& a : s.axles)
    if (a.tyreType == 6 || a.tyreType == 7) ++n;
  return n;
}

int WriteSetup(const CarSetup& s, DataFile& f) {
  // ReadSetup takes this byte as its layout number and refuses anything above 2; a changed layout
  // needs a new number there too.
  f.WriteByte(2);
  for (int i = 0; i < 3; ++i) f.WriteByte(0);
  f.WriteByte(s.flags);
  f.WriteByte(s.byte1);
  f.WriteByte(s.ballastPosition);
  f.WriteByte(s.tyreMaker);
  f.WriteFloat(s.brakeTorque);
  const uint8_t mid[12] = {s.rearWing, s.frontWing, s.ballast, s.restriction,
                           s.maxLock, s.parallelSteer, s.brakeBalance, s.engineBrakeReduction,
                           s.centreDiffType, s.centreViscousTorque, s.spare18, s.frontTorqueSplit};
  f.WriteBytes(mid, 12);
  // In the file the seventh ratio and the final drive come before the first six, unlike in memory.
  // ReadSetup expects the same order.
  f.WriteShort(s.gearRatios[6]);
  f.WriteShort(s.finalDrive);
  for (int g = 0; g < 6; ++g) f.WriteShort(s.gearRatios[g]);
  f.WriteByte(s.passengers);
  f.WriteByte(s.configuration);
  f.WriteByte(s.tcSlip);
  f.WriteByte(s.tcMinSpeed);
  for (const SetupAxle& a : s.axles) {
    f.WriteFloat(a.rideHeight);
    f.WriteFloat(a.spring);
    f.WriteFloat(a.bump);
    f.WriteFloat(a.rebound);
    f.WriteFloat(a.antiRoll);
    f.WriteInt(0);
    const uint8_t b[12] = {a.toe, a.caster, a.tyreType, a.spare27, a.camberLeft, a.camberRight,
                           a.spare30, a.diffPreload, a.diffType, a.diffViscousTorque,
                           a.diffLockPower, a.diffLockCoast};
    f.WriteBytes(b, 12);
    f.WriteShort(a.pressureLeft);
    f.WriteShort(a.pressureRight);
  }
  return 1;
}

int ReadSetup(CarSetup& out, DataFile& f, int v) {
  CarSetup s = out;  // older versions leave some fields as the record had them
  int sub = 0;
  if (v >= 250) {
    // Files from version 250 on carry a layout number; for earlier ones it stays 0, which selects
    // the oldest branch in the axle loop below.
    sub = f.ReadByte();
    if (sub > 2) return 0;
    for (int i = 0; i < 3; ++i) f.ReadByte();
    s.flags = uint8_t(f.ReadByte());
    s.byte1 = uint8_t(f.ReadByte());
    s.ballastPosition = uint8_t(f.ReadByte());
    s.tyreMaker = uint8_t(f.ReadByte());
  } else {
    s.flags = s.byte1 = s.ballastPosition = s.tyreMaker = 0;
  }
  // Bit 7 marks a record in the present form. Files before version 250 have no flags, so the zero
  // set above makes them old records.
  const bool oldRecord = (s.flags & 0x80) == 0;
  s.brakeTorque = f.ReadFloat();
  if (sub == 2) {
    s.rearWing = uint8_t(f.ReadByte());
    s.frontWing = uint8_t(f.ReadByte());
    s.ballast = uint8_t(f.ReadByte());
    s.restriction = uint8_t(f.ReadByte());
  } else {
    f.ReadFloat();
    // Shares were stored over the full 16-bit range: 32767 / 655 gives 50 and 65535 / 655 gives
    // 100.
    s.brakeBalance = uint8_t(uint16_t(f.ReadShort()) / 655);
    f.ReadShort();
    s.rearWing = uint8_t(uint16_t(f.ReadShort()) / 655);
    s.frontWing = uint8_t(uint16_t(f.ReadShort()) / 655);
  }
  if (v >= 250) {
    s.maxLock = uint8_t(f.ReadByte());
    s.parallelSteer = uint8_t(f.ReadByte());
    // The byte is consumed in each layout to stay in step, but only layout 2 takes its value;
    // otherwise the balance from the 16-bit field stands.
    int b = f.ReadByte();
    if (sub == 2) s.brakeBalance = uint8_t(b);
    s.engineBrakeReduction = uint8_t(f.ReadByte());
    s.centreDiffType = uint8_t(f.ReadByte());
    s.centreViscousTorque = uint8_t(f.ReadByte());
    s.spare18 = uint8_t(f.ReadByte());
    s.frontTorqueSplit = uint8_t(f.ReadByte());
    s.gearRatios[6] = uint16_t(f.ReadShort());
  } else {
    // The angle is in radians and becomes whole degrees: 0.6 is 34.4 and is stored as 34.
    s.maxLock = RoundToByte(f.ReadFloat() * 180.0f / 3.14159265f);
    s.parallelSteer = RoundToByte(f.ReadFloat() * 100.0f);
    s.centreDiffType = 1;
    s.centreViscousTorque = RoundToByte(f.ReadFloat());
    s.spare18 = 0;
    s.frontTorqueSplit = RoundToByte(float(uint16_t(f.ReadShort())) * 0.0015259255f);
  }
  s.finalDrive = uint16_t(f.ReadShort());
  for (int g = 0; g < 6; ++g) s.gearRatios[g] = uint16_t(f.ReadShort());
  s.passengers = uint8_t(f.ReadByte());
  s.configuration = uint8_t(f.ReadByte());
  s.tcSlip = uint8_t(f.ReadByte());
  s.tcMinSpeed = uint8_t(f.ReadByte());
  for (SetupAxle& a : s.axles) {
    a.rideHeight = f.ReadFloat();
    a.spring = f.ReadFloat();
    a.bump = f.ReadFloat();
    a.rebound = f.ReadFloat();
    a.antiRoll = f.ReadFloat();
    a.spare = f.ReadFloat();
    if (sub >= 1) {
      a.toe = uint8_t(f.ReadByte());
      a.caster = uint8_t(f.ReadByte());
      a.tyreType = uint8_t(f.ReadByte());
      a.spare27 = uint8_t(f.ReadByte());
    } else {
      const float t = f.ReadFloat();
      // 0.015707963 rad is 0.9 degree, or nine steps of the byte. A toe of 0 becomes 9, +0.9
      // degree becomes 18, and anything below -0.9 degree becomes 0.
      a.toe = RoundToByte((t + 0.015707963f) * 9.0f / 0.015707963f);
      a.caster = 0;
      a.spare27 = 0;
    }
    if (sub == 2) {
      a.camberLeft = uint8_t(f.ReadByte());
      a.camberRight = uint8_t(f.ReadByte());
      a.spare30 = uint8_t(f.ReadByte());
      a.diffPreload = uint8_t(f.ReadByte());
    } else {
      const float c = f.ReadFloat();
      // The same scheme for 4.5 degrees: upright becomes 45 and +4.5 degrees becomes 90, with one
      // value serving both sides.
      a.camberLeft = a.camberRight = RoundToByte((c + 0.0785398f) * 45.0f / 0.0785398f);
    }
    if (v >= 250) {
      uint8_t d[4];
      ReadFour(f, d);
      a.diffType = d[0];
      a.diffViscousTorque = d[1];
      a.diffLockPower = d[2];
      a.diffLockCoast = d[3];
    } else {
      a.diffType = 2;
      a.diffViscousTorque = RoundToByte(f.ReadFloat());
      a.diffLockPower = a.diffLockCoast = 25;
    }
    // The oldest layout keeps the tyre type in an int after the differential, so it can only be
    // read at this point.
    if (sub == 0) a.tyreType = uint8_t(f.ReadInt() & 0xFF);
    if (sub == 2) {
      a.pressureLeft = uint16_t(f.ReadShort());
      a.pressureRight = uint16_t(f.ReadShort());
    } else {
      // Pascals become kilopascals: 200000 is stored as 200.
      a.pressureLeft = a.pressureRight = RoundToShort(f.ReadFloat() * 0.001f);
    }
    // An old record gets its preload from the two lock values, overriding what was read: 25 and 25
    // give 6, which is 60 Nm. Even 255 and 255 give 63, so the byte cannot wrap.
    if (oldRecord) a.diffPreload = uint8_t((a.diffLockPower + a.diffLockCoast) / 8);
  }
  if (oldRecord) {
    // Only the symmetric and traction control bits survive. Setting bit 7 keeps the conversion
    // from being applied again once the record is saved and reloaded.
    s.flags = uint8_t((s.flags & 3) | 0x80);
    s.ballastPosition = 50;
  }
  if (f.Failed()) return 0;  // a short stream gives no record
  ClampSetup(s);
  out = s;
  return 1;
}

int ReadNamedSetup(NamedSetup& n, DataFile& f, int version) {
  char name[16];
  f.ReadBytes(name, 16);
  // The name is stored before the setup is read, so it changes even when the function returns 0.
  std::memcpy(n.name, name, 16);
  n.name[16] = 0;
  return ReadSetup(n.setup, f, version);
}

void WriteNamedSetup(const NamedSetup& n, DataFile& f) {
  // The field starts zeroed, so a short name is padded with zeros; a 16-character name fills it
  // without a terminator.
  char name[16] = {};
  std::memcpy(name, n.name, strnlen(n.name, 16));
  f.WriteBytes(name, 16);
  WriteSetup(n.setup, f);
}

namespace {

// "<what> : ^L<file>" in the error colour (the name in the plain code page); the file's own texts end
// in their colon already.
void SayFileFailure(const char* what, const char* fileName, bool colon = true) {
  char line[160];
  std::snprintf(line, sizeof line, colon ? "%s : ^L%s" : "%s ^L%s", what, fileName);
  AddMessage(line, kColError);
}

}  // namespace

int SaveSetupFile(const CarSetup& s, const char* fileName) {
  DataFile f;
  if (f.Create(nullptr, fileName, kSetupFileMagic, kSetupFileVersion)) {
    WriteSetup(s, f);
    // WriteSetup returns 1 regardless, so success is judged by the result of Close.
    if (f.Close()) return 1;
  }
  SayFileFailure(GetMessageText(54), fileName);
  return 0;
}

int LoadSetupFile(CarSetup& s, const char* fileName) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, fileName, kSetupFileMagic, &version, kSetupFileVersion)) {
    // The file object's own error text is preferred; the general message serves when it has none.
    if (f.LastError())
      SayFileFailure(f.LastError(), fileName, false);
    else
      SayFileFailure(GetMessageText(53), fileName);
    return 0;
  }
  // Versions up to 247 are refused without reading, and the message below reports them like a
  // damaged file.
  int ok = version > 247 ? ReadSetup(s, f, version) : 0;
  f.Close();
  if (!ok) SayFileFailure(GetMessageText(53), fileName);
  return ok;
}

}  // namespace kvz
