#include "output/spline_interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>

// The spline of Perrin et al.: with g(x) = sum over n = 1..50 of
// (2n + 1) / (4 pi n^4 (n + 1)^4) P_n(x), the map is c + sum_j w_j g(cos of
// the angle to electrode j), where [G + alpha I, 1; 1', 0] [w; c] = [v; 0],
// G the kernel between the electrodes and alpha = 1e-5.  These are the
// numbers the reference implementation in the Python EEG tools computes.

namespace {
constexpr int legendreTerms = 50;
constexpr double regularisation = 1e-5;
constexpr double pi = 3.14159265358979323846;

// g and its derivative at x, by the Legendre recurrences
// (n + 1) P_{n+1} = (2n + 1) x P_n - n P_{n-1} and P'_{n+1} = P'_{n-1} + (2n + 1) P_n.
std::array<double, 2> kernelAndSlope(double x) {
  double p0 = 1, p1 = x, d0 = 0, d1 = 1;
  double g = 0, slope = 0;
  for (int n = 1; n <= legendreTerms; ++n) {
    const double nn = n, n1 = n + 1;
    const double factor = (2 * nn + 1) / (nn * nn * nn * nn * n1 * n1 * n1 * n1 * 4 * pi);
    g += factor * p1;
    slope += factor * d1;
    const double p2 = ((2 * nn + 1) * x * p1 - nn * p0) / n1;
    const double d2 = d0 + (2 * nn + 1) * p1;
    p0 = p1;
    p1 = p2;
    d0 = d1;
    d1 = d2;
  }
  return {g, slope};
}

// g is a polynomial of degree 50 with slowly growing derivatives: cubic
// Hermite pieces on 4096 intervals of [-1, 1] are within about 1e-17 of it.
constexpr int tablePieces = 4096;

struct KernelTable {
  std::vector<double> g, slope;
  KernelTable() : g(tablePieces + 1), slope(tablePieces + 1) {
    for (int i = 0; i <= tablePieces; ++i) {
      const auto [value, s] = kernelAndSlope(std::min(1.0, -1.0 + 2.0 * i / tablePieces));
      g[std::size_t(i)] = value;
      slope[std::size_t(i)] = s;
    }
  }
  double operator()(double x) const {
    const double at = (std::clamp(x, -1.0, 1.0) + 1.0) * (tablePieces / 2.0);
    const int i = std::min(tablePieces - 1, int(at));
    const double t = at - i, h = 2.0 / tablePieces;
    const double t2 = t * t, t3 = t2 * t;
    const std::size_t k = std::size_t(i);
    return (2 * t3 - 3 * t2 + 1) * g[k] + (t3 - 2 * t2 + t) * h * slope[k] + (-2 * t3 + 3 * t2) * g[k + 1] +
           (t3 - t2) * h * slope[k + 1];
  }
};

const KernelTable& kernelTable() {
  static const KernelTable table;
  return table;
}

double dot(const SpherePoint& a, const SpherePoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

SpherePoint sphereOfPlane(const MontagePosition& p) {
  const double fromVertex = std::hypot(p.x, p.y);
  if (fromVertex == 0.0) return {0, 0, 1};
  const double across = std::sin(fromVertex) / fromVertex;
  return {p.x * across, p.y * across, std::cos(fromVertex)};
}

double splineKernel(double cosine) { return kernelAndSlope(cosine)[0]; }

SplineFit splineFit(std::span<const SpherePoint> electrodes, std::span<const std::span<const double>> maps,
                    SplineMaps& fitted) {
  fitted = SplineMaps{};
  const std::size_t n = electrodes.size();
  if (n == 0) return SplineFit::none;
  if (n > splineMaxElectrodes) return SplineFit::tooMany;
  const std::size_t size = n + 1, columns = size + maps.size();
  // The bordered system with every map's values as a right-hand side.
  std::vector<double> a(size * columns, 0.0);
  auto at = [&](std::size_t row, std::size_t column) -> double& { return a[row * columns + column]; };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) at(i, j) = splineKernel(dot(electrodes[i], electrodes[j]));
    at(i, i) += regularisation;
    at(i, n) = 1;
    at(n, i) = 1;
    for (std::size_t k = 0; k < maps.size(); ++k) at(i, size + k) = maps[k][i];
  }
  // Gaussian elimination with partial pivoting.
  for (std::size_t c = 0; c < size; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < size; ++r)
      if (std::fabs(at(r, c)) > std::fabs(at(pivot, c))) pivot = r;
    if (!(std::fabs(at(pivot, c)) > 0)) return SplineFit::singular;
    if (pivot != c)
      for (std::size_t j = c; j < columns; ++j) std::swap(at(c, j), at(pivot, j));
    for (std::size_t r = c + 1; r < size; ++r) {
      const double f = at(r, c) / at(c, c);
      if (f == 0) continue;
      for (std::size_t j = c; j < columns; ++j) at(r, j) -= f * at(c, j);
    }
  }
  fitted.electrodes.assign(electrodes.begin(), electrodes.end());
  fitted.weights.assign(maps.size(), std::vector<double>(n));
  fitted.constant.assign(maps.size(), 0.0);
  std::vector<double> x(size);
  for (std::size_t k = 0; k < maps.size(); ++k) {
    for (std::size_t r = size; r-- > 0;) {
      double sum = at(r, size + k);
      for (std::size_t j = r + 1; j < size; ++j) sum -= at(r, j) * x[j];
      x[r] = sum / at(r, r);
    }
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) {
      fitted = SplineMaps{};
      return SplineFit::singular;
    }
    std::copy(x.begin(), x.begin() + std::ptrdiff_t(n), fitted.weights[k].begin());
    fitted.constant[k] = x[n];
  }
  return SplineFit::ok;
}

void splineValues(const SplineMaps& fitted, const SpherePoint& p, std::span<double> values) {
  const std::size_t maps = std::min(values.size(), fitted.weights.size());
  for (std::size_t k = 0; k < maps; ++k) values[k] = fitted.constant[k];
  const KernelTable& g = kernelTable();
  for (std::size_t j = 0; j < fitted.electrodes.size(); ++j) {
    const double kernel = g(dot(p, fitted.electrodes[j]));
    for (std::size_t k = 0; k < maps; ++k) values[k] += fitted.weights[k][j] * kernel;
  }
}
