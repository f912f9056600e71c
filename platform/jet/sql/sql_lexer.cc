#include "platform/jet/sql/sql_lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "platform/jet/base/guid_text.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/sql/sql_date_literal.h"

namespace zorpa::jet {
namespace {

using Uint128 = unsigned __int128;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Any character beyond ASCII counts as a letter, so "Catégorie" needs no brackets.
bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}
bool IsNamePart(char16_t c) { return IsNameStart(c) || IsDigit(c); }

// What a message shows of a token: its own characters, cut when long.
std::string ShownText(std::u16string_view sql, size_t offset, size_t length) {
  constexpr size_t kLongest = 30;
  std::u16string_view shown = sql.substr(offset, length);
  if (shown.size() <= kLongest) return Utf16ToUtf8(shown);
  return Utf16ToUtf8(shown.substr(0, kLongest)) + "…";
}

std::string Place(std::u16string_view sql, size_t offset, size_t line, size_t first_line) {
  if (line == first_line) return " (caractère " + std::to_string(CharacterNumber(sql, offset)) + ")";
  const size_t break_before = sql.substr(0, std::min(offset, sql.size())).rfind(u'\n');
  const size_t line_start = break_before == std::u16string_view::npos ? 0 : break_before + 1;
  return " (ligne " + std::to_string(line) + ", caractère " +
         std::to_string(CharacterNumber(sql.substr(line_start), offset - line_start)) + ")";
}

size_t LineBreaks(std::u16string_view text) { return size_t(std::count(text.begin(), text.end(), u'\n')); }

class Lexer {
 public:
  explicit Lexer(std::u16string_view sql, size_t pos = 0) : sql_(sql), pos_(pos) {}

  Result<Token> One() {
    Token token;
    token.offset = pos_;
    if (pos_ >= sql_.size() || IsBlank(sql_[pos_])) return token;  // no token starts here: kEnd
    ZORPA_RETURN_IF_ERROR(ReadToken(&token));
    token.length = pos_ - token.offset;
    return token;
  }

  Result<std::vector<Token>> Run() {
    std::vector<Token> tokens;
    // A statement has about a token for every four or five characters: room
    // for them at once instead of the vector moving its tokens as it grows.
    tokens.reserve(sql_.size() / 4 + 2);
    ZORPA_RETURN_IF_ERROR(Run([&](Token&& token) { tokens.push_back(std::move(token)); }));
    return tokens;
  }

  template <typename Take>
  Status Run(const Take& take) {
    for (;;) {
      SkipBlanks();
      Token token;
      token.offset = pos_;
      token.line = line_;
      if (pos_ == sql_.size()) {
        take(std::move(token));
        return Status::Ok();
      }
      ZORPA_RETURN_IF_ERROR(ReadToken(&token));
      token.length = pos_ - token.offset;
      // Only these hold characters that may be line breaks.
      if (token.kind == TokenKind::kString || token.kind == TokenKind::kBracketedName || token.kind == TokenKind::kDate)
        line_ += LineBreaks(sql_.substr(token.offset, token.length));
      take(std::move(token));
    }
  }

