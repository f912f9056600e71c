#include "platform/jet/postgresql/postgresql_connection.h"

#include <libpq-fe.h>

#include "platform/jet/base/quoted.h"

namespace zorpa::jet::postgresql {

namespace {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Where a password of `uri` is: [begin, end), the text to drop.
struct PasswordPlace {
  size_t begin = std::string::npos, end = 0;
};

std::vector<PasswordPlace> PasswordPlaces(std::string_view uri) {
  std::vector<PasswordPlace> places;
  size_t scheme = uri.find("://");
  if (scheme != std::string_view::npos) {
    size_t authority = scheme + 3;
    size_t authority_end = uri.find_first_of("/?#", authority);
    if (authority_end == std::string_view::npos) authority_end = uri.size();
    size_t at = uri.rfind('@', authority_end);
    if (at != std::string_view::npos && at >= authority) {
      size_t colon = uri.find(':', authority);
      if (colon != std::string_view::npos && colon < at) places.push_back({colon, at});
    }
  }
  // password=… among the parameters of a URI, or of a key=value string.
  for (size_t from = 0; (from = uri.find("password=", from)) != std::string_view::npos; from += 9) {
    bool starts = from == 0 || uri[from - 1] == '?' || uri[from - 1] == '&' || uri[from - 1] == ' ';
    if (!starts) continue;
    size_t end = uri.find_first_of(scheme != std::string_view::npos ? "&#" : " ", from);
    if (end == std::string_view::npos) end = uri.size();
    places.push_back({from, end});
  }
  return places;
}

std::string PasswordOf(std::string_view uri) {
  for (const PasswordPlace& place : PasswordPlaces(uri)) {
    std::string_view text = uri.substr(place.begin, place.end - place.begin);
    if (text.front() == ':') return PercentDecoded(text.substr(1));
    return PercentDecoded(text.substr(9));
  }
  return "";
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string UriWithoutPassword(std::string_view uri) {
  std::string out(uri);
  std::vector<PasswordPlace> places = PasswordPlaces(uri);
  // From the last, so that the earlier places stay where they are.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    size_t begin = place->begin, end = place->end;
    if (out[begin] != ':') {
      // A parameter: its separator goes with it.
      if (begin > 0 && (out[begin - 1] == '&' || out[begin - 1] == ' ')) --begin;
      else if (end < out.size() && (out[end] == '&' || out[end] == ' ')) ++end;
    }
    out.erase(begin, end - begin);
  }
  if (!out.empty() && out.back() == '?') out.pop_back();
  return out;
}

Connection::Connection(pg_conn* connection, std::string password)
    : connection_(connection), password_(std::move(password)) {}

Connection::~Connection() { PQfinish(connection_); }

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& uri) {
  pg_conn* raw = PQconnectdb(uri.c_str());
  std::unique_ptr<Connection> connection(new Connection(raw, PasswordOf(uri)));
  if (!raw) return Status::IoError("PostgreSQL : plus de mémoire pour une connexion");
  if (PQstatus(raw) != CONNECTION_OK) {
    return Status::IoError("connexion impossible à PostgreSQL (" + UriWithoutPassword(uri) +
                           ") : " + connection->ServerError());
  }
  // Notices (a name cut to 63 bytes, a schema already there) are not the user's business here.
  PQsetNoticeProcessor(raw, IgnoreNotice, nullptr);
  if (PQsetClientEncoding(raw, "UTF8") != 0) return connection->Failed("le codage UTF-8");
  ZORPA_RETURN_IF_ERROR(connection->Execute(
      "SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 1; SET bytea_output = 'hex'; "
      "SET standard_conforming_strings = on; SET client_min_messages = warning"));
  return connection;
}

std::string Connection::ServerError() const {
  std::string message = PQerrorMessage(connection_);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (size_t at; !password_.empty() && (at = message.find(password_)) != std::string::npos;) {
    message.replace(at, password_.size(), "***");
  }
  return message;
}

Status Connection::Failed(const std::string& what) const {
  return Status::IoError("PostgreSQL a refusé " + what + " : " + ServerError());
}

Status Connection::Execute(const std::string& sql) {
  ResultPtr result(PQexec(connection_, sql.c_str()));
  ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Status::Ok();
  return Failed(Quoted(sql));
}

Result<std::vector<Row>> Connection::Query(const std::string& sql) {
  ResultPtr result(PQexec(connection_, sql.c_str()));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Failed(Quoted(sql));
  std::vector<Row> rows(size_t(PQntuples(result.get())));
  const int columns = PQnfields(result.get());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result.get(), int(r), c)) rows[r].emplace_back(std::nullopt);
      else rows[r].emplace_back(PQgetvalue(result.get(), int(r), c));
    }
  }
  return rows;
}

Status Connection::BeginCopyIn(const std::string& copy) {
  ResultPtr result(PQexec(connection_, copy.c_str()));
  if (PQresultStatus(result.get()) == PGRES_COPY_IN) return Status::Ok();
  return Failed(Quoted(copy));
}

Status Connection::PutCopyData(std::string_view data) {
  if (PQputCopyData(connection_, data.data(), int(data.size())) == 1) return Status::Ok();
  return Failed("les lignes envoyées");
}

Status Connection::EndCopyIn() {
  if (PQputCopyEnd(connection_, nullptr) != 1) return Failed("la fin des lignes");
  Status status;
  while (ResultPtr result{PQgetResult(connection_)}) {
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && status.ok()) status = Failed("les lignes envoyées");
  }
  return status;
}

void Connection::AbortCopyIn(const std::string& why) {
  PQputCopyEnd(connection_, why.c_str());
  while (ResultPtr result{PQgetResult(connection_)}) {
  }
}

Status Connection::CopyOut(const std::string& copy, const std::function<Status(std::string_view)>& line) {
  ResultPtr started(PQexec(connection_, copy.c_str()));
  if (PQresultStatus(started.get()) != PGRES_COPY_OUT) return Failed(Quoted(copy));
  Status status;
  char* buffer = nullptr;
  int n;
  while ((n = PQgetCopyData(connection_, &buffer, 0)) > 0) {
    if (status.ok()) {
      std::string_view text(buffer, size_t(n));
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      status = line(text);
    }
    PQfreemem(buffer);
  }
  if (n == -2 && status.ok()) status = Failed(Quoted(copy));
  while (ResultPtr result{PQgetResult(connection_)}) {
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && status.ok()) status = Failed(Quoted(copy));
  }
  return status;
}

}  // namespace zorpa::jet::postgresql
