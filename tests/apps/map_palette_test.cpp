// The map's pair colours stay apart for readers with the common colour-vision deficiencies, and
// apart from the station scale and the grey of unmatched stations. Colour-vision deficiency is
// simulated with Machado, Oliveira and Fernandes (2009) at full severity on linear sRGB; colours
// are compared by CIEDE2000 in CIELAB (D65).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/case_map.h"

namespace rainobj {
namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;

constexpr double kPi = 3.14159265358979323846;

// The name serves only failure messages; the matrix is what seen() applies to a colour in linear
// sRGB, before any conversion to CIELAB.
struct Vision {
  const char* name;
  Matrix simulation;
};

// The identity row lets normal vision take the same path as the others. Each matrix row sums to 1
// within rounding, so greys and white pass through every simulation unchanged; a mistyped
// coefficient would break that.
const Vision kVisions[] = {
    {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"deuteranopia",
     {{{0.367322, 0.860646, -0.227968},
       {0.280085, 0.672501, 0.047413},
       {-0.011820, 0.042940, 0.968881}}}},
    {"protanopia",
     {{{0.152286, 1.052583, -0.204868},
       {0.114503, 0.786281, 0.099216},
       {-0.003882, -0.048116, 1.051998}}}},
    {"tritanopia",
     {{{1.255528, -0.076749, -0.178779},
       {-0.078411, 0.930809, 0.147602},
       {0.004733, 0.691367, 0.303900}}}},
};

Vector times(const Matrix& m, const Vector& v) {
  Vector out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

// "#rrggbb" to linear sRGB.
Vector linear_rgb(std::string_view hex) {
  Vector out{};
  for (int k = 0; k < 3; ++k) {
    // Offset 1 skips the '#': for "#9a9a9a" each channel is 0x9a = 154, or 0.604 of full scale. A
    // string that is too short or holds no hex digit there makes substr or stoi throw.
    const double c = std::stoi(std::string(hex.substr(1 + 2 * k, 2)), nullptr, 16) / 255.0;
    // sRGB is linear near black and a power curve above: 10/255 = 0.039 takes the division, 11/255
    // = 0.043 the power.
    out[k] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  return out;
}

Vector lab(const Vector& linear) {
  const Matrix to_xyz = {{{0.4124564, 0.3575761, 0.1804375},
                          {0.2126729, 0.7151522, 0.0721750},
                          {0.0193339, 0.1191920, 0.9503041}}};
  // These are the row sums of to_xyz, so linear white (1, 1, 1) comes out as L = 100, a = b = 0.
  // Changing one without the other would tint every grey.
  const Vector white = {0.95047, 1.0, 1.08883};
  Vector xyz = times(to_xyz, linear);
  Vector f{};
  for (int k = 0; k < 3; ++k) {
    const double t = std::max(xyz[k], 0.0) / white[k];
    const double d = 6.0 / 29.0;
    // The two branches meet at t = (6/29)^3, where both give 6/29. Black gives 4/29, hence L = 0.
    f[k] = t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
  }
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

Vector seen(std::string_view hex, const Vision& vision) {
  Vector rgb = times(vision.simulation, linear_rgb(hex));
  // The matrices can leave the gamut: pure blue under deuteranopia gets a red of -0.228, pure red
  // under tritanopia 1.256. Clamping comes before lab() so that only displayable colours are
  // compared.
  for (double& c : rgb) c = std::clamp(c, 0.0, 1.0);
  return lab(rgb);
}

double degrees(double radians) { return radians * 180.0 / kPi; }
double radians(double degrees) { return degrees * kPi / 180.0; }

// CIEDE2000 (Sharma, Wu and Dalal 2005), kL = kC = kH = 1.
double ciede2000(const Vector& one, const Vector& two) {
  const double c_mean = (std::hypot(one[1], one[2]) + std::hypot(two[1], two[2])) / 2;
  // g is near 0.5 for weak colours and falls towards 0 for strong ones, so a is stretched mostly
  // near grey: in the test pair with (50, -1, 2), a goes from -1 to about -1.5.
  const double g =
      0.5 * (1 - std::sqrt(std::pow(c_mean, 7) / (std::pow(c_mean, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + g) * one[1], a2 = (1 + g) * two[1];
  const double c1 = std::hypot(a1, one[2]), c2 = std::hypot(a2, two[2]);
  const auto hue = [](double b, double a) {
    const double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(one[2], a1), h2 = hue(two[2], a2);
  double dh = 0;
  // A grey has no hue, so its hue difference stays 0.
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    // Takes the short way round the circle: from 350 to 10 degrees the difference is -340, which
    // becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double d_l = two[0] - one[0], d_c = c2 - c1;
  const double d_h = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));
  const double l_mean = (one[0] + two[0]) / 2, cp_mean = (c1 + c2) / 2;
  double h_mean = h1 + h2;
  if (c1 * c2 != 0) {
    // The mean must also lie on the short arc: 350 and 10 average to 0 here, not 180. With a grey,
    // whose hue came out as 0, the plain sum is already the other colour's hue.
    h_mean = std::fabs(h1 - h2) <= 180 ? (h1 + h2) / 2
             : h1 + h2 < 360           ? (h1 + h2 + 360) / 2
                                       : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(radians(h_mean - 30)) +
                   0.24 * std::cos(radians(2 * h_mean)) + 0.32 * std::cos(radians(3 * h_mean + 6)) -
                   0.20 * std::cos(radians(4 * h_mean - 63));
  // Peaks at 30 for a mean hue of 275 and fades within some tens of degrees, so the rotation term
  // r_t matters only for saturated blues.
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double r_c =
      2 * std::sqrt(std::pow(cp_mean, 7) / (std::pow(cp_mean, 7) + std::pow(25.0, 7)));
  const double s_l =
      1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
  const double s_c = 1 + 0.045 * cp_mean, s_h = 1 + 0.015 * cp_mean * t;
  const double r_t = -std::sin(radians(2 * d_theta)) * r_c;
  return std::sqrt(std::pow(d_l / s_l, 2) + std::pow(d_c / s_c, 2) + std::pow(d_h / s_h, 2) +
                   r_t * (d_c / s_c) * (d_h / s_h));
}

TEST(MapPalette, Ciede2000MatchesThePublishedPairs) {
  // Sharma, Wu and Dalal's test data, pairs 1, 7 and 17.
  EXPECT_NEAR(ciede2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
  // The first colour is a pure grey, which exercises the zero-chroma branches.
  EXPECT_NEAR(ciede2000({50, 0, 0}, {50, -1, 2}), 2.3669, 1e-4);
  // Hues of 0 and about 332 degrees exercise the wrap-around in both the difference and the mean.
  EXPECT_NEAR(ciede2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
}

// Pair colours: told apart at a glance (CIEDE2000 of 10 or more) by every reader; each at least
// clearly more than the just noticeable difference (2.3) from every station colour.
TEST(MapPalette, PairColoursStayApartUnderColourVisionDeficiencies) {
  constexpr double kBetweenPairs = 10.0, kFromStations = 4.0;
  const std::span<const std::string_view> palette = pair_palette();
  // With fewer than two colours the pairwise loop would compare nothing and pass.
  ASSERT_GE(palette.size(), 5u);
  std::vector<std::string_view> stations = {"#9a9a9a"};  // unmatched
  for (const PrecipitationClass& c : precipitation_scale()) stations.push_back(c.colour);
  for (const Vision& vision : kVisions) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      for (std::size_t j = i + 1; j < palette.size(); ++j) {
        EXPECT_GE(ciede2000(seen(palette[i], vision), seen(palette[j], vision)), kBetweenPairs)
            << palette[i] << " and " << palette[j] << " under " << vision.name;
      }
      for (const std::string_view station : stations) {
        EXPECT_GE(ciede2000(seen(palette[i], vision), seen(station, vision)), kFromStations)
            << palette[i] << " and station colour " << station << " under " << vision.name;
      }
    }
  }
}

// Pairs count from 1. With five colours, pair 5 has the last colour in cycle 0 and pair 6 the
// first in cycle 1; three full rounds are checked.
TEST(MapPalette, PairsBeyondThePaletteTakeItsColoursAgainInTheNextRound) {
  const std::size_t n = pair_palette().size();
  for (int pair = 1; pair <= static_cast<int>(3 * n); ++pair) {
    const PairStyle style = pair_style(pair);
    const std::size_t k = static_cast<std::size_t>(pair - 1);
    EXPECT_EQ(style.colour, pair_palette()[k % n]) << pair;
    EXPECT_EQ(style.cycle, static_cast<int>(k / n)) << pair;
  }
}

}  // namespace
}  // namespace rainobj
