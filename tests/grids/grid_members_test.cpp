// Ensemble members from one grid file: GRIB messages told apart by perturbationNumber, a NetCDF
// member dimension. Each member must read exactly as a file holding that member's field alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace {

using rainobj::Grid;
using rainobj::GridMembers;
using rainobj::GridOptions;
using rainobj::RunError;
using rainobj::testing::Field;
using rainobj::testing::GribLayout;
using rainobj::testing::member_offset;
using rainobj::testing::NetcdfLayout;
using rainobj::testing::ScratchFolder;

// Six longitudes from 110 to 111.25 and four latitudes running down from 31 to 30.25, so the rows
// lie north to south.
Field field() { return rainobj::testing::sample_field(110.0, 0.25, 6, 31.0, -0.25, 4, 3); }

// Takes its own copy, so the caller's field stays as it was. Missing points are skipped and keep
// the NaN they had instead of passing through the addition.
Field plus(Field f, float more) {
  for (float& v : f.values) {
    if (!std::isnan(v)) v += more;
  }
  return f;
}

// Compares bits because NaN is not equal to itself: with ==, two identical grids with a missing
// point would differ. It is also stricter than ==, as 0.0 and -0.0 do not match. The sizes are
// compared first so that memcmp never reads past the shorter vector.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Uses EXPECT throughout, so one call reports every part that differs. Coordinates are compared
// exactly, with no tolerance, since both grids are meant to come from the same layout.
void expect_same_grid(const Grid& got, const Grid& expected, const std::string& what) {
  EXPECT_TRUE(same_bytes(got.values, expected.values)) << what;
  EXPECT_EQ(got.lon, expected.lon) << what;
  EXPECT_EQ(got.lat, expected.lat) << what;
  EXPECT_EQ(got.units, expected.units) << what;
  EXPECT_EQ(got.time, expected.time) << what;
  EXPECT_EQ(got.variable, expected.variable) << what;
}

// One layout of an ensemble file: how to write it with three members, and how to write a file of
// one forecast holding a given field in the same layout.
struct Case {
  std::string name;
  // Where the layout has no member coordinate, these are the positions counted from 0.
  std::vector<int> numbers;  // as the file numbers its members
  std::function<void(const std::filesystem::path&, const Field&)> write_members;
  // Writes the field as given; the caller adds the member's offset beforehand.
  std::function<void(const std::filesystem::path&, const Field&)> write_one;
  // Used for the file of members and for the file of one alike, so it leaves the member unset; a
  // test that wants one sets it on a copy.
  GridOptions options;
  std::string holds;  // what the file holds, as the refusal without a member says it
};

