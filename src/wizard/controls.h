// Controls the wizard's pages share: the time-of-day picker, the radio group
// whose items are replaced when a page is shown, an option made of a check
// box and the wrapping label beside it, and a memo as tall as its text.
#pragma once

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimeEdit>
#include <vector>

#include "platform/datetime.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace rn {

// A time-of-day picker that keeps a date of its own: set from a setting it
// takes only the setting's time of day, and its value is its whole date-time.
class TTimePicker final : public QTimeEdit {
  Q_OBJECT

 public:
  // `date`: the picker's own date; `hour`: its time in the design.
  TTimePicker(QWidget* parent, const char* name, TDateTime date, int hour);

  TDateTime Value() const;
  // Takes the time of day of `setting`; the picker's date stays.
  void SetTimeOf(TDateTime setting);

 private:
  TDateTime date_;
};

// A group of radio buttons in columns, filled column by column; the items
// can be replaced at any time, and selecting one (by the user or by the
// program) runs OnClick.
class TRadioGroup final : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(QWidget* parent, const char* name, const QString& caption, int columns);

  void SetItems(const QStringList& items);
  int ItemIndex() const;
  // -1 selects nothing.
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

  std::function<void()> OnClick;

 private:
  int columns_;
  QGridLayout* grid_;
  QButtonGroup* group_;
  std::vector<QRadioButton*> items_;
};

// A check box without caption and the label that carries its text (the
// label's buddy is the box); clicking the label does not change the box.
QCheckBox* AddOption(QVBoxLayout* layout, const char* boxName, const char* labelName,
                     const QString& text);

// A read-only memo without border whose height is what its text needs at its
// width, so the whole text shows without the scroll bar; where a page has
// less room, the memo gives way first and scrolls.
class TTextMemo final : public QPlainTextEdit {
  Q_OBJECT

 public:
  TTextMemo(const char* name, const QString& text, int width);

  QSize sizeHint() const override;

 private:
  int TextHeight() const;
};

// A label on a page: wrapping, bold and red as asked.
QLabel* AddLabel(QVBoxLayout* layout, const char* name, const QString& text, bool wrap = true,
                 bool bold = false);

// The text of a memo from the lines of its design. A line that ends a
// sentence ends its line in the memo too; the other lines of a paragraph were
// only wrapped at the design's width and flow into the next, so the words
// wrap at the memo's width in any font. Empty (or blank) lines stay as they
// are, as paragraph breaks.
QString MemoText(const std::vector<const char*>& lines);

// Puts `widget` right after `anchor` in the tab order, also when the anchor
// itself takes no focus (a group box, a label).
void TabAfter(QWidget* anchor, QWidget* widget);

// Echoes "%" for every character of a password field.
void EchoPercent(QLineEdit* field);

}  // namespace rn
