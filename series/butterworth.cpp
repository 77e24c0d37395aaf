#include "series/butterworth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

// The design is written here rather than taken from a signal library: the
// filtered values must agree with scipy's to the last bit of a float, which
// needs the coefficients in double precision, and the library at hand designs
// in single precision only.

namespace {

using Complex = std::complex<double>;
constexpr int order = 4;
constexpr double pi = 3.14159265358979323846;

std::string hertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", value);
  return text;
}

// The analogue prototype's poles, the left half of the unit circle.
std::vector<Complex> prototypePoles() {
  std::vector<Complex> poles;
  for (int m = -order + 1; m < order; m += 2) poles.push_back(-std::exp(Complex(0, pi * m / (2.0 * order))));
  return poles;
}

Complex product(const std::vector<Complex>& values, Complex from) {
  for (const Complex& v : values) from *= v;
  return from;
}

// The edge prewarped for the bilinear transform at a sampling rate of 2.
double warped(double hz, double rateHz) { return 4.0 * std::tan(pi * (2.0 * hz / rateHz) / 2.0); }

std::string exactHertz(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g Hz", value);
  return text;
}

}  // namespace

std::string filterFaultText(const FilterFault& fault, std::string_view highPassName, std::string_view lowPassName) {
  const std::string high(highPassName), low(lowPassName);
  switch (fault.edge) {
    case FilterFault::Edge::highPass:
    case FilterFault::Edge::lowPass:
      return (fault.edge == FilterFault::Edge::highPass ? high : low) + "=" + hertz(fault.hz) + " lies outside 0 to " +
             hertz(fault.rateHz / 2.0) + ", half the sampling rate of " + hertz(fault.rateHz);
    case FilterFault::Edge::crossed: return high + "=" + hertz(fault.hz) + " is not below " + low + "=" + hertz(fault.otherHz);
    case FilterFault::Edge::undesignable:
      return "the filter from " + hertz(fault.hz) + " to " + hertz(fault.otherHz) + " cannot be designed";
    case FilterFault::Edge::tooCloseToZero:
      return (fault.highPassEdge ? high : low) + "=" + hertz(fault.hz) + " is too close to 0 Hz for a sampling rate of " +
             hertz(fault.rateHz) +
             (fault.limitHz > 0
                  ? ": the lowest edge whose filter is stable in double precision is " + hertz(fault.limitHz)
                  : "");
    case FilterFault::Edge::tooCloseToHalfRate:
      return (fault.highPassEdge ? high : low) + "=" + exactHertz(fault.hz) + " is too close to " +
             hertz(fault.rateHz / 2) + ", half the sampling rate of " + hertz(fault.rateHz) +
             (fault.limitHz > 0
                  ? ": the highest edge whose filter is stable in double precision is " + exactHertz(fault.limitHz)
                  : "");
    case FilterFault::Edge::unstableBand:
      return "the filter from " + hertz(fault.hz) + " to " + hertz(fault.otherHz) +
             " is not stable in double precision at a sampling rate of " + hertz(fault.rateHz);
    case FilterFault::Edge::none: break;
  }
  return "a filter needs the sampling rate";
}