// One entry per layout the build can write. The list is empty when neither library is present, and
// the tests then skip.
std::vector<Case> cases() {
  std::vector<Case> list;
  // The stored writers capture their layout by value because they run long after this call has
  // returned. Clearing the members in the second copy gives a file without the ensemble dimension
  // and otherwise the same layout.
  const auto netcdf = [&](std::string name, NetcdfLayout layout, std::vector<int> numbers,
                          std::string listed, GridOptions options = {}) {
    NetcdfLayout one = layout;
    one.members.clear();
    list.push_back({name, numbers,
                    [layout](const std::filesystem::path& p, const Field& f) {
                      rainobj::testing::write_netcdf(p, f, layout);
                    },
                    [one](const std::filesystem::path& p, const Field& f) {
                      rainobj::testing::write_netcdf(p, f, one);
                    },
                    options, "variable tp holds 3 ensemble members (" + listed + ")"});
  };
  if (rainobj::testing::have_netcdf()) {
    NetcdfLayout member;
    member.members = {5, 6, 7};
    netcdf("netcdf member", member, {5, 6, 7}, "member 5, 6, 7");
    NetcdfLayout realization;
    // Only the count of three matters here: with the coordinate switched off these zeros are not
    // written, and the members are expected as 0, 1, 2.
    realization.members = {0, 0, 0};
    realization.member_dimension = "realization";
    realization.member_coordinate = false;
    // Times differ by 10 and members by 1.5, so mixing up the two dimensions would change the
    // values: time 1 of member 1 holds the field plus 11.5.
    realization.times = {0.0, 24.0};
    GridOptions at_24;
    at_24.time = "1";
    netcdf("netcdf realization without coordinate, a time chosen", realization, {0, 1, 2},
           "realization 0, 1, 2", at_24);
    NetcdfLayout cf;
    cf.members = {1, 2, 3};
    // The dimension's name differs from the standard_name on its coordinate; the refusal is
    // expected to use the dimension's name.
    cf.member_dimension = "ens_member";
    cf.realization_name = true;
    cf.netcdf4 = true;
    cf.packed = true;
    cf.times = {0.0, 12.0, 36.0};
    GridOptions accumulated;
    accumulated.accumulation = rainobj::Accumulation{12.0, 36.0};
    netcdf("netcdf standard_name realization, packed, accumulated", cf, {1, 2, 3},
           "ens_member 1, 2, 3", accumulated);
  }
  if (rainobj::testing::have_grib()) {
    GribLayout layout;
    // Numbers with gaps, so a reader that returned positions 0, 1, 2 instead of the stored numbers
    // would fail.
    layout.members = {0, 10, 20};
    // Two steps of three members make six messages. Choosing step 36 leaves three, of which member
    // 10 holds the field plus 10 for the step and 1.5 for the member.
    layout.steps = {12, 36};
    GribLayout one = layout;
    one.members.clear();
    GridOptions step;
    step.step = 36.0;
    list.push_back({"grib perturbationNumber, a step chosen",
                    {0, 10, 20},
                    [layout](const std::filesystem::path& p, const Field& f) {
                      rainobj::testing::write_grib(p, f, layout);
                    },
                    [one](const std::filesystem::path& p, const Field& f) {
                      rainobj::testing::write_grib(p, f, one);
                    },
                    step,
                    "holds 3 ensemble members of tp (perturbationNumber 0, 10, 20)"});
  }
  return list;
}

// Each member is read by two routes, out of read_grid_members and by its number through read_grid,
// and both are held against a file written with that member's field only.
TEST(GridMembers, EachMemberReadsAsAFileOfThatMemberAlone) {
  ScratchFolder scratch;
  const std::vector<Case> list = cases();
  if (list.empty()) GTEST_SKIP() << "built without NetCDF-C and ecCodes";
  for (const Case& c : list) {
    SCOPED_TRACE(c.name);
    const auto path = scratch.file("members");
    c.write_members(path, field());
    const GridMembers all = rainobj::read_grid_members(path, c.options);
    // These two checks stop the test on failure, because the loop below indexes both lists up to
    // 2.
    ASSERT_EQ(all.numbers, c.numbers);
    ASSERT_EQ(all.grids.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const auto alone = scratch.file("alone" + std::to_string(k));
      // The offsets are 0, 1.5 and 3, the same ones the fixture gives the members by position, not
      // by number.
      c.write_one(alone, plus(field(), member_offset(k)));
      const Grid expected = rainobj::read_grid(alone, c.options);
      expect_same_grid(all.grids[k], expected, "member " + std::to_string(c.numbers[k]));
      GridOptions one = c.options;
      one.member = c.numbers[k];
      expect_same_grid(rainobj::read_grid(path, one), expected,
                       "member= " + std::to_string(c.numbers[k]));
    }
    // Members listed come in the order listed.
    const GridMembers some =
        rainobj::read_grid_members(path, c.options, {c.numbers[2], c.numbers[0]});
    // For numbers 5, 6, 7 the request is 7 then 5, the reverse of the file's order, so the first
    // grid must be the file's third.
    ASSERT_EQ(some.numbers, (std::vector<int>{c.numbers[2], c.numbers[0]}));
    expect_same_grid(some.grids[0], all.grids[2], "listed first");
    expect_same_grid(some.grids[1], all.grids[0], "listed second");
  }
}

