// Known answers of events: a forecast that is the observed sequence moved k hours later, a
// storm moving at a set speed and direction, splits and merges, gaps, and the time window.
#include "rainobj/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rainobj/grids.h"
#include "rainobj/run.h"

namespace {

using rainobj::Event;
using rainobj::EventSide;
using rainobj::ObjectStation;
using rainobj::StationRecord;
using rainobj::StepObjects;

constexpr double kPi = 3.14159265358979323846;
constexpr rainobj::ValidTime kHour = 60;

// A square of side x side stations `spacing` degrees apart centred on (lon, lat).
std::vector<StationRecord> square(float lon, float lat, int side, float spacing, float value,
                                  float first_id) {
  std::vector<StationRecord> records;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      StationRecord r;
      r.station_id = first_id + static_cast<float>(i * side + j);
      r.lon = lon + spacing * (static_cast<float>(i) - static_cast<float>(side - 1) / 2.0f);
      r.lat = lat + spacing * (static_cast<float>(j) - static_cast<float>(side - 1) / 2.0f);
      r.precip = value;
      records.push_back(r);
    }
  }
  return records;
}

// The records of one step as the objects of a side: `object` for all of them.
void add_object(StepObjects& step, const std::vector<StationRecord>& records, int object) {
  for (const StationRecord& r : records) {
    ObjectStation s;
    s.station_id = r.station_id;
    s.lon = r.lon;
    s.lat = r.lat;
    s.precip = r.precip;
    s.object_no = static_cast<float>(object);
    step.stations.push_back(s);
  }
}

std::vector<StepObjects> hourly_steps(int count) {
  std::vector<StepObjects> steps(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) steps[static_cast<std::size_t>(k)].time = k * kHour;
  return steps;
}

// ---- A forecast that is the observed sequence moved k hours later --------------------------

// The observed stations at hour h of 12: a still storm over hours 2..5 peaking at 4, and a
// storm moving east over hours 3..7 peaking at 6, ten degrees away.
std::vector<StationRecord> observed_at(int h) {
  std::vector<StationRecord> records;
  if (h >= 2 && h <= 5) {
    records = square(115.0f, 30.0f, 5, 0.2f, h == 4 ? 90.0f : 60.0f + static_cast<float>(h), 1);
  }
  if (h >= 3 && h <= 7) {
    const auto moving =
        square(103.0f + 0.3f * static_cast<float>(h), 25.0f, 5, 0.2f, h == 6 ? 95.0f : 70.0f, 100);
    records.insert(records.end(), moving.begin(), moving.end());
  }
  return records;
}

rainobj::Sequence shifted_sequence(int k) {
  rainobj::Sequence sequence;
  for (int h = 0; h < 12; ++h) {
    rainobj::SequenceStep step;
    step.time = *rainobj::parse_valid_time("2024-07-20T00") + h * kHour;
    step.line = h + 2;
    step.input.observed = rainobj::StationSource::records(observed_at(h));
    step.input.forecast = rainobj::StationSource::records(observed_at(h - k));
    step.input.station_list = rainobj::StationListSource::stations({});
    sequence.steps.push_back(step);
  }
  return sequence;
}