namespace {

// The design as the formulas give it, before its doubles are checked.
FilterDesign designUnchecked(const FilterBand& band, double rateHz, std::vector<FilterSection>& sections,
                             FilterFault& fault) {
  sections.clear();
  fault = FilterFault{};
  fault.rateHz = rateHz;
  if (!(rateHz > 0) || !std::isfinite(rateHz)) return FilterDesign::noRate;
  const double nyquist = rateHz / 2.0;
  for (const auto& [hz, edge] :
       {std::pair{band.highPassHz, FilterFault::Edge::highPass}, {band.lowPassHz, FilterFault::Edge::lowPass}}) {
    if (hz != 0 && !(hz > 0 && hz < nyquist)) {
      fault.edge = edge;
      fault.hz = hz;
      return FilterDesign::badFrequency;
    }
  }
  if (band.highPassHz > 0 && band.lowPassHz > 0 && !(band.highPassHz < band.lowPassHz)) {
    fault = FilterFault{FilterFault::Edge::crossed, band.highPassHz, band.lowPassHz, rateHz};
    return FilterDesign::badFrequency;
  }
  if (!band.any()) return FilterDesign::designed;

  // Poles and gain in the s plane at a sampling rate of 2, then the bilinear
  // transform; the zeros lie at z = -1 (low-pass), z = 1 (high-pass) or half
  // at each (band-pass).
  const std::vector<Complex> prototype = prototypePoles();
  std::vector<Complex> poles;
  double gain = 1;
  int zerosAtDc = 0;  // zeros at s = 0; the rest of the degree goes to s = infinity
  if (band.highPassHz > 0 && band.lowPassHz > 0) {
    const double low = warped(band.highPassHz, rateHz), high = warped(band.lowPassHz, rateHz);
    const double width = high - low, centre = std::sqrt(low * high);
    for (const Complex& p : prototype) {
      const Complex scaled = p * width / 2.0;
      poles.push_back(scaled + std::sqrt(scaled * scaled - centre * centre));
    }
    for (const Complex& p : prototype) {
      const Complex scaled = p * width / 2.0;
      poles.push_back(scaled - std::sqrt(scaled * scaled - centre * centre));
    }
    gain = std::pow(width, order);
    zerosAtDc = order;
  } else if (band.lowPassHz > 0) {
    const double edge = warped(band.lowPassHz, rateHz);
    for (const Complex& p : prototype) poles.push_back(p * edge);
    gain = std::pow(edge, order);
  } else {
    const double edge = warped(band.highPassHz, rateHz);
    for (const Complex& p : prototype) poles.push_back(edge / p);
    std::vector<Complex> negated;
    for (const Complex& p : prototype) negated.push_back(-p);
    gain = (1.0 / product(negated, 1.0)).real();
    zerosAtDc = order;
  }
  const double fs2 = 4.0;
  std::vector<Complex> digital, beforeTransform;
  for (const Complex& p : poles) {
    digital.push_back((fs2 + p) / (fs2 - p));
    beforeTransform.push_back(fs2 - p);
  }
  gain *= (std::pow(fs2, zerosAtDc) / product(beforeTransform, 1.0)).real();

  // Sections as scipy pairs them: the pole pair nearest the unit circle is
  // taken first and given the zeros nearest to it, and the sections run in
  // the reverse order, those nearest the circle last.  The order changes only
  // the rounding, but on a channel whose offset dwarfs its variation that
  // shows in the last bits of the result.
  std::vector<Complex> upper;
  for (const Complex& p : digital) {
    if (p.imag() > 0) upper.push_back(p);
  }
  if (upper.size() * 2 != digital.size()) {
    // Butterworth poles of even order are never real; this cannot happen.
    fault = FilterFault{FilterFault::Edge::undesignable, band.highPassHz, band.lowPassHz, rateHz};
    return FilterDesign::badFrequency;
  }
  std::vector<double> zeros(digital.size() - static_cast<std::size_t>(zerosAtDc), -1.0);
  zeros.insert(zeros.end(), static_cast<std::size_t>(zerosAtDc), 1.0);
  auto takeNearestZero = [&zeros](const Complex& p) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < zeros.size(); ++i) {
      if (std::abs(zeros[i] - p) < std::abs(zeros[best] - p)) best = i;
    }
    const double z = zeros[best];
    zeros.erase(zeros.begin() + static_cast<std::ptrdiff_t>(best));
    return z;
  };
  while (!upper.empty()) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < upper.size(); ++i) {
      if (std::fabs(1.0 - std::abs(upper[i])) < std::fabs(1.0 - std::abs(upper[worst]))) worst = i;
    }
    const Complex p = upper[worst];
    upper.erase(upper.begin() + static_cast<std::ptrdiff_t>(worst));
    const double z1 = takeNearestZero(p), z2 = takeNearestZero(p);
    FilterSection s{};
    s.b0 = 1;
    s.b1 = -(z1 + z2);
    s.b2 = z1 * z2;
    s.a1 = -(p.real() + p.real());
    s.a2 = p.real() * p.real() + p.imag() * p.imag();
    sections.insert(sections.begin(), s);
  }
  sections.front().b0 *= gain;
  sections.front().b1 *= gain;
  sections.front().b2 *= gain;
  return FilterDesign::designed;
}

// Both poles of every section inside the unit circle as the doubles hold
// them (the triangle of stable second-order sections), every coefficient a
// number.  An edge very close to 0 Hz puts the poles within rounding of the
// circle, and such a filter's output grows without bound.
bool stableInDoubles(const std::vector<FilterSection>& sections) {
  for (const FilterSection& f : sections) {
    for (const double c : {f.b0, f.b1, f.b2, f.a1, f.a2})
      if (!std::isfinite(c)) return false;
    if (!(std::fabs(f.a2) < 1 && std::fabs(f.a1) < 1 + f.a2)) return false;
  }
  return true;
}