// A read that succeeds returns a text that matches no expected message, so the caller's checks
// fail. Exceptions other than RunError pass through and fail the test by themselves.
std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const RunError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GridMembers, FilesWithoutTheMembersAskedForAreRefusedByName) {
  ScratchFolder scratch;
  const std::vector<Case> list = cases();
  if (list.empty()) GTEST_SKIP() << "built without NetCDF-C and ecCodes";
  for (const Case& c : list) {
    SCOPED_TRACE(c.name);
    const auto members = scratch.file("members");
    const auto one = scratch.file("one");
    c.write_members(members, field());
    c.write_one(one, field());
    GridOptions missing = c.options;
    // A number that none of the layouts uses.
    missing.member = 99;
    const struct {
      std::string what;
      std::function<void()> read;
      std::filesystem::path file;
      std::string says;
    } refusals[] = {
        {"all of a file of one forecast", [&] { rainobj::read_grid_members(one, c.options); }, one,
         "one forecast, not an ensemble's members"},
        {"a member of a file of one forecast", [&] { rainobj::read_grid(one, missing); }, one,
         "one forecast, not an ensemble's members"},
        {"a member missing from the list",
         [&] {
           rainobj::read_grid_members(members, c.options, {c.numbers[0], 99});
         },
         members, "no member 99"},
        {"a member missing", [&] { rainobj::read_grid(members, missing); }, members,
         "no member 99"},
        {"no member chosen of several", [&] { rainobj::read_grid(members, c.options); }, members,
         "choose one member or read them all"},
    };
    for (const auto& r : refusals) {
      const std::string message = error_of(r.read);
      // rfind from position 0 can match only at the start, so this demands that the message begin
      // with the file's path.
      EXPECT_EQ(message.rfind(r.file.string() + ": ", 0), 0u) << r.what << ": " << message;
      EXPECT_NE(message.find(r.says), std::string::npos) << r.what << ": " << message;
    }
  }
  const auto text = scratch.write("one.txt", rainobj::testing::diamond4_text(field()));
  const std::string message = error_of([&] { rainobj::read_grid_members(text); });
  EXPECT_EQ(message,
            text.string() + ": is a diamond 4 grid, which holds one forecast and no members");
}

// A file of several members read without one: the refusal names the file and its members and
// ends with how a C++ caller chooses, and says which side of a case lacks the member, so that
// the programs and the Python module can say how in their own terms.
TEST(GridMembers, ReadWithoutAMemberTheRefusalSaysHowToChoose) {
  ScratchFolder scratch;
  const std::vector<Case> list = cases();
  if (list.empty()) GTEST_SKIP() << "built without NetCDF-C and ecCodes";
  using Choice = RunError::Choice;
  const std::filesystem::path sample(SAMPLE_DIR);
  for (const Case& c : list) {
    SCOPED_TRACE(c.name);
    const auto members = scratch.file("members");
    c.write_members(members, field());
    // The same source serves as forecast in one case and as observation in the other, so only the
    // side it stands on can change the reported choice.
    const rainobj::StationSource grid = rainobj::StationSource::grid(members, c.options);
    rainobj::CaseInput forecast;
    forecast.observed = rainobj::StationSource::file(sample / "12072208.000");
    forecast.forecast = grid;
    forecast.station_list = rainobj::StationListSource::file(sample / "sta2513.dat");
    // Starts as a copy to keep the station list; both sides are then replaced, so that again just
    // one of them is the grid without a member.
    rainobj::CaseInput observed = forecast;
    observed.observed = grid;
    observed.forecast = rainobj::StationSource::file(sample / "12072020.036");
    const struct {
      std::string what;
      std::function<void()> read;
      Choice choice;
    } reads[] = {
        {"read_grid", [&] { rainobj::read_grid(members, c.options); }, Choice::kGridMember},
        {"the forecast of a case", [&] { rainobj::verify_case(forecast); },
         Choice::kForecastGridMember},
        {"the observation of a case", [&] { rainobj::verify_case(observed); },
         Choice::kObservedGridMember},
    };
    for (const auto& r : reads) {
      try {
        r.read();
        // Without this, a read that throws nothing would leave the checks in the handler unrun and
        // the test would pass.
        ADD_FAILURE() << r.what << ": read";
      } catch (const RunError& e) {
        // The text is the same for all three reads; the side is told only by choice().
        EXPECT_EQ(std::string(e.what()),
                  members.string() + ": " + c.holds +
                      "; choose one member or read them all (GridOptions::member for one, "
                      "rainobj::read_grid_members for all or some)")
            << r.what;
        EXPECT_EQ(e.choice(), r.choice) << r.what;
        EXPECT_EQ(e.kind(), RunError::Kind::kBadFormat) << r.what;
      }
    }
  }
}

}  // namespace
