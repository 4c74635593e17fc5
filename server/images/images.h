#pragma once
// Product codes under which the built-in parameter images register themselves.
// An image source has no other interface: its tables reach the server only
// through the DataModelFactory registry, filled before main() runs.

#include <cstdint>

namespace ProductCode {
constexpr uint64_t Keltb = 0x1;           // positioner read through sensor lookup tables
constexpr uint64_t Zeph = 0x2;            // interferometric length measurement
constexpr uint64_t Tolvo = 0x8;           // time tagger with a start and four inputs
constexpr uint64_t Nelko = 0x20;          // scanner with a spectrometer synchronisation
constexpr uint64_t Vevari2 = 0x40;        // second Tolvo generation, 32 inputs
constexpr uint64_t Vevari2Alt = 0x80;     // the same image under its second code
constexpr uint64_t Odrin = 0x100;         // start-stop histograms, accessory, XY scan
constexpr uint64_t Mox = 0x200;           // lamp house controller
constexpr uint64_t Tevn = 0x400;          // generic scaling of two signal types
constexpr uint64_t Lomvi = 0x4000;        // histograms, camera, accessory, XY scan
constexpr uint64_t Pivra = 0x800000;      // time tagger with eight inputs
constexpr uint64_t Raxi = 0x1000000;      // interferometric displacement sensor
constexpr uint64_t Vormb = 0x4000000;     // Vorm with a drive stage per axis
constexpr uint64_t Kelta = 0x10000000;    // positioner with a chip initialised from a file
constexpr uint64_t Vorm = 0x20000000;     // piezo positioner controller, three axes
constexpr uint64_t Core = 0x40000000;     // the controller's common parameters alone
constexpr uint64_t Flasher = 0x80000000;  // firmware and settings maintenance
}  // namespace ProductCode