TEST(ShiftedForecast, GivesTimingErrorsOfExactlyTheShift) {
  for (const int k : {0, 1, 2, 3}) {
    SCOPED_TRACE("moved " + std::to_string(k) + " hours");
    const rainobj::EventsResult result = rainobj::verify_events(shifted_sequence(k), {});
    ASSERT_EQ(result.obs_events.size(), 2u);
    ASSERT_EQ(result.fcst_events.size(), 2u);
    ASSERT_EQ(result.pairs.size(), 2u);
    for (const rainobj::EventPair& p : result.pairs) {
      EXPECT_EQ(p.obs_event, p.fcst_event);
      EXPECT_EQ(p.onset_error_h, k);
      EXPECT_EQ(p.end_error_h, k);
      EXPECT_EQ(p.peak_time_error_h, k);
      EXPECT_EQ(p.duration_error_h, 0.0);
      EXPECT_EQ(p.lag_h, k);
      EXPECT_EQ(p.volume_ratio, 1.0);
    }
    // Event 1 is the still storm (it starts first): the same place at every common time.
    EXPECT_EQ(result.pairs[0].displacement_km, 0.0);
    EXPECT_EQ(result.obs_events[0].duration_h, 3.0);
    EXPECT_EQ(result.obs_events[0].peak_value, 90.0f);
    EXPECT_EQ(result.obs_events[1].duration_h, 4.0);
    EXPECT_EQ(result.scores.hits, 2);
    EXPECT_EQ(result.scores.csi, 1.0);
  }
}

// ---- A storm moving at a set speed and direction -------------------------------------------

struct Motion {
  double speed_kmh;
  double direction_deg;  // where it moves to, clockwise from north
};

TEST(MovingStorm, GivesItsSpeedAndDirection) {
  for (const Motion m :
       {Motion{30.0, 60.0}, Motion{50.0, 225.0}, Motion{20.0, 0.0}, Motion{40.0, 270.0}}) {
    SCOPED_TRACE(std::to_string(m.speed_kmh) + " km/h to " + std::to_string(m.direction_deg));
    std::vector<StepObjects> steps = hourly_steps(6);
    double lat = 30.0, lon = 110.0;
    const double r = 6371.0;
    for (StepObjects& step : steps) {
      add_object(step, square(static_cast<float>(lon), static_cast<float>(lat), 7, 0.15f, 60.0f, 1),
                 1);
      // The great-circle destination one hour on.
      const double d = m.speed_kmh / r, th = m.direction_deg * kPi / 180.0;
      const double p1 = lat * kPi / 180.0, l1 = lon * kPi / 180.0;
      const double p2 =
          std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(th));
      const double l2 = l1 + std::atan2(std::sin(th) * std::sin(d) * std::cos(p1),
                                        std::cos(d) - std::sin(p1) * std::sin(p2));
      lat = p2 * 180.0 / kPi;
      lon = l2 * 180.0 / kPi;
    }
    const std::vector<Event> events = rainobj::link_events(steps, EventSide::kObserved, 0.3f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].speed_kmh, m.speed_kmh, 0.05 * m.speed_kmh);
    double error = std::fmod(events[0].direction_deg - m.direction_deg + 540.0, 360.0) - 180.0;
    EXPECT_LE(std::abs(error), 5.0) << events[0].direction_deg;
    EXPECT_EQ(events[0].duration_h, 5.0);
  }
}

// ---- Splits, merges and gaps ----------------------------------------------------------------

// Steps with the given numbers of pieces side by side over the same place (every piece of a
// step within reach of every piece of the next); 0: no rain.
std::vector<StepObjects> pieces_steps(const std::vector<int>& pieces) {
  std::vector<StepObjects> steps = hourly_steps(static_cast<int>(pieces.size()));
  for (std::size_t s = 0; s < pieces.size(); ++s) {
    for (int p = 0; p < pieces[s]; ++p) {
      const float lon =
          110.0f + 0.6f * (static_cast<float>(p) - static_cast<float>(pieces[s] - 1) / 2.0f);
      add_object(steps[s], square(lon, 30.0f, 3, 0.1f, 60.0f, static_cast<float>(10 * p)), p + 1);
    }
  }
  return steps;
}

