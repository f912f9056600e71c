#include "platform/window/navigation_bar.h"

#include <QPainter>
#include <QPolygonF>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace zorpa::platform {

namespace {

// A square button of the bar with its arrow drawn large: a triangle half as
// high as the button, with a bar on its point for the first and last moves.
class ArrowButton : public QToolButton {
 public:
  ArrowButton(NavigationMove move, QWidget* parent) : QToolButton(parent), move_(move) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    option.arrowType = Qt::NoArrow;
    option.features &= ~QStyleOptionToolButton::Arrow;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const bool left = move_ == NavigationMove::kFirst || move_ == NavigationMove::kPrevious;
    const bool to_end = move_ == NavigationMove::kFirst || move_ == NavigationMove::kLast;
    const qreal side = std::min(width(), height());
    const qreal h = side * 0.5;            // the triangle's height, across the bar
    const qreal w = h * 0.7;               // its depth, along the bar
    const qreal bar = to_end ? std::max<qreal>(2, side / 12) : 0;
    const qreal gap = to_end ? 1 : 0;
    const qreal glyph = w + bar + gap;
    qreal x = (width() - glyph) / 2;
    const qreal y = (height() - h) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    if (left && to_end) {
      painter.drawRect(QRectF(x, y, bar, h));
      x += bar + gap;
    }
    QPolygonF triangle;
    if (left) {
      triangle << QPointF(x, y + h / 2) << QPointF(x + w, y) << QPointF(x + w, y + h);
    } else {
      triangle << QPointF(x, y) << QPointF(x + w, y + h / 2) << QPointF(x, y + h);
    }
    painter.drawPolygon(triangle);
    if (!left && to_end) painter.drawRect(QRectF(x + w + gap, y, bar, h));
  }

 private:
  NavigationMove move_;
};

}  // namespace

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  caption_ = new QLabel(this);
  caption_->setTextFormat(Qt::PlainText);
  // The caption is shown as written, leading spaces and all: no centring.
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  caption_->setFocusPolicy(Qt::NoFocus);
  notice_ = new QLabel(this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  notice_->setFocusPolicy(Qt::NoFocus);
  notice_->hide();
  buttons_[0] = AddButton(NavigationMove::kFirst);
  buttons_[1] = AddButton(NavigationMove::kPrevious);
  buttons_[2] = AddButton(NavigationMove::kNext);
  buttons_[3] = AddButton(NavigationMove::kLast);
}

QToolButton* NavigationBar::AddButton(NavigationMove move) {
  auto* b = new ArrowButton(move, this);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRaise(false);
  connect(b, &QToolButton::clicked, this, [this, move] {
    if (handler_) handler_(move);
  });
  return b;
}

QToolButton* NavigationBar::button(NavigationMove move) const {
  return buttons_[static_cast<int>(move)];
}

void NavigationBar::SetCaption(const QString& caption) { caption_->setText(caption); }

void NavigationBar::SetNotice(const QString& notice) {
  notice_->setPalette(caption_->palette());
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  PlaceNotice();
}

void NavigationBar::PlaceNotice() {
  // In the space the caption's text leaves, in the caption's face made as
  // small as it must to fit there, never over the caption.
  const QRect space = caption_->geometry();
  const int caption_end = QFontMetrics(caption_->font()).horizontalAdvance(caption_->text());
  const int free = space.width() - caption_end - 8;
  QFont font = caption_->font();
  font.setBold(false);
  font.setItalic(false);
  for (qreal points = font.pointSizeF(); points > 5; points -= 0.5) {
    font.setPointSizeF(points);
    if (QFontMetrics(font).horizontalAdvance(notice_->text()) <= free) break;
  }
  notice_->setFont(font);
  notice_->setGeometry(space.x() + caption_end + 4, 0, std::max(0, free), height());
}

void NavigationBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Square buttons as high as the bar, two at each end, the caption between.
  const int h = height();
  const int w = h;
  buttons_[0]->setGeometry(0, 0, w, h);
  buttons_[1]->setGeometry(w, 0, w, h);
  buttons_[2]->setGeometry(width() - 2 * w, 0, w, h);
  buttons_[3]->setGeometry(width() - w, 0, w, h);
  caption_->setGeometry(2 * w, 0, std::max(0, width() - 4 * w), h);
  PlaceNotice();
}

}  // namespace zorpa::platform
