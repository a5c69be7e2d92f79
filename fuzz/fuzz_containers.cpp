// Runs every container reader on the input, as IMD, DSK, HFE, Teledisk and
// D88, and checks that what one reads goes through its writer and reads back.
#include <d88/containers/d88_format.h>
#include <d88/containers/dsk.h>
#include <d88/containers/hfe.h>
#include <d88/containers/imd.h>
#include <d88/containers/teledisk.h>
#include <d88/d88_image.h>

#include <string>

#include "fuzz_support.h"

namespace {

using d88::containers::Disk;
using d88::containers::LossCounts;

// Written back only when small, so that an input naming a whole disk of
// bit streams does not slow the fuzzing without reaching other code.
constexpr std::int32_t kLargestRewrittenCylinders = 4;

void rewriteAndCheck(const Disk& disk) {
    if (d88::containers::cylinderCount(disk) > kLargestRewrittenCylinders) {
        return;
    }
    LossCounts losses;
    Disk back;
    std::string reason;
    const std::vector<std::uint8_t> imd = d88::containers::writeImd(disk, 0, &losses);
    check(d88::containers::readImd(imd.data(), imd.size(), &back, &reason), "IMD reads back");
    const std::vector<std::uint8_t> dsk = d88::containers::writeExtendedDsk(disk, &losses);
    check(d88::containers::readDsk(dsk.data(), dsk.size(), &back, &reason), "DSK reads back");
    const std::vector<std::uint8_t> hfe = d88::containers::writeHfe(disk, {}, &losses);
    check(d88::containers::readHfe(hfe.data(), hfe.size(), &back, &reason), "HFE reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Disk disk;
    std::string reason;
    if (d88::containers::readImd(data, size, &disk, &reason) ||
        d88::containers::readDsk(data, size, &disk, &reason) ||
        d88::containers::readHfe(data, size, &disk, &reason) ||
        d88::containers::readTeledisk(data, size, &disk, &reason)) {
        rewriteAndCheck(disk);
    }
    static d88::D88Image image;
    LossCounts readLosses;
    if (image.open(inputAsFile(data, size)) && image.selectDisk(0) &&
        d88::containers::readD88(image, &disk, &readLosses)) {
        rewriteAndCheck(disk);
    }
    return 0;
}