TEST(EventLinking, SplitsAndMergesStayOneEventAndAreCounted) {
  struct Case {
    std::vector<int> pieces;
    std::vector<int> pieces_per_time;  // of the one event
    int splits, merges;
  };
  const Case cases[] = {
      {{1, 2, 1}, {1, 2, 1}, 1, 1},
      {{1, 3}, {1, 3}, 2, 0},
      {{2, 1, 1}, {2, 1, 1}, 0, 1},
      {{1, 1, 1}, {1, 1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Event> events =
        rainobj::link_events(pieces_steps(c.pieces), EventSide::kObserved, 0.3f);
    ASSERT_EQ(events.size(), 1u) << c.pieces.size();
    std::vector<int> per_time;
    for (const auto& point : events[0].track)
      per_time.push_back(static_cast<int>(point.objects.size()));
    EXPECT_EQ(per_time, c.pieces_per_time);
    EXPECT_EQ(events[0].splits, c.splits);
    EXPECT_EQ(events[0].merges, c.merges);
    EXPECT_EQ(events[0].largest_extent, 9 * *std::max_element(c.pieces.begin(), c.pieces.end()));
  }
}

TEST(EventLinking, AStepWithoutTheEventEndsIt) {
  struct Case {
    std::vector<int> pieces;
    std::vector<rainobj::ValidTime> times;  // hours; empty: hourly
    std::vector<double> durations;          // of the events, in order
  };
  const Case cases[] = {
      {{1, 1, 0, 1, 1}, {}, {1.0, 1.0}},
      {{1, 0, 0, 1}, {}, {0.0, 0.0}},
      {{1, 1, 1, 1}, {}, {3.0}},
      // Unequal steps: rows next to each other in time order are one step apart.
      {{1, 1, 1}, {0, 1, 4}, {4.0}},
  };
  for (const Case& c : cases) {
    std::vector<StepObjects> steps = pieces_steps(c.pieces);
    for (std::size_t s = 0; s < c.times.size(); ++s) steps[s].time = c.times[s] * kHour;
    const std::vector<Event> events = rainobj::link_events(steps, EventSide::kObserved, 0.3f);
    std::vector<double> durations;
    for (const Event& e : events) durations.push_back(e.duration_h);
    EXPECT_EQ(durations, c.durations);
  }
}

TEST(EventLinking, ObjectsBelowTheLinkRateAreTwoEvents) {
  // Two squares 3 degrees apart at consecutive hours: with radius 2 the coverage rate is 0.
  std::vector<StepObjects> steps = hourly_steps(2);
  add_object(steps[0], square(110.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);
  add_object(steps[1], square(113.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);
  EXPECT_EQ(rainobj::link_events(steps, EventSide::kObserved, 0.3f).size(), 2u);
  steps[1].stations.clear();
  add_object(steps[1], square(111.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);
  EXPECT_EQ(rainobj::link_events(steps, EventSide::kObserved, 0.3f).size(), 1u);
}

// ---- The time window --------------------------------------------------------------------------

TEST(EventMatching, TheTimeWindowDecidesAPairAtItsBoundary) {
  struct Case {
    int lag_h;  // forecast hour - observed hour
    double window_h;
    bool paired;
  };
  const Case cases[] = {{3, 3.0, true}, {4, 3.0, false}, {-3, 3.0, true}, {-4, 3.0, false},
                        {0, 0.0, true}, {1, 0.0, false}, {2, 1.5, false}, {1, 1.5, true}};
  for (const Case& c : cases) {
    std::vector<StepObjects> obs = hourly_steps(10), fcst = hourly_steps(10);
    add_object(obs[5], square(110.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);
    add_object(fcst[static_cast<std::size_t>(5 + c.lag_h)],
               square(110.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);
    const auto obs_events = rainobj::link_events(obs, EventSide::kObserved, 0.3f);
    const auto fcst_events = rainobj::link_events(fcst, EventSide::kForecast, 0.3f);
    rainobj::EventSettings settings;
    settings.time_window_h = c.window_h;
    const rainobj::EventMatching m =
        rainobj::match_events(obs_events, obs, fcst_events, fcst, settings);
    EXPECT_EQ(m.pairs.size(), c.paired ? 1u : 0u) << "lag " << c.lag_h << " window " << c.window_h;
    EXPECT_EQ(m.scores.misses, c.paired ? 0 : 1);
    EXPECT_EQ(m.scores.false_alarms, c.paired ? 0 : 1);
    if (c.paired) {
      EXPECT_EQ(m.pairs[0].onset_error_h, c.lag_h);
    }
  }
}

TEST(EventMatching, OnePartnerEachByTheLargestOverlap) {
  // One observed event, two forecast events over it: the larger overlap wins, the other is a
  // false alarm.
  std::vector<StepObjects> obs = hourly_steps(2), fcst = hourly_steps(2);
  add_object(obs[0], square(110.0f, 30.0f, 5, 0.1f, 60.0f, 1), 1);
  add_object(fcst[0], square(110.0f, 30.0f, 3, 0.1f, 60.0f, 1), 1);  // 9 stations
  add_object(fcst[0], square(120.0f, 30.0f, 2, 0.1f, 60.0f, 50), 2);
  add_object(fcst[1], square(110.0f, 30.0f, 5, 0.1f, 60.0f, 1), 1);  // 25 stations, one hour on
  const auto obs_events = rainobj::link_events(obs, EventSide::kObserved, 0.3f);
  auto fcst_events = rainobj::link_events(fcst, EventSide::kForecast, 0.3f);
  ASSERT_EQ(fcst_events.size(), 2u);  // 110E over both hours, 120E at hour 0
  const rainobj::EventMatching m = rainobj::match_events(obs_events, obs, fcst_events, fcst, {});
  ASSERT_EQ(m.pairs.size(), 1u);
  EXPECT_EQ(m.pairs[0].fcst_event, 1);
  EXPECT_EQ(m.pairs[0].overlap, 50);  // at lag +1: all 25 + 25 stations covered
  EXPECT_EQ(m.pairs[0].lag_h, 1.0);
  EXPECT_EQ(m.scores.false_alarms, 1);
}

}  // namespace

namespace {

TEST(VerifyEvents, TheTablesAreTheSameForAnyNumberOfJobs) {
  std::string expected;
  for (const int jobs : {1, 3, 12}) {
    rainobj::EventSettings settings;
    settings.jobs = jobs;
    const rainobj::EventsResult r = rainobj::verify_events(shifted_sequence(2), settings);
    const std::string tables =
        events_csv(r) + event_pairs_csv(r) + tracks_csv(r) + events_summary_json(r);
    if (expected.empty()) expected = tables;
    EXPECT_EQ(tables, expected) << jobs << " jobs";
  }
}

// ---- Percentile thresholds per time ----------------------------------------------------------

TEST(VerifyEvents, APercentileIsEachTimesOwn) {
  // Two hours of one still storm, the second ten times wetter: one amount (above the first
  // hour's values) keeps the second hour only; p75 keeps the wettest quarter of each hour.
  const auto hour_of = [](float scale) {
    std::vector<StationRecord> records = square(115.0f, 30.0f, 8, 0.1f, 0.0f, 1);
    for (std::size_t k = 0; k < records.size(); ++k) {
      records[k].precip = scale * static_cast<float>(k + 1);  // 1..64, times scale
    }
    return records;
  };
  rainobj::Sequence sequence;
  for (int h = 0; h < 2; ++h) {
    rainobj::SequenceStep step;
    step.time = h * kHour;
    step.input.observed = rainobj::StationSource::records(hour_of(h == 0 ? 1.0f : 10.0f));
    step.input.forecast = rainobj::StationSource::records(hour_of(h == 0 ? 1.0f : 10.0f));
    step.input.station_list = rainobj::StationListSource::stations({});
    sequence.steps.push_back(step);
  }
  for (rainobj::SequenceStep& step : sequence.steps) step.input.settings.threshold = 100.0f;
  const rainobj::EventsResult by_amount = rainobj::verify_events(sequence, {});
  ASSERT_EQ(by_amount.obs_events.size(), 1u);
  EXPECT_EQ(by_amount.obs_events[0].start, kHour);

  for (rainobj::SequenceStep& step : sequence.steps) {
    step.input.thresholds = {*rainobj::parse_threshold("p75")};
  }
  const rainobj::EventsResult by_percentile = rainobj::verify_events(sequence, {});
  ASSERT_EQ(by_percentile.obs_events.size(), 1u);
  const Event& event = by_percentile.obs_events[0];
  EXPECT_EQ(event.start, 0);
  EXPECT_EQ(event.end, kHour);
  // p75 of 1..64 is 48.25: stations 49..64 at both hours, 490..640 at the second.
  ASSERT_EQ(event.track.size(), 2u);
  EXPECT_EQ(event.track[0].stations, 16);
  EXPECT_EQ(event.track[1].stations, 16);
  EXPECT_EQ(event.track[0].max, 64.0f);
  EXPECT_EQ(event.track[1].max, 640.0f);
  EXPECT_EQ(by_percentile.scores.hits, 1);
}

// ---- The page's track map ---------------------------------------------------------------------

// The page's first chart, the track map.
std::string track_map_of(const std::string& page) {
  const std::size_t open = page.find("<svg");
  return page.substr(open, page.find("</svg>", open) - open);
}

// The positions along x (°E) or y (°N) of the map's graticule labels, in page order.
std::vector<double> label_positions(const std::string& map, const std::string& unit) {
  const std::string axis = unit == "\u00B0E" ? "x=\"" : "y=\"";
  std::vector<double> at;
  for (std::size_t end = map.find(unit + "</text>"); end != std::string::npos;
       end = map.find(unit + "</text>", end + 1)) {
    const std::size_t open = map.rfind("<text ", end);
    at.push_back(std::stod(map.substr(map.find(axis, open) + axis.size())));
  }
  return at;
}

// A storm moving north along one meridian, and one moving east along a parallel: the narrow or
// flat map labels fewer degrees, never so close that the labels run into each other.
TEST(EventsPage, TheTrackMapsLabelsNeverRunIntoEachOther) {
  struct Case {
    float dlon, dlat;
  };
  for (const Case c : {Case{0.0f, 1.4f}, Case{2.0f, 0.0f}, Case{0.3f, 0.3f}}) {
    SCOPED_TRACE(::testing::Message() << c.dlon << ", " << c.dlat);
    rainobj::Sequence sequence;
    for (int h = 0; h < 12; ++h) {
      const auto storm = square(110.0f + c.dlon * static_cast<float>(h),
                                20.0f + c.dlat * static_cast<float>(h), 4, 0.2f, 80.0f, 1);
      rainobj::SequenceStep step;
      step.time = h * kHour;
      step.line = h + 2;
      step.input.observed = rainobj::StationSource::records(storm);
      step.input.forecast = rainobj::StationSource::records(storm);
      step.input.station_list = rainobj::StationListSource::stations({});
      sequence.steps.push_back(step);
    }
    const rainobj::EventsResult r = rainobj::verify_events(sequence, rainobj::EventSettings{});
    const std::string map = track_map_of(rainobj::events_html(r, rainobj::BasemapSource{{}, true}));
    // About 6 px a character of the 12 px font along x ("110°E", "119.5°E"); a line along y.
    const std::vector<double> x = label_positions(map, "\u00B0E");
    const std::vector<double> y = label_positions(map, "\u00B0N");
    ASSERT_GE(x.size(), 2u);
    ASSERT_GE(y.size(), 2u);
    const double x_room = map.find(".5\u00B0E</text>") != std::string::npos ? 6.0 * 7 : 6.0 * 5;
    for (std::size_t k = 1; k < x.size(); ++k) EXPECT_GE(x[k] - x[k - 1], x_room) << "x " << k;
    for (std::size_t k = 1; k < y.size(); ++k) EXPECT_GE(y[k - 1] - y[k], 16.0) << "y " << k;
  }
}

}  // namespace
