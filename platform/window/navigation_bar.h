// The data control's navigation bar: first / previous / next / last buttons
// around its caption, each arrow drawn to half the bar's height. It never
// takes the keyboard focus, so Tab passes it by and a click on it leaves the
// focus in the field that had it.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <functional>

namespace zorpa::platform {

enum class NavigationMove { kFirst, kPrevious, kNext, kLast };

class NavigationBar : public QFrame {
 public:
  explicit NavigationBar(QWidget* parent);

  void SetCaption(const QString& caption);
  QString Caption() const { return caption_->text(); }
  QLabel* caption_label() const { return caption_; }
  // A word beside the caption, in its colours and font, at the right of the
  // space between the buttons; empty: none.
  void SetNotice(const QString& notice);
  QString Notice() const { return notice_->text(); }
  QToolButton* button(NavigationMove move) const;

  // What a press of each button asks for; the data control answers.
  void SetMoveHandler(std::function<void(NavigationMove)> handler) { handler_ = std::move(handler); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* AddButton(NavigationMove move);
  void PlaceNotice();

  QLabel* caption_;
  QLabel* notice_;
  QToolButton* buttons_[4];
  std::function<void(NavigationMove)> handler_;
};

}  // namespace zorpa::platform
