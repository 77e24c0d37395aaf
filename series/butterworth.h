#pragma once
// Zero-phase Butterworth filters of order 4: designed in double precision the
// way scipy.signal.butter(4, ..., output='sos', fs=RATE) designs them, and run
// forward then backward over a whole channel as scipy.signal.sosfiltfilt runs
// them with its default padding (an odd extension of 3 x (2 x sections + 1)
// samples at each end, each pass started in the steady state of the first value).
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

// 0 for an edge means none: high-pass alone, low-pass alone, or both (band-pass).
struct FilterBand {
  double highPassHz = 0;
  double lowPassHz = 0;
  bool any() const { return highPassHz > 0 || lowPassHz > 0; }
};

// One second-order section, a[0] = 1: y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) x.
struct FilterSection {
  double b0, b1, b2, a1, a2;
};

enum class FilterDesign { designed, noRate, badFrequency };

// Why a band cannot be made, as data: the edge refused (an edge outside 0 to
// half the rate, or the high-pass edge not below the low-pass edge) and the
// values it was held against.
struct FilterFault {
  // undesignable: the poles came out as no Butterworth band has them, which
  // cannot happen.
  // tooCloseToZero, tooCloseToHalfRate: the design at that edge is not stable
  // in double precision (its poles within rounding of the unit circle);
  // limitHz is the lowest (highest) edge of that kind whose design is, 0 when
  // none is.  unstableBand: each edge alone is stable, the band is not.
  enum class Edge : std::int16_t {
    none, highPass, lowPass, crossed, undesignable, tooCloseToZero, tooCloseToHalfRate, unstableBand
  } edge = Edge::none;
  double hz = 0;      // the edge refused (crossed: the high-pass edge)
  double otherHz = 0;  // crossed: the low-pass edge
  double rateHz = 0;
  bool highPassEdge = true;  // tooCloseToZero, tooCloseToHalfRate: which edge hz is
  double limitHz = 0;
};

// The sections of the band at the sampling rate.  noRate when the rate is not
// above 0; badFrequency when an edge lies outside (0, rate/2), the high-pass
// edge is not below the low-pass edge, or the design is not stable in double
// precision (an edge too close to 0 Hz or to half the rate; the edge that
// works is named); fault says which.
[[nodiscard]] FilterDesign designButterworth(const FilterBand& band, double rateHz,
                                             std::vector<FilterSection>& sections, FilterFault& fault);

// A badFrequency fault in words, the edges called by the caller's names:
// "--low-pass=128 Hz lies outside 0 to 128 Hz, half the sampling rate of 256 Hz".
std::string filterFaultText(const FilterFault& fault, std::string_view highPassName, std::string_view lowPassName);

// The samples the padding takes at each end; a channel must be longer.
std::size_t filterPadding(const std::vector<FilterSection>& sections);

enum class FilterRun { filtered, tooShort, stopped };

// samples filtered in place, forward and backward.  tooShort (samples as they
// were) when there are no more samples than filterPadding.  stopAsked, when
// given, is asked every few hundred thousand samples; true ends the run with
// stopped and samples undefined.
[[nodiscard]] FilterRun filterForwardBackward(const std::vector<FilterSection>& sections,
                                              std::span<double> samples,
                                              const std::function<bool()>& stopAsked = {});

// How long the filter takes to settle, in samples: from where one pass's
// step response stays within 1% of the step's final value (its gain at
// 0 Hz).  Frames closer than this to either end of a channel are shaped by
// the ends as much as by the signal.  Looked for up to limit samples; more
// than limit gives limit + 1.
std::int64_t filterSettling(const std::vector<FilterSection>& sections, std::int64_t limit);

// A filter that takes longer to settle than a file lasts, in words: how
// long each is and the cure.
inline constexpr std::int64_t filterSettlingLimit = std::int64_t{1} << 24;
std::string filterSettlingNote(std::int64_t settling, std::int64_t frames, double rateHz, const FilterBand& band);
