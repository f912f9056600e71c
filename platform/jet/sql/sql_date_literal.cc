#include "platform/jet/sql/sql_date_literal.h"

#include <cstdint>
#include <vector>

#include "platform/jet/base/ole_date.h"
#include "platform/jet/base/quoted.h"

namespace zorpa::jet {
namespace {

// The literal's words: the date, the time and AM/PM, whichever are present.
std::vector<std::string> SplitOnBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Digits only, at most 4 of them; -1 otherwise.
int SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::vector<std::string> SplitOn(std::string_view text, char separator) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator) fields.emplace_back();
    else fields.back().push_back(c);
  }
  return fields;
}

struct CivilDate {
  int year = 1899, month = 12, day = 30;
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
};

bool LooksLikeTime(std::string_view word) { return word.find(':') != std::string_view::npos; }

Result<CivilDate> ParseDatePart(std::string_view word) {
  char separator = word.find('/') != std::string_view::npos ? '/' : '-';
  std::vector<std::string> fields = SplitOn(word, separator);
  if (fields.size() != 3) return Status::InvalidArgument("il faut le mois, le jour et l'année de " + Quoted(word));
  int numbers[3];
  for (int i = 0; i < 3; ++i) {
    numbers[i] = SmallNumber(fields[i]);
    if (numbers[i] < 0) return Status::InvalidArgument(Quoted(fields[i]) + " n'est pas un nombre de la date");
  }
  CivilDate date;
  bool year_first = fields[0].size() > 2;
  int year_field = year_first ? 0 : 2;
  date.year = numbers[year_field];
  date.month = numbers[year_first ? 1 : 0];
  date.day = numbers[year_first ? 2 : 1];
  // Jet's window for two-digit years: 00-29 are this century, 30-99 the last.
  if (fields[year_field].size() <= 2) date.year += date.year < 30 ? 2000 : 1900;
  if (date.year < 100 || date.year > 9999)
    return Status::InvalidArgument("l'année " + std::to_string(date.year) + " est hors de 100 à 9999");
  if (date.month < 1 || date.month > 12)
    return Status::InvalidArgument("le mois " + std::to_string(date.month) + " n'existe pas");
  if (!IsValidCivil(CivilDateTime{date.year, date.month, date.day, 0, 0, 0}))
    return Status::InvalidArgument("le jour " + std::to_string(date.day) + " n'existe pas dans ce mois");
  return date;
}

Result<TimeOfDay> ParseTimePart(std::string_view word, std::string_view meridiem) {
  std::vector<std::string> fields = SplitOn(word, ':');
  if (fields.size() < 2 || fields.size() > 3)
    return Status::InvalidArgument("l'heure " + Quoted(word) + " doit s'écrire h:mm ou h:mm:ss");
  int numbers[3] = {0, 0, 0};
  for (size_t i = 0; i < fields.size(); ++i) {
    numbers[i] = fields[i].size() <= 2 ? SmallNumber(fields[i]) : -1;
    if (numbers[i] < 0) return Status::InvalidArgument(Quoted(fields[i]) + " n'est pas un nombre de l'heure");
  }
  TimeOfDay time{numbers[0], numbers[1], numbers[2]};
  if (!meridiem.empty()) {
    if (time.hour < 1 || time.hour > 12)
      return Status::InvalidArgument("l'heure " + std::to_string(time.hour) + " ne va pas avec " + Quoted(meridiem));
    time.hour %= 12;
    if (meridiem == "PM") time.hour += 12;
  }
  if (time.hour > 23 || time.minute > 59 || time.second > 59)
    return Status::InvalidArgument("l'heure " + Quoted(word) + " n'existe pas");
  return time;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

}  // namespace

double OleDateFromParts(int year, int month, int day, int hour, int minute, int second) {
  return CivilToOleDate(CivilDateTime{year, month, day, hour, minute, second});
}

Result<double> OleDateFromJetLiteral(std::u16string_view inside_hashes) {
  std::string ascii;
  for (char16_t c : inside_hashes) {
    if (c >= 0x80) return Status::InvalidArgument("une date ne s'écrit qu'avec des chiffres et / - :");
    ascii.push_back(char(c));
  }
  std::vector<std::string> words = SplitOnBlanks(ascii);
  if (words.empty()) return Status::InvalidArgument("elle est vide");
  std::string meridiem;
  if (words.size() >= 2) {
    std::string last = UpperAscii(words.back());
    if (last == "AM" || last == "PM") {
      meridiem = last;
      words.pop_back();
    }
  }
  CivilDate date;
  TimeOfDay time;
  size_t next = 0;
  if (!LooksLikeTime(words[next])) {
    ZORPA_ASSIGN_OR_RETURN(date, ParseDatePart(words[next]));
    ++next;
  }
  if (next < words.size()) {
    ZORPA_ASSIGN_OR_RETURN(time, ParseTimePart(words[next], meridiem));
    ++next;
  } else if (!meridiem.empty()) {
    return Status::InvalidArgument(Quoted(meridiem) + " sans heure");
  }
  if (next != words.size()) return Status::InvalidArgument(Quoted(words[next]) + " est en trop");
  return OleDateFromParts(date.year, date.month, date.day, time.hour, time.minute, time.second);
}

}  // namespace zorpa::jet
