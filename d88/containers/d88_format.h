// D88 as a container: the selected disk of a D88 image read into the
// tracks-of-records model, and the model written as one D88 disk.
#pragma once

#include <d88/containers/disk.h>
#include <d88/d88_image.h>
#include <d88/writer.h>

namespace d88::containers {

// Reads the disk selected in image, counting in losses the header bytes
// the model has no place for (reserved bytes not zero, a media type, a
// write-protect flag, a density or a deleted mark of no known meaning);
// false when a read of the file failed.
bool readD88(D88Image& image, Disk* disk, LossCounts* losses);

// Writes disk as one D88 disk to sink, counting in losses what D88 can't
// hold (tracks past its table, records or data past its 16-bit counts);
// false when sink failed.
bool writeD88(const Disk& disk, const ByteSink& sink, LossCounts* losses);

}  // namespace d88::containers
