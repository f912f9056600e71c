#include "platform/window/font_substitution.h"

#include <QFontDatabase>
#include <QStringList>

namespace zorpa::platform {

namespace {

// In order of likeness to the bitmap face of the original design.
constexpr const char* kSansSerifStandIns[] = {"Liberation Sans", "DejaVu Sans"};

bool IsInstalled(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QString SubstituteFace(std::string_view face) {
  const QString requested = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
  if (requested.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) != 0 ||
      IsInstalled(requested)) {
    return requested;
  }
  for (const char* stand_in : kSansSerifStandIns) {
    if (IsInstalled(QString::fromLatin1(stand_in))) return QString::fromLatin1(stand_in);
  }
  return QString::fromLatin1(kSansSerifStandIns[0]);
}

QFont ToQFont(const FontDefinition& font) {
  QFont f(SubstituteFace(font.face));
  f.setPointSizeF(font.points);
  f.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setStrikeOut(font.strikeout);
  return f;
}

}  // namespace zorpa::platform