 private:
  Status ReadToken(Token* token) {
    char16_t c = sql_[pos_];
    if (IsNameStart(c)) return ReadWord(token);
    if (c == u'0' && pos_ + 1 < sql_.size() && (sql_[pos_ + 1] == u'x' || sql_[pos_ + 1] == u'X'))
      return ReadBinary(token);
    if (IsDigit(c)) return ReadNumber(token);
    switch (c) {
      case u'{': return ReadGuid(token);
      case u'[': return ReadBracketedName(token);
      case u'\'': case u'"': return ReadString(token);
      case u'#': return ReadDate(token);
      case u'<':
        ++pos_;
        if (Next(u'>')) return Sign(token, TokenKind::kNotEqual);
        if (Next(u'=')) return Sign(token, TokenKind::kLessEqual);
        return Sign(token, TokenKind::kLess);
      case u'>':
        ++pos_;
        if (Next(u'=')) return Sign(token, TokenKind::kGreaterEqual);
        return Sign(token, TokenKind::kGreater);
      default: break;
    }
    TokenKind kind;
    switch (c) {
      case u'*': kind = TokenKind::kStar; break;
      case u',': kind = TokenKind::kComma; break;
      case u'.': kind = TokenKind::kDot; break;
      case u'(': kind = TokenKind::kLeftParen; break;
      case u')': kind = TokenKind::kRightParen; break;
      case u';': kind = TokenKind::kSemicolon; break;
      case u'-': kind = TokenKind::kMinus; break;
      case u'=': kind = TokenKind::kEqual; break;
      case u'+': kind = TokenKind::kPlus; break;
      case u'/': kind = TokenKind::kSlash; break;
      case u'&': kind = TokenKind::kAmpersand; break;
      case u'?':
        token->value = Value::Integer(parameters_++);
        kind = TokenKind::kQuestion;
        break;
      default: {
        size_t length = (c >= 0xD800 && c <= 0xDBFF && pos_ + 1 < sql_.size()) ? 2 : 1;
        return Status::InvalidArgument("erreur de syntaxe SQL près de « " + ShownText(sql_, pos_, length) + " »" +
                                       At(pos_));
      }
    }
    ++pos_;
    return Sign(token, kind);
  }

