#pragma once
// Loading the frames of both files into their series, and the scaling of
// each map to a root mean square of 1 over the used channels.
#include "montage/montage.h"
#include "viewer/frame_reader.h"
#include "viewer/frame_sources.h"
#include "viewer/map_series.h"
#include "viewer/viewer.h"

// One pixel a frame in a 480-pixel window: more frames than this are shown
// as an overview of blocks.
inline constexpr int screenFrames = 480;
// The most frames a run reads: the largest 16-bit frame count.
inline constexpr int maxFrames = 32767;

// Divides the used channels by the root mean square of their values (32-bit
// sum of squares, double root, float quotients).  A map whose used values are
// all zero, or that has no used channel, stays as it is.  averageReference:
// first every used value less the mean of the used values
// (averageReferenceMap), which makes the correlation Pearson's.
void normaliseMap(float* map, const Montage& montage, bool averageReference = false);

// frames x channels zero floats; false when the memory cannot be had.
bool mapSeriesAllocate(MapSeries& series, int frames, int channels);
// Safe on a series that was never allocated.
void mapSeriesRelease(MapSeries& series);

// Reads value by value in lockstep, file 1 first, into frames 0.. of both
// series (each allocated for at least `requested` frames of the montage's
// channels), normalising each frame of both as soon as both files have
// supplied it.  A file that ends at a frame boundary ends the loading there.
// normalEnd with frames = F >= 1, the frames complete in both files;
// file1Failed when a file ends inside a frame, or when file 1 has not even one
// frame; file2Failed when file 2 has not one frame that file 1 has too.
// frames is set only for normalEnd.  averageReference as for normaliseMap.
ViewerResult loadFrames(FrameReader& file1, FrameReader& file2, MapSeries& series1, MapSeries& series2,
                        const Montage& montage, int requested, int& frames, bool averageReference = false);

// Where loading stopped inside a frame: which file (1 or 2), the frame (from
// the start) and how many of its values had been read.
struct LoadStop {
  int file = 0;
  int frame = 0;
  int channel = 0;
};

// The same from two sources, a recording's as a frame file's; stop is filled
// when a file ends inside a frame.
ViewerResult loadFrames(FrameSource& file1, FrameSource& file2, MapSeries& series1, MapSeries& series2,
                        const Montage& montage, int requested, int& frames, LoadStop& stop,
                        bool averageReference = false);
