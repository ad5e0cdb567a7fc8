// TRecurrenceSeries: the recurrence set of RFC 5545 (DTSTART, the RRULE's
// occurrences, RDATE, less EXDATE and the overridden occurrences), walked
// with libical's icalrecur_iterator. Occurrences are made in the series' own
// zone and compared there; only the answer becomes local time.
//
// UNTIL and COUNT are kept out of the iterator: UNTIL is compared here as the
// moment it names (libical would compare wall-clock fields across zones), and
// COUNT is turned into the last occurrence once, so that a look near today
// can start the iterator close to today instead of at DTSTART.
//
// One call of libical's iterator steps period by period until an occurrence
// matches, with no limit but its last year: a rule that can never match
// (February 30th) holds it for the whole span, and a rule finer than a day
// (SECONDLY, MINUTELY, HOURLY) for hours. So a rule whose days can never
// meet gives no occurrences here, and a rule finer than a day is expanded
// here, day by day, over a bounded span (TFineRule).
#include "outlook/ical_series.h"

#include "outlook/pattern_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace rn {
namespace {

constexpr int64_t kDay = 86400;
constexpr TDateTime kUnixEpoch = 25569;  // 1970-01-01 as a TDateTime
// The most occurrences one look steps through: a look spans a few days.
constexpr int kLookSteps = 100000;
// A counted series this short keeps its occurrences once walked.
constexpr int kKeptOccurrences = 512;

bool IsUtc(const icaltimetype& t) {
  return !t.is_date && (t.zone == icaltimezone_get_utc_timezone() || icaltime_is_utc(t));
}

// Days since 1970-01-01 of a date.
int64_t DayNumber(int year, int month, int day) {
  return static_cast<int64_t>(EncodeDate(year, month, day) - kUnixEpoch);
}

int64_t WallDays(const icaltimetype& t) {
  return DayNumber(t.year, t.month, t.day);
}

int64_t WallSeconds(const icaltimetype& t) {
  const int64_t seconds = t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second;
  return WallDays(t) * kDay + seconds;
}

int64_t WallSecondsOf(TDateTime local) {
  return std::llround((local - kUnixEpoch) * kDay);
}

// libical works out a zone's offsets for a year past those it keeps by
// working the zone out again, on every call: 0.5 ms a conversion in 2500,
// 11 ms in 9999, so a few hundred far dates in one file held a pass for
// seconds. The calendar repeats every 400 years (146097 days, whole weeks),
// and so do a zone's rules past its last change: a time that far on is
// converted as the same time a number of 400-year cycles nearer.
constexpr int kCycleYears = 400;
constexpr int64_t kCycleSeconds = 146097LL * 86400;
constexpr int kNearYears = 2038;  // converted as they are: from here to 400 years on

int FarCycles(int year) {
  return year >= kNearYears + kCycleYears ? (year - kNearYears) / kCycleYears : 0;
}

time_t Instant(icaltimetype t, const icaltimezone* zone) {
  t.zone = nullptr;
  const int cycles = FarCycles(t.year);
  t.year -= cycles * kCycleYears;
  return icaltime_as_timet_with_zone(t, zone) + cycles * kCycleSeconds;
}

icaltimetype WallOfInstant(int64_t instant, const icaltimezone* zone) {
  static const int64_t nearEnd = Instant(icaltime_from_day_of_year(1, kNearYears + kCycleYears),
                                         icaltimezone_get_utc_timezone());
  const int64_t cycles = instant >= nearEnd ? (instant - nearEnd) / kCycleSeconds + 1 : 0;
  icaltimetype t = icaltime_from_timet_with_zone(
      static_cast<time_t>(instant - cycles * kCycleSeconds), 0, const_cast<icaltimezone*>(zone));
  t.year += static_cast<int>(cycles) * kCycleYears;
  return t;
}

// A zone for as long as a series needs it. libical's own zones live for the
// whole run; a zone defined by a file is copied, once per distinct definition.
std::shared_ptr<const icaltimezone> KeepZone(const icaltimezone* zone, bool fileZone) {
  if (!fileZone)
    return std::shared_ptr<const icaltimezone>(zone, [](const icaltimezone*) {});
  static std::map<std::string, std::weak_ptr<const icaltimezone>> copies;
  icalcomponent* definition = icaltimezone_get_component(const_cast<icaltimezone*>(zone));
  if (!definition)
    return nullptr;
  char* text = icalcomponent_as_ical_string_r(definition);
  const std::string key = text ? text : "";
  std::free(text);
  if (auto kept = copies[key].lock())
    return kept;
  for (auto it = copies.begin(); it != copies.end();)
    it = it->second.expired() && it->first != key ? copies.erase(it) : std::next(it);
  icaltimezone* copy = icaltimezone_new();
  icaltimezone_set_component(copy, icalcomponent_new_clone(definition));
  std::shared_ptr<const icaltimezone> kept(
      copy, [](const icaltimezone* z) { icaltimezone_free(const_cast<icaltimezone*>(z), 1); });
  copies[key] = kept;
  return kept;
}

struct TRule {
  explicit TRule(const std::string& text) : r(icalrecurrencetype_from_string(text.c_str())) {}
  icalrecurrencetype r;
};

int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// The values of one BY part of a rule.
template <size_t N>
std::vector<int> Values(const short (&part)[N]) {
  std::vector<int> out;
  for (size_t i = 0; i < N && part[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    out.push_back(part[i]);
  return out;
}

bool Has(const std::vector<int>& values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

bool IsLeap(int year) {
  return DaysInMonth(year, 2) == 29;
}

// The day of the month, of the year and of the ISO-style week the rule's
// BYMONTH, BYMONTHDAY, BYYEARDAY, BYWEEKNO and BYDAY (its weekdays) ask for.
struct TDayParts {
  std::vector<int> months, monthDays, yearDays, weekNumbers, weekdays;  // weekdays: Sunday 1
  int weekStart = 2;                                                    // Monday

  explicit TDayParts(const icalrecurrencetype& r)
      : months(Values(r.by_month)),
        monthDays(Values(r.by_month_day)),
        yearDays(Values(r.by_year_day)),
        weekNumbers(Values(r.by_week_no)) {
    for (int& m : months)
      m = icalrecurrencetype_month_month(static_cast<short>(m));
    for (int d : Values(r.by_day))
      weekdays.push_back(icalrecurrencetype_day_day_of_week(static_cast<short>(d)));
    if (r.week_start >= ICAL_SUNDAY_WEEKDAY && r.week_start <= ICAL_SATURDAY_WEEKDAY)
      weekStart = r.week_start;
  }

  // Whether a day of the month and of the year in a year of `yearDays` days
  // is one the rule's month, month day and year day parts allow.
  bool DateAllowed(int month, int day, int daysInMonth, int yearDay, int daysInYear) const {
    return (months.empty() || Has(months, month)) &&
           (monthDays.empty() || Has(monthDays, day) || Has(monthDays, day - daysInMonth - 1)) &&
           (yearDays.empty() || Has(yearDays, yearDay) || Has(yearDays, yearDay - daysInYear - 1));
  }

  // The first day of week 1 of `year`: the week (from weekStart) holding at
  // least four days of the year.
  int64_t FirstWeek(int year) const {
    const int64_t jan1 = DayNumber(year, 1, 1);
    const int weekday = DayOfWeek(kUnixEpoch + static_cast<double>(jan1));  // Sunday 1
    const int into = (weekday - weekStart + 7) % 7;
    return into <= 3 ? jan1 - into : jan1 - into + 7;
  }

  bool Allows(int64_t day) const {
    const TDateParts p = DecodeDateTime(kUnixEpoch + static_cast<double>(day));
    const int daysInYear = IsLeap(p.Year) ? 366 : 365;
    const int yearDay = static_cast<int>(day - DayNumber(p.Year, 1, 1)) + 1;
    if (!DateAllowed(p.Month, p.Day, DaysInMonth(p.Year, p.Month), yearDay, daysInYear))
      return false;
    if (!weekdays.empty() && !Has(weekdays, DayOfWeek(kUnixEpoch + static_cast<double>(day))))
      return false;
    if (!weekNumbers.empty()) {
      int year = p.Year;
      int64_t first = FirstWeek(year);
      if (day < first) {
        first = FirstWeek(--year);
      } else if (day >= FirstWeek(year + 1)) {
        first = FirstWeek(++year);
      }
      const int week = static_cast<int>((day - first) / 7) + 1;
      const int weeks = static_cast<int>((FirstWeek(year + 1) - first) / 7);
      if (!Has(weekNumbers, week) && !Has(weekNumbers, week - weeks - 1))
        return false;
    }
    return true;
  }
};

// Whether some day of some year has a month, a day of the month and a day of
// the year that the rule allows together: no year has a February 30th or an
// April 31st, and a rule asking for one can never match.
bool DaysCanMeet(const icalrecurrencetype& r) {
  const TDayParts parts(r);
  for (const bool leap : {false, true}) {
    int yearDay = 0;
    for (int month = 1; month <= 12; ++month) {
      const int days = DaysInMonth(leap ? 2024 : 2025, month);
      for (int day = 1; day <= days; ++day) {
        if (parts.DateAllowed(month, day, days, ++yearDay, leap ? 366 : 365))
          return true;
      }
    }
  }
  return false;
}

// The wall-clock time of wall seconds since 1970.
icaltimetype WallTime(int64_t wall) {
  const int64_t day = FloorDiv(wall, kDay);
  const int64_t second = wall - day * kDay;
  const TDateParts p = DecodeDateTime(kUnixEpoch + static_cast<double>(day));
  icaltimetype t = icaltime_null_time();
  t.year = p.Year, t.month = p.Month, t.day = p.Day;
  t.hour = static_cast<int>(second / 3600);
  t.minute = static_cast<int>(second / 60 % 60);
  t.second = static_cast<int>(second % 60);
  return t;
}

// How far one look at a rule finer than a day may go: the days it passes
// (a little over four years, so that a rule of February 29th is met) and the
// periods it tries.
struct TFineBudget {
  int64_t days = 4 * 366 + 31;
  int64_t periods = 400000;
};

}  // namespace

// A rule finer than a day, in wall-clock seconds of the series: periods of
// `unit` seconds, `step` apart from the one DTSTART lies in, each one whose
// day, hour, minute and second the rule allows giving the occurrences at
// `offsets` into it (its BYMINUTE and BYSECOND, or DTSTART's, less those
// BYSETPOS leaves out). A day the rule does not allow is passed whole.
struct TRecurrenceSeries::TFineRule {
  TFineRule(const icalrecurrencetype& r, const icaltimetype& dtstart)
      : unit(r.freq == ICAL_SECONDLY_RECURRENCE   ? 1
             : r.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                  : 3600),
        step(static_cast<int64_t>(unit) * std::max<int64_t>(1, r.interval)),
        start(WallSeconds(dtstart)),
        first(FloorDiv(start, unit) * unit),
        days(r),
        seconds(Values(r.by_second)),
        minutes(Values(r.by_minute)),
        hours(Values(r.by_hour)) {
    std::vector<int> s = unit > 1 && !seconds.empty() ? seconds : std::vector<int>{dtstart.second};
    std::vector<int> m = unit > 60 && !minutes.empty() ? minutes : std::vector<int>{dtstart.minute};
    if (unit == 1)
      s = {0};
    if (unit <= 60)
      m = {0};
    for (int minute : m)
      for (int second : s)
        if (minute >= 0 && minute < 60 && second >= 0 && second < 60)
          offsets.push_back(minute * 60 + second);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const std::vector<int> positions = Values(r.by_set_pos);
    if (!positions.empty()) {
      std::vector<int> kept;
      const int n = static_cast<int>(offsets.size());
      for (int i = 0; i < n; ++i)
        if (Has(positions, i + 1) || Has(positions, i - n))
          kept.push_back(offsets[i]);
      offsets = kept;
    }
  }

  // The first occurrence from wall second `from` to before `to`; INT64_MAX
  // for none, or for none within the budget.
  int64_t Next(int64_t from, int64_t to, TFineBudget& budget) const {
    if (offsets.empty())
      return INT64_MAX;
    const int64_t low = std::max(from, start);
    int64_t k = low <= first ? 0 : FloorDiv(low - first, step);
    int64_t checkedDay = INT64_MIN;
    bool dayAllowed = false;
    // The first period that begins at or after `wall`, past period k.
    auto periodFrom = [&](int64_t wall) { return std::max(k + 1, CeilDiv(wall - first, step)); };
    for (;;) {
      const int64_t period = first + k * step;
      if (period >= to || --budget.periods < 0)
        return INT64_MAX;
      const int64_t day = FloorDiv(period, kDay);
      if (day != checkedDay) {
        if (--budget.days < 0)
          return INT64_MAX;
        checkedDay = day;
        dayAllowed = days.Allows(day);
      }
      if (!dayAllowed) {
        k = periodFrom((day + 1) * kDay);
        continue;
      }
      const int64_t second = period - day * kDay;
      if (!hours.empty() && !Has(hours, static_cast<int>(second / 3600))) {
        k = periodFrom(FloorDiv(period, 3600) * 3600 + 3600);
        continue;
      }
      if (unit < 3600 && !minutes.empty() && !Has(minutes, static_cast<int>(second / 60 % 60))) {
        k = periodFrom(FloorDiv(period, 60) * 60 + 60);
        continue;
      }
      if (unit == 1 && !seconds.empty() && !Has(seconds, static_cast<int>(second % 60))) {
        ++k;
        continue;
      }
      for (int offset : offsets) {
        const int64_t t = period + offset;
        if (t >= to)
          return INT64_MAX;
        if (t >= low)
          return t;
      }
      ++k;
    }
  }

  const int unit;
  const int64_t step;
  const int64_t start, first;
  const TDayParts days;
  const std::vector<int> seconds, minutes, hours;
  std::vector<int> offsets;
};

std::unique_lock<std::recursive_mutex> LockIcal() {
  static std::recursive_mutex m;
  static std::once_flag once;
  std::unique_lock lock(m);
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
  return lock;
}

TRecurrenceSeries::TRecurrenceSeries(const TParts& parts) {
  const auto lock = LockIcal();
  start_ = parts.Start.t;
  start_.zone = nullptr;
  if (!start_.is_date && parts.Start.zone) {
    zone_ = KeepZone(parts.Start.zone, parts.Start.fileZone);
    instants_ = zone_ != nullptr;
  }

  if (!parts.Rule.empty()) {
    TRule rule(parts.Rule);
    if (rule.r.freq != ICAL_NO_RECURRENCE) {
      count_ = std::max(0, rule.r.count);
      const icaltimetype until = rule.r.until;
      if (!icaltime_is_null_time(until))
        until_ =
            KeyOfValue({until, IsUtc(until) ? icaltimezone_get_utc_timezone() : nullptr}, true);
      end_ = until_;
      rule.r.until = icaltime_null_time();
      rule.r.count = 0;
      const bool fine = rule.r.freq == ICAL_SECONDLY_RECURRENCE ||
                        rule.r.freq == ICAL_MINUTELY_RECURRENCE ||
                        rule.r.freq == ICAL_HOURLY_RECURRENCE;
      // A rule whose days never meet, or one finer than a day for an
      // all-day series, gives no occurrence: the series is its start and
      // its added dates.
      if (DaysCanMeet(rule.r) && !(fine && start_.is_date)) {
        if (fine)
          fine_ = std::make_shared<const TFineRule>(rule.r, start_);
        if (char* text = icalrecurrencetype_as_string_r(&rule.r)) {
          rule_ = text;
          std::free(text);
        }
      }
    }
  }

  if (parts.StartIsOccurrence)
    added_.push_back(KeyOf(start_));
  for (const TZonedTime& v : parts.Added) {
    if (start_.is_date) {
      added_.push_back(WallDays(v.t) * kDay);
    } else if (v.t.is_date) {
      // A date among the times of a timed series: that day at the series' time.
      icaltimetype t = start_;
      t.year = v.t.year, t.month = v.t.month, t.day = v.t.day;
      added_.push_back(KeyOf(t));
    } else {
      added_.push_back(KeyOfValue(v, false));
    }
  }
  for (const TZonedTime& v : parts.Removed) {
    if (start_.is_date || v.t.is_date)
      removedDays_.push_back(WallDays(v.t));
    else
      removed_.push_back(KeyOfValue(v, false));
  }
  for (auto* keys : {&added_, &removed_, &removedDays_}) {
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
  }
}

template <class F>
void TRecurrenceSeries::EachRuleOccurrence(F f) const {
  if (rule_.empty())
    return;
  if (fine_) {
    TFineBudget budget;
    budget.days = 20 * 366;
    budget.periods = 4000000;
    int64_t from = WallSeconds(start_);
    for (int n = 0; n < kWalkCap && (count_ == 0 || n < count_); ++n) {
      const int64_t wall = fine_->Next(from, INT64_MAX, budget);
      if (wall == INT64_MAX || !f(KeyOf(WallTime(wall))))
        return;
      from = wall + 1;
    }
    return;
  }
  if (refused_)
    return;
  TRule rule(rule_);
  rule.r.count = count_;
  icalrecur_iterator* it = icalrecur_iterator_new(rule.r, start_);
  if (!it) {
    refused_ = true;
    return;
  }
  for (int n = 0; n < kWalkCap; ++n) {
    const icaltimetype t = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(t) || !f(KeyOf(t)))
      break;
  }
  icalrecur_iterator_free(it);
}

void TRecurrenceSeries::Walk() const {
  // Taken before the once flag, so that whoever walks holds libical's lock.
  const auto lock = LockIcal();
  std::call_once(walked_, [this] {
    if (rule_.empty() || (count_ == 0 && until_ == INT64_MAX))
      return;
    int64_t last = INT64_MIN;
    int n = 0;
    EachRuleOccurrence([&](int64_t key) {
      if (key > until_)
        return false;
      last = key;
      if (count_ > 0 && n < kKeptOccurrences)
        counted_.push_back(key);
      ++n;
      return true;
    });
    ruleCount_ = n;
    ruleLast_ = n > 0 ? LocalOf(last) : 0;
    if (count_ > 0)
      end_ = std::min(until_, last);
    if (n > kKeptOccurrences)
      counted_ = {};
    counted_.shrink_to_fit();
  });
}

int TRecurrenceSeries::RuleCount() const {
  Walk();
  return ruleCount_;
}

TDateTime TRecurrenceSeries::RuleLast() const {
  Walk();
  return ruleLast_;
}

TRecurrenceSeries::~TRecurrenceSeries() {
  const auto lock = LockIcal();
  zone_.reset();
}

int64_t TRecurrenceSeries::KeyOf(const icaltimetype& occurrence) const {
  if (instants_)
    return Instant(occurrence, zone_.get());
  return WallSeconds(occurrence);
}

// A time of another property (UNTIL, RDATE, EXDATE, RECURRENCE-ID) as a key
// of this series: the moment it names for a series in a zone, its local
// wall-clock time for a floating one. A floating value in a zoned series is
// read in the series' zone; a DATE as its first moment, or its last.
int64_t TRecurrenceSeries::KeyOfValue(const TZonedTime& value, bool endOfDay) const {
  icaltimetype t = value.t;
  if (t.is_date) {
    if (start_.is_date)
      return WallDays(t) * kDay;
    t.is_date = 0;
    t.hour = endOfDay ? 23 : 0, t.minute = endOfDay ? 59 : 0, t.second = endOfDay ? 59 : 0;
    return KeyOf(t);
  }
  if (start_.is_date)
    return WallDays(t) * kDay + (endOfDay ? kDay - 1 : 0);
  if (value.zone) {
    const time_t moment = Instant(t, value.zone);
    return instants_ ? moment : WallSecondsOf(FromTimeT(moment));
  }
  return KeyOf(t);
}

icaltimetype TRecurrenceSeries::WallOf(int64_t key) const {
  if (instants_)
    return WallOfInstant(key, zone_.get());
  const TDateParts p = DecodeDateTime(LocalOf(key));
  icaltimetype t = icaltime_null_time();
  t.year = p.Year, t.month = p.Month, t.day = p.Day;
  if (start_.is_date)
    t.is_date = 1;
  else
    t.hour = p.Hour, t.minute = p.Minute, t.second = p.Second;
  return t;
}

TDateTime TRecurrenceSeries::LocalOf(int64_t key) const {
  if (instants_)
    return FromTimeT(static_cast<time_t>(key));
  return kUnixEpoch + static_cast<double>(key) / kDay;
}

bool TRecurrenceSeries::Removed(int64_t key, const icaltimetype& wall) const {
  return std::binary_search(removed_.begin(), removed_.end(), key) ||
         std::binary_search(removedDays_.begin(), removedDays_.end(), WallDays(wall));
}

TDateTime TRecurrenceSeries::FirstOccurrence(TDateTime firstDay, TDateTime lastDay) const {
  const auto lock = LockIcal();
  const TDateTime from = DateOf(firstDay), to = DateOf(lastDay) + 1;
  const int64_t a = instants_ ? ToTimeT(from) : WallSecondsOf(from);
  const int64_t b = instants_ ? ToTimeT(to) : WallSecondsOf(to);
  // Passes come every 15 minutes and ask again about the same days.
  if (a == askedFrom_ && b == askedTo_)
    return answer_;
  const int64_t best = FirstFrom(a, b);
  askedFrom_ = a, askedTo_ = b;
  answer_ = best == INT64_MAX ? 0 : LocalOf(best);
  return answer_;
}

int64_t TRecurrenceSeries::FirstFrom(int64_t a, int64_t b) const {
  int64_t best = INT64_MAX;
  if (!rule_.empty()) {
    if (count_ > 0)
      Walk();
    if (!counted_.empty()) {
      // A short counted series: its occurrences, kept from the walk.
      for (auto k = std::lower_bound(counted_.begin(), counted_.end(), a);
           k != counted_.end() && *k < b; ++k) {
        if (!Removed(*k, WallOf(*k))) {
          best = *k;
          break;
        }
      }
    } else {
      best = FirstOfRule(a, b);
    }
  }
  for (auto k = std::lower_bound(added_.begin(), added_.end(), a); k != added_.end() && *k < b;
       ++k) {
    if (!Removed(*k, WallOf(*k))) {
      best = std::min(best, *k);
      break;
    }
  }
  return best;
}

std::optional<icaltimetype> TRecurrenceSeries::OccurrenceAfter(const TZonedTime& after) const {
  const auto lock = LockIcal();
  const int64_t key = KeyOfValue(after, false);
  if (key == INT64_MAX)
    return std::nullopt;
  const int64_t next = FirstFrom(key + 1, INT64_MAX);
  if (next == INT64_MAX)
    return std::nullopt;
  icaltimetype t = WallOf(next);
  t.zone = nullptr;
  return t;
}

TRecurrenceSeries::TRulePlace TRecurrenceSeries::RulePlace(const icaltimetype& occurrence) const {
  const auto lock = LockIcal();
  const int64_t key = KeyOf(occurrence);
  TRulePlace place;
  EachRuleOccurrence([&](int64_t k) {
    if (k > key || k > until_)
      return false;
    if (k == key)
      place.Given = true;
    else
      ++place.Before;
    return true;
  });
  return place;
}

int64_t TRecurrenceSeries::FirstOfRule(int64_t a, int64_t b) const {
  if (fine_) {
    // From the wall-clock time of `a` in the series' zone (an hour before it
    // where the clock was put back in the hours before: those wall-clock
    // times come twice); to that of `b`, an hour past it. Each occurrence
    // tried costs a conversion by libical.
    TFineBudget budget;
    int64_t from = WallSeconds(WallOf(a));
    if (instants_ && from - a != WallSeconds(WallOf(a - 7200)) - (a - 7200))
      from -= 3600;
    const int64_t to = b == INT64_MAX ? INT64_MAX : WallSeconds(WallOf(b)) + 3600;
    for (;;) {
      const int64_t wall = fine_->Next(from, to, budget);
      if (wall == INT64_MAX)
        return INT64_MAX;
      const icaltimetype t = WallTime(wall);
      const int64_t key = KeyOf(t);
      if (key > end_ || key >= b)
        return INT64_MAX;
      if (key >= a && !Removed(key, t))
        return key;
      from = wall + 1;
    }
  }
  if (refused_)
    return INT64_MAX;
  TRule rule(rule_);
  icalrecur_iterator* it = icalrecur_iterator_new(rule.r, start_);
  if (!it) {
    refused_ = true;
    return INT64_MAX;
  }
  // Two days of margin: a zone's day may begin up to a day apart from ours.
  const int64_t near = a - 2 * kDay;
  if (near > KeyOf(start_))
    icalrecur_iterator_set_start(it, WallOf(near));
  int64_t best = INT64_MAX;
  for (int step = 0; step < kLookSteps; ++step) {
    const icaltimetype t = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(t))
      break;
    const int64_t key = KeyOf(t);
    if (key > end_ || key >= b)
      break;
    if (key < a || Removed(key, t))
      continue;
    best = key;
    break;
  }
  icalrecur_iterator_free(it);
  return best;
}

int SeriesCount(const TRecurrenceSeries& series) {
  return series.RuleCount();
}

TDateTime SeriesEndDate(const TRecurrenceSeries& series) {
  return DateOf(series.RuleLast());
}

}  // namespace rn