bool stableEdge(double hz, bool highPass, double rateHz) {
  FilterBand band;
  (highPass ? band.highPassHz : band.lowPassHz) = hz;
  std::vector<FilterSection> sections;
  FilterFault fault;
  return designUnchecked(band, rateHz, sections, fault) == FilterDesign::designed && stableInDoubles(sections);
}

// The lowest edge from which the filter of that kind is stable at the rate,
// rounded up to two digits; 0 when none below a quarter of the rate is.
double lowestStableEdge(double from, bool highPass, double rateHz) {
  double low = from, high = rateHz / 4;
  if (!stableEdge(high, highPass, rateHz)) return 0;
  for (int step = 0; step < 200 && high > low * (1 + 1e-9); ++step) {
    const double middle = std::exp((std::log(low) + std::log(high)) / 2);
    (stableEdge(middle, highPass, rateHz) ? high : low) = middle;
  }
  const double digit = std::pow(10.0, std::floor(std::log10(high)) - 1);
  double limit = std::ceil(high / digit) * digit;
  while (!stableEdge(limit, highPass, rateHz)) limit += digit;
  return limit;
}

// The highest edge up to which the filter of that kind is stable at the
// rate, its distance from half the rate rounded up to two digits; 0 when none
// above a quarter of the rate is.
double highestStableEdge(double from, bool highPass, double rateHz) {
  const double nyquist = rateHz / 2;
  double low = rateHz / 4, high = from;
  if (!stableEdge(low, highPass, rateHz)) return 0;
  for (int step = 0; step < 200 && high - low > nyquist * 1e-15; ++step) {
    const double middle = low + (high - low) / 2;
    (stableEdge(middle, highPass, rateHz) ? low : high) = middle;
  }
  const double distance = nyquist - low;
  const double digit = std::pow(10.0, std::floor(std::log10(distance)) - 1);
  double limit = nyquist - std::ceil(distance / digit) * digit;
  while (limit > low && !stableEdge(limit, highPass, rateHz)) limit -= digit;
  return limit;
}

}  // namespace

FilterDesign designButterworth(const FilterBand& band, double rateHz, std::vector<FilterSection>& sections,
                               FilterFault& fault) {
  const FilterDesign design = designUnchecked(band, rateHz, sections, fault);
  if (design != FilterDesign::designed || stableInDoubles(sections)) return design;
  sections.clear();
  for (const auto& [hz, highPass] : {std::pair{band.highPassHz, true}, {band.lowPassHz, false}}) {
    if (!(hz > 0) || stableEdge(hz, highPass, rateHz)) continue;
    const bool nearZero = hz < rateHz / 4;
    fault.edge = nearZero ? FilterFault::Edge::tooCloseToZero : FilterFault::Edge::tooCloseToHalfRate;
    fault.hz = hz;
    fault.highPassEdge = highPass;
    fault.limitHz = nearZero ? lowestStableEdge(hz, highPass, rateHz) : highestStableEdge(hz, highPass, rateHz);
    return FilterDesign::badFrequency;
  }
  fault = FilterFault{FilterFault::Edge::unstableBand, band.highPassHz, band.lowPassHz, rateHz};
  return FilterDesign::badFrequency;
}

std::size_t filterPadding(const std::vector<FilterSection>& sections) { return 3 * (2 * sections.size() + 1); }

namespace {

// The state a section holds after a long run of a constant 1: the solution of
// [[1 + a1, -1], [a2, 1]] z = [b1 - a1 b0, b2 - a2 b0].  Near 0 Hz that system
// is nearly singular, so it is solved as a linear-algebra library solves it,
// by elimination with the larger pivot and the multiplier formed from the
// pivot's reciprocal: that is what scipy's states are, to the bit.
std::pair<double, double> steadyState(const FilterSection& f) {
  const double m00 = 1.0 + f.a1, m01 = -1.0, m10 = f.a2, m11 = 1.0;
  const double r0 = f.b1 - f.a1 * f.b0, r1 = f.b2 - f.a2 * f.b0;
  if (std::fabs(m00) >= std::fabs(m10)) {
    const double l = m10 * (1.0 / m00);
    const double z1 = (r1 - l * r0) / (m11 - l * m01);
    return {(r0 - m01 * z1) / m00, z1};
  }
  const double l = m00 * (1.0 / m10);
  const double z1 = (r0 - l * r1) / (m01 - l * m11);
  return {(r1 - m11 * z1) / m10, z1};
}

// One sample through the cascade of sections (transposed direct form II),
// each section's state moved on: the filter and its settling time step alike.
double cascadeStep(const std::vector<FilterSection>& sections, std::vector<std::pair<double, double>>& state,
                   double x) {
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const FilterSection& f = sections[s];
    const double y = f.b0 * x + state[s].first;
    state[s].first = f.b1 * x - f.a1 * y + state[s].second;
    state[s].second = f.b2 * x - f.a2 * y;
    x = y;
  }
  return x;
}

