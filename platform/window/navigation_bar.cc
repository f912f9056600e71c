#include "platform/window/navigation_bar.h"

#include <QResizeEvent>

namespace zorpa::platform {

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  caption_ = new QLabel(this);
  caption_->setTextFormat(Qt::PlainText);
  // The caption is shown as written, leading spaces and all: no centring.
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  caption_->setFocusPolicy(Qt::NoFocus);
  buttons_[0] = AddButton(NavigationMove::kFirst, Qt::LeftArrow, true);
  buttons_[1] = AddButton(NavigationMove::kPrevious, Qt::LeftArrow, false);
  buttons_[2] = AddButton(NavigationMove::kNext, Qt::RightArrow, false);
  buttons_[3] = AddButton(NavigationMove::kLast, Qt::RightArrow, true);
}

QToolButton* NavigationBar::AddButton(NavigationMove move, Qt::ArrowType arrow, bool to_end) {
  auto* b = new QToolButton(this);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRaise(false);
  if (to_end) {
    // A bar before or after the arrow, as the first and last buttons have.
    b->setText(arrow == Qt::LeftArrow ? QStringLiteral("|◀") : QStringLiteral("▶|"));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  } else {
    b->setArrowType(arrow);
  }
  connect(b, &QToolButton::clicked, this, [this, move] {
    if (handler_) handler_(move);
  });
  return b;
}

QToolButton* NavigationBar::button(NavigationMove move) const {
  return buttons_[static_cast<int>(move)];
}

void NavigationBar::SetCaption(const QString& caption) { caption_->setText(caption); }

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
}

}  // namespace zorpa::platform
