#include "platform/data/refusal_words.h"

#include <cstdint>
#include <cstdio>

#include "platform/jet/base/jet_errors.h"
#include "platform/jet/base/quoted.h"

namespace zorpa::platform {

namespace {

namespace errors = jet::errors;
using jet::Quoted;

bool IsNumber(jet::ColumnType type) {
  switch (type) {
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInteger:
    case jet::ColumnType::kLong:
    case jet::ColumnType::kSingle:
    case jet::ColumnType::kDouble:
    case jet::ColumnType::kCurrency:
    case jet::ColumnType::kDecimal: return true;
    default: return false;
  }
}

// The first character of `text` outside the Basic Multilingual Plane.
std::u16string FirstAstral(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      return text.substr(i, 2);
    }
  }
  return {};
}

// "U+1F35A"
std::string CodePoint(const std::u16string& pair) {
  const uint32_t cp = 0x10000 + ((uint32_t(pair[0]) - 0xD800) << 10) + (uint32_t(pair[1]) - 0xDC00);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
  return code;
}

size_t CharacterCount(const std::u16string& text) {
  size_t count = 0;
  for (char16_t c : text) count += (c < 0xDC00 || c > 0xDFFF) ? 1 : 0;
  return count;
}

// The same failure, with its kind and its Jet number, in other words.
Status Reworded(const Status& refused, int jet_error, std::string words) {
  switch (refused.code()) {
    case jet::Code::kConstraint: return Status::Constraint(std::move(words), jet_error);
    case jet::Code::kNotFound: return Status::NotFound(std::move(words), jet_error);
    default: return Status::InvalidArgument(std::move(words), jet_error);
  }
}

}  // namespace

bool IsUnindexableCharacter(const Status& refused) {
  return refused.code() == jet::Code::kInvalidArgument &&
         refused.message().find("hors du plan multilingue de base") != std::string::npos;
}

Status InPlainWords(const Status& refused, const ColumnInfo& column, const std::u16string& typed) {
  const std::string field = Quoted(column.name);
  const int number = refused.jet_error();
  if (IsUnindexableCharacter(refused)) {
    const std::u16string character = FirstAstral(typed);
    return Reworded(refused, errors::kInvalidArgument,
                    "le champ " + field + " ne peut pas garder le caractère " +
                        (character.empty() ? std::string("tapé") : Quoted(character) + " (" + CodePoint(character) + ")") +
                        " : il sert au classement, où les émojis et les signes de ce genre n'ont pas de place ; "
                        "tapez le texte sans ce caractère");
  }
  switch (number) {
    case errors::kTypeConversion:
      if (column.type == jet::ColumnType::kCurrency) {
        return Reworded(refused, number,
                        "le champ " + field + " attend un prix, et " + Quoted(typed) +
                            " n'en est pas un : tapez un montant en chiffres, avec une virgule pour les centimes, "
                            "par exemple 12,50");
      }
      if (IsNumber(column.type)) {
        return Reworded(refused, number,
                        "le champ " + field + " attend un nombre, et " + Quoted(typed) +
                            " n'en est pas un : tapez-le en chiffres, par exemple 12,5");
      }
      break;
    case errors::kNumericOverflow:
      return Reworded(refused, number,
                      "le champ " + field + " ne peut pas garder " + Quoted(typed) +
                          (column.type == jet::ColumnType::kCurrency
                               ? std::string(", bien trop grand pour un prix : tapez un montant plus petit, "
                                             "d'au plus 922 337 203 685 477 unités")
                               : std::string(", trop grand : tapez un nombre plus petit")));
    case errors::kFieldTooSmall:
      if (column.max_length > 0) {
        return Reworded(refused, number,
                        "le champ " + field + " garde au plus " + std::to_string(column.max_length) +
                            " caractères, et " + Quoted(typed) + " en a " + std::to_string(CharacterCount(typed)) +
                            " : raccourcissez-le");
      }
      break;
    case errors::kValueRequired:
    case errors::kZeroLengthRefused:
      return Reworded(refused, number,
                      "le champ " + field + " doit être rempli : tapez-y une valeur, ou Échap pour remettre celle "
                      "d'avant");
    case errors::kDuplicateKey:
      return Reworded(refused, number,
                      "un autre enregistrement a déjà " + Quoted(typed) + " dans le champ " + field +
                          ", qui ne peut pas avoir deux fois la même valeur : tapez-en une autre, ou Échap deux "
                          "fois pour laisser celui-ci comme il était");
    default: break;
  }
  return refused;
}

}  // namespace zorpa::platform