// Samples filtered between two looks at a stop request: a few milliseconds.
constexpr std::size_t stopAskedSamples = std::size_t{1} << 18;

// One pass over samples, each section started at state[s] times first; false
// when stopAsked says stop.  The looks fall between samples, which are
// filtered as they would be without them.
bool runPass(const std::vector<FilterSection>& sections, const std::vector<std::pair<double, double>>& steady,
             std::vector<double>& samples, const std::function<bool()>& stopAsked) {
  std::vector<std::pair<double, double>> state(sections.size());
  const double first = samples.front();
  for (std::size_t s = 0; s < sections.size(); ++s) state[s] = {steady[s].first * first, steady[s].second * first};
  for (std::size_t from = 0; from < samples.size(); from += stopAskedSamples) {
    if (from > 0 && stopAsked && stopAsked()) return false;
    const std::size_t to = std::min(samples.size(), from + stopAskedSamples);
    for (std::size_t i = from; i < to; ++i) samples[i] = cascadeStep(sections, state, samples[i]);
  }
  return true;
}

}  // namespace

FilterRun filterForwardBackward(const std::vector<FilterSection>& sections, std::span<double> samples,
                                const std::function<bool()>& stopAsked) {
  if (sections.empty()) return FilterRun::filtered;
  const std::size_t edge = filterPadding(sections), n = samples.size();
  if (n <= edge) return FilterRun::tooShort;

  std::vector<std::pair<double, double>> steady;
  double scale = 1.0;
  for (const FilterSection& f : sections) {
    steady.push_back(steadyState(f));
    steady.back().first *= scale;
    steady.back().second *= scale;
    scale *= (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
  }

  std::vector<double> extended;
  extended.reserve(n + 2 * edge);
  for (std::size_t i = edge; i >= 1; --i) extended.push_back(2.0 * samples[0] - samples[i]);
  extended.insert(extended.end(), samples.begin(), samples.end());
  for (std::size_t i = 2; i <= edge + 1; ++i) extended.push_back(2.0 * samples[n - 1] - samples[n - i]);

  if (!runPass(sections, steady, extended, stopAsked)) return FilterRun::stopped;
  std::vector<double> reversed(extended.rbegin(), extended.rend());
  if (!runPass(sections, steady, reversed, stopAsked)) return FilterRun::stopped;
  for (std::size_t i = 0; i < n; ++i) samples[i] = reversed[reversed.size() - 1 - edge - i];
  return FilterRun::filtered;
}

std::int64_t filterSettling(const std::vector<FilterSection>& sections, std::int64_t limit) {
  double gain = 1.0;
  for (const FilterSection& f : sections) gain *= (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
  std::vector<std::pair<double, double>> state(sections.size(), {0.0, 0.0});
  std::int64_t settled = 0;
  // A decaying ring that has stayed within bounds for as long again as it
  // took to get there does not leave them again.
  for (std::int64_t n = 0; n <= limit && n <= 2 * settled + 1000; ++n) {
    const double x = cascadeStep(sections, state, 1.0);
    if (!(std::fabs(x - gain) <= 0.01)) settled = n + 1;
  }
  return std::min(settled, limit + 1);
}

std::string filterSettlingNote(std::int64_t settling, std::int64_t frames, double rateHz, const FilterBand& band) {
  const auto seconds = [rateHz](std::int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(n) / rateHz);
    return std::string(text);
  };
  const std::string length =
      settling > filterSettlingLimit ? "more than " + std::to_string(filterSettlingLimit) : std::to_string(settling);
  return "the filter takes " + length + " frames (" + seconds(settling) + ") to settle, longer than the file's " +
         std::to_string(frames) + " frames (" + seconds(frames) +
         "): its ends shape every frame, and the maps near them are distorted; filter a longer recording" +
         (band.highPassHz > 0 ? " or raise --high-pass" : "");
}
