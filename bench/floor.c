/* The floor a vornask run is measured against: the same job on a regular
 * image, done with raw system calls and nothing else. A measuring stick only:
 * it trusts the image and checks little. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* One track read covers sixteen records, each a 16-byte header and 256 bytes of data: 16 * 272 =
   4,352 bytes. */
enum { kHeaderSize = 0x2B0, kTrackRead = 16 * (16 + 256) };

struct Row {
    const char* name;
    int track, c, h, r, length;
};

/* Each row starts on a given track and ID and covers length / 256 sectors: PROG takes 64, over
   tracks 35 to 38. The four MUS rows share track 45, so one read serves them all. */
static const struct Row kRows[] = {
    {"PROG", 35, 17, 1, 1, 16384}, {"MUS00", 45, 22, 1, 1, 2304}, {"MUS01", 45, 22, 1, 10, 512},
    {"MUS02", 45, 22, 1, 12, 256}, {"MUS03", 45, 22, 1, 13, 256},
};

static uint8_t header[kHeaderSize];
static uint8_t tracks[164][kTrackRead];
/* Bytes read of each track, 0 until trackBytes has read it. A failed read leaves -1, into which
   findSector can fit no record. */
static int trackLength[164];
static uint8_t output[16384];

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static const uint8_t* trackBytes(int image, int track) {
    if (trackLength[track] == 0) {
        trackLength[track] =
            (int)pread(image, tracks[track], kTrackRead, (off_t)le32(header + 0x20 + 4 * track));
    }
    return tracks[track];
}

static int findSector(int image, int track, int c, int h, int r, uint8_t* dest) {
    const uint8_t* records = trackBytes(image, track);
    int position = 0;
    while (position + 16 <= trackLength[track]) {
        const uint8_t* record = records + position;
        /* The data size, low byte first, is only the step to the next record; a match copies 256
           bytes whatever it says. */
        const int size = record[14] | record[15] << 8;
        if (record[0] == c && record[1] == h && record[2] == r && record[3] == 1) {
            memcpy(dest, record + 16, 256);
            return 1;
        }
        position += 16 + size;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return 1;
    }
    const int image = open(argv[1], O_RDONLY);
    if (image < 0 || pread(image, header, kHeaderSize, 0) != kHeaderSize) {
        return 1;
    }
    for (size_t row = 0; row < sizeof kRows / sizeof kRows[0]; ++row) {
        const struct Row* run = &kRows[row];
        int track = run->track, c = run->c, h = run->h, r = run->r;
        for (int done = 0; done < run->length; done += 256) {
            if (!findSector(image, track, c, h, r, output + done)) {
                return 2;
            }
            /* Past R16 the run changes side, and c must take the old h first: C17 H1 goes to C18
               H0, while C18 H0 goes to C18 H1. */
            if (r == 16) {
                ++track;
                c += h;
                h ^= 1;
                r = 1;
            } else {
                ++r;
            }
        }
        char line[32];
        const int lineLength = snprintf(line, sizeof line, "cutting ... %s\n", run->name);
        if (write(1, line, (size_t)lineLength) != lineLength) {
            return 2;
        }
        /* The rename comes after a full write and a successful close, so the final name gets no
           partial file. O_EXCL makes a leftover temporary stop the run. */
        char temporary[32];
        snprintf(temporary, sizeof temporary, ".%s.tmp", run->name);
        const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 || write(out, output, (size_t)run->length) != run->length || close(out) != 0 ||
            rename(temporary, run->name) != 0) {
            return 2;
        }
    }
    return 0;
}