  bool Next(char16_t c) {
    if (pos_ < sql_.size() && sql_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  static Status Sign(Token* token, TokenKind kind) {
    token->kind = kind;
    return Status::Ok();
  }

  Status ReadWord(Token* token) {
    size_t start = pos_;
    while (pos_ < sql_.size() && IsNamePart(sql_[pos_])) ++pos_;
    token->kind = TokenKind::kWord;
    token->text = std::u16string(sql_.substr(start, pos_ - start));
    return Status::Ok();
  }

  Status ReadBracketedName(Token* token) {
    size_t start = pos_++;
    size_t close = sql_.find(u']', pos_);
    if (close == std::u16string_view::npos)
      return Status::InvalidArgument("erreur de syntaxe SQL : le crochet de « " + ShownText(sql_, start, sql_.size()) +
                                     " » n'est jamais fermé" + At(start));
    if (close == pos_)
      return Status::InvalidArgument("erreur de syntaxe SQL : nom vide « [] »" + At(start));
    token->kind = TokenKind::kBracketedName;
    token->text = std::u16string(sql_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return Status::Ok();
  }

  // A doubled quote inside stands for one quote of the value.
  Status ReadString(Token* token) {
    size_t start = pos_;
    char16_t quote = sql_[pos_++];
    std::u16string text;
    // Most strings hold no doubled quote: taken whole at their closing one.
    const size_t close = sql_.find(quote, pos_);
    if (close != std::u16string_view::npos && (close + 1 == sql_.size() || sql_[close + 1] != quote)) {
      token->kind = TokenKind::kString;
      token->text.assign(sql_.substr(pos_, close - pos_));
      pos_ = close + 1;
      return Status::Ok();
    }
    for (;;) {
      if (pos_ == sql_.size())
        return Status::InvalidArgument("erreur de syntaxe SQL : la chaîne « " + ShownText(sql_, start, sql_.size()) +
                                       " » n'est jamais fermée" + At(start));
      char16_t c = sql_[pos_++];
      if (c == quote) {
        if (pos_ < sql_.size() && sql_[pos_] == quote) {
          ++pos_;
        } else {
          break;
        }
      }
      text.push_back(c);
    }
    token->kind = TokenKind::kString;
    token->text = std::move(text);
    return Status::Ok();
  }

  Status ReadDate(Token* token) {
    size_t start = pos_++;
    size_t close = sql_.find(u'#', pos_);
    if (close == std::u16string_view::npos)
      return Status::InvalidArgument("erreur de syntaxe SQL : la date « " + ShownText(sql_, start, sql_.size()) +
                                     " » n'est jamais fermée par #" + At(start));
    Result<double> date = OleDateFromJetLiteral(sql_.substr(pos_, close - pos_));
    if (!date.ok())
      return Status::InvalidArgument("erreur de syntaxe SQL : date « " + ShownText(sql_, start, close + 1 - start) +
                                     " » invalide, " + date.status().message() + At(start));
    token->kind = TokenKind::kDate;
    token->value = Value::DateTime(*date);
    pos_ = close + 1;
    return Status::Ok();
  }

  // {guid {…}} as Jet writes a GUID, with blanks allowed between its parts.
  Status ReadGuid(Token* token) {
    const size_t start = pos_;
    auto invalid = [&] {
      const size_t close = sql_.find(u'}', pos_);
      const size_t end = close == std::u16string_view::npos ? sql_.size() : std::min(sql_.size(), close + 2);
      return Status::InvalidArgument("erreur de syntaxe SQL : « " + ShownText(sql_, start, end - start) +
                                     " » n'est pas un GUID écrit {guid {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}" +
                                     At(start));
    };
    ++pos_;
    SkipBlanks();
    static constexpr std::u16string_view kGuidWord = u"guid";
    if (sql_.size() - pos_ < kGuidWord.size()) return invalid();
    for (size_t i = 0; i < kGuidWord.size(); ++i)
      if ((sql_[pos_ + i] | 0x20) != kGuidWord[i]) return invalid();
    pos_ += kGuidWord.size();
    SkipBlanks();
    if (!Next(u'{')) return invalid();
    SkipBlanks();
    if (sql_.size() - pos_ < 36) return invalid();
    std::optional<std::array<uint8_t, 16>> guid = GuidFromText(sql_.substr(pos_, 36));
    if (!guid) return invalid();
    pos_ += 36;
    SkipBlanks();
    if (!Next(u'}')) return invalid();
    SkipBlanks();
    if (!Next(u'}')) return invalid();
    token->kind = TokenKind::kGuid;
    token->value = Value::Guid(*guid);
    return Status::Ok();
  }

  // 0x and two hex digits a byte, none for no byte: Jet SQL has no literal
  // for bytes, this is the one several SQL dialects write.
  Status ReadBinary(Token* token) {
    const size_t start = pos_;
    pos_ += 2;
    std::vector<uint8_t> bytes;
    size_t digits = 0;
    for (; pos_ < sql_.size() && HexDigitValue(sql_[pos_]) >= 0; ++pos_, ++digits) {
      if (digits % 2 == 0) bytes.push_back(uint8_t(HexDigitValue(sql_[pos_]) << 4));
      else bytes.back() = uint8_t(bytes.back() | HexDigitValue(sql_[pos_]));
    }
    if (digits % 2 != 0 || (pos_ < sql_.size() && IsNamePart(sql_[pos_]))) {
      while (pos_ < sql_.size() && IsNamePart(sql_[pos_])) ++pos_;
      return Status::InvalidArgument("erreur de syntaxe SQL : « " + ShownText(sql_, start, pos_ - start) +
                                     " » n'est pas une suite d'octets écrite 0x et deux chiffres hexadécimaux par octet" +
                                     At(start));
    }
    token->kind = TokenKind::kBinary;
    token->value = Value::Binary(std::move(bytes));
    return Status::Ok();
  }

  void SkipBlanks() {
    for (; pos_ < sql_.size() && IsBlank(sql_[pos_]); ++pos_)
      if (sql_[pos_] == u'\n') ++line_;
  }

  // Whole numbers that fit in 64 bits are Integers; the others, and every
  // number with a decimal point, are kept exactly as Decimals so that
  // `[Prix HT] = 2.35` compares a Currency with 2.35 itself, not with the
  // nearest binary fraction.
  Status ReadNumber(Token* token) {
    size_t start = pos_;
    Uint128 magnitude = 0;
    int digits = 0;
    int scale = 0;
    bool has_point = false;
    for (; pos_ < sql_.size(); ++pos_) {
      char16_t c = sql_[pos_];
      if (c == u'.' && !has_point && pos_ + 1 < sql_.size() && IsDigit(sql_[pos_ + 1])) {
        has_point = true;
        continue;
      }
      if (!IsDigit(c)) break;
      if (magnitude != 0 || c != u'0') ++digits;
      if (has_point) ++scale;
      if (digits > 38 || scale > 38)
        return Status::InvalidArgument("erreur de syntaxe SQL : le nombre « " +
                                       ShownText(sql_, start, sql_.size() - start) + " » a trop de chiffres" +
                                       At(start));
      magnitude = magnitude * 10 + unsigned(c - u'0');
    }
    token->kind = TokenKind::kNumber;
    if (StartsExponent()) return ReadExponent(start, token);
    if (!has_point && magnitude <= Uint128(INT64_MAX)) {
      token->value = Value::Integer(int64_t(magnitude));
    } else {
      Decimal d;
      d.high = uint64_t(magnitude >> 64);
      d.low = uint64_t(magnitude);
      d.scale = uint8_t(scale);
      d.precision = uint8_t(digits > scale ? digits : scale);
      token->value = Value::Dec(d);
    }
    return Status::Ok();
  }

  // 1E3, 1.5e-3, 2E+10: an exponent makes the number a Double, as in Jet.
  bool StartsExponent() const {
    if (pos_ + 1 >= sql_.size() || (sql_[pos_] != u'e' && sql_[pos_] != u'E')) return false;
    size_t first_digit = pos_ + 1;
    if (sql_[first_digit] == u'+' || sql_[first_digit] == u'-') ++first_digit;
    return first_digit < sql_.size() && IsDigit(sql_[first_digit]);
  }

  Status ReadExponent(size_t start, Token* token) {
    pos_ += 2;  // the E and its sign or first digit
    while (pos_ < sql_.size() && IsDigit(sql_[pos_])) ++pos_;
    std::string written;
    for (char16_t c : sql_.substr(start, pos_ - start)) written.push_back(char(c));
    double d = 0;
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), d);
    if (error != std::errc() || end != written.data() + written.size() || !std::isfinite(d))
      return Status::InvalidArgument("erreur de syntaxe SQL : le nombre « " + ShownText(sql_, start, pos_ - start) +
                                     " » dépasse les limites d'un Réel double" + At(start));
    token->value = Value::Double(d);
    return Status::Ok();
  }

  // Where a token that cannot be read starts: the lexer is at its first character.
  std::string At(size_t offset) const { return Place(sql_, offset, line_, 1); }

  std::u16string_view sql_;
  size_t pos_ = 0;
  size_t line_ = 1;
  int64_t parameters_ = 0;
};

}  // namespace

Result<std::vector<Token>> Tokenize(std::u16string_view sql) { return Lexer(sql).Run(); }

Status ForEachToken(std::u16string_view sql, const std::function<void(Token&&)>& take) { return Lexer(sql).Run(take); }

Result<Token> TokenAt(std::u16string_view sql, size_t offset) { return Lexer(sql, offset).One(); }

bool IsKeyword(const Token& token, std::string_view keyword) {
  if (token.kind != TokenKind::kWord || token.text.size() != keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    char16_t c = token.text[i];
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c != char16_t(keyword[i])) return false;
  }
  return true;
}

size_t CharacterNumber(std::u16string_view sql, size_t offset) {
  size_t number = 1;
  for (size_t i = 0; i < offset && i < sql.size(); ++i) {
    // A low surrogate right after a high one belongs to the same character.
    bool second_half = i > 0 && sql[i] >= 0xDC00 && sql[i] <= 0xDFFF && sql[i - 1] >= 0xD800 && sql[i - 1] <= 0xDBFF;
    if (!second_half) ++number;
  }
  return number;
}

std::string PlaceOf(std::u16string_view sql, const Token& token, size_t first_line) {
  return Place(sql, token.offset, token.line, first_line);
}

Status SyntaxErrorAt(std::u16string_view sql, const Token& token, size_t first_line) {
  if (token.kind == TokenKind::kEnd)
    return Status::InvalidArgument("erreur de syntaxe SQL : la requête s'arrête trop tôt" + PlaceOf(sql, token, first_line));
  return Status::InvalidArgument("erreur de syntaxe SQL près de « " + ShownText(sql, token.offset, token.length) +
                                 " »" + PlaceOf(sql, token, first_line));
}

}  // namespace zorpa::jet
