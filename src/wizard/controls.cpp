/*
 * Builds the wizard's shared controls and helpers on Qt widgets. TRadioGroup keeps its buttons in
 * a QButtonGroup whose ids are the item indexes, so ItemIndex is simply the checked id, and -1
 * when none is checked. SetItems rebuilds the buttons, grid cells and tab order together.
 * TTextMemo's size hint comes from laying its text out line by line at its fixed width. MemoText
 * uses EndsSentence to join design lines into paragraphs, and TabAfter and EchoPercent adjust
 * widgets that already exist.
 */
#include "wizard/controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTime>
#include <QVBoxLayout>
#include <cmath>

namespace rn {
namespace {

constexpr int kOptionBoxWidth = 16;
constexpr int kOptionBoxHeight = 41;
constexpr int kOptionLabelWidth = 313;

class TPercentEcho final : public QProxyStyle {
 public:
  // Overrides two hints for the field it is set on and passes every other hint to the base style:
  // the password character becomes '%', and a mask delay of 0 means a typed character is never
  // shown in clear before it is masked.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter)
      return '%';
    if (hint == SH_LineEdit_PasswordMaskDelay)
      return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Only the last character that is not white space counts. "Outlook." and "properties. " end a
// sentence, "retrieve this " does not, and an empty or all-blank line gives false.
bool EndsSentence(const QString& line) {
  static const QString kSentenceEnds = QStringLiteral(".!?");
  for (qsizetype i = line.size() - 1; i >= 0; --i) {
    if (!line[i].isSpace())
      return kSentenceEnds.contains(line[i]);
  }
  return false;
}

}  // namespace

// The picker shows hours and minutes and starts at `hour`:00; date_ keeps DateOf(`date`), and
// Value adds the picked time of day to it.
TTimePicker::TTimePicker(QWidget* parent, const char* name, TDateTime date, int hour)
    : QTimeEdit(parent), date_(DateOf(date)) {
  setObjectName(name);
  setDisplayFormat("HH:mm");
  setTime(QTime(hour, 0));
}

TDateTime TTimePicker::Value() const {
  const QTime t = time();
  return date_ + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

void TTimePicker::SetTimeOf(TDateTime setting) {
  const TDateParts parts = DecodeDateTime(setting);
  setTime(QTime(parts.Hour, parts.Minute, parts.Second, parts.Millisecond));
}

TRadioGroup::TRadioGroup(QWidget* parent, const char* name, const QString& caption, int columns)
    : QGroupBox(caption, parent), columns_(columns) {
  setObjectName(name);
  grid_ = new QGridLayout(this);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // In an exclusive group idToggled fires for the button that loses the check as well as for the
  // one that gains it. Only the gaining one runs OnClick, so one selection runs it once.
  connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && OnClick)
      OnClick();
  });
}

void TRadioGroup::SetItems(const QStringList& items) {
  for (QRadioButton* item : items_)
    delete item;
  items_.clear();
  // This is the number of rows per column, rounded up. For example, 5 items in 2 columns give 3
  // rows, so items 0–2 fill column 0 and items 3–4 fill column 1. With no items perColumn is 0,
  // but then the loop never runs, so nothing is divided by it.
  const int perColumn = (static_cast<int>(items.size()) + columns_ - 1) / columns_;
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    item->setObjectName(QStringLiteral("Item%1").arg(i));
    group_->addButton(item, i);
    grid_->addWidget(item, i % perColumn, i / perColumn);
    items_.push_back(item);
  }
  // New items take the group's place in the tab order, not the window's end.
  QWidget* previous = this;
  for (QRadioButton* item : items_) {
    TabAfter(previous, item);
    previous = item;
  }
  if (OnClick)
    OnClick();  // nothing is selected now
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    items_[index]->setChecked(true);
    return;
  }
  // An exclusive group will not let its checked button be unchecked, so exclusivity is off just
  // for the uncheck. No button gains the check on this path, so OnClick is run here rather than
  // through idToggled.
  if (QAbstractButton* checked = group_->checkedButton()) {
    group_->setExclusive(false);
    checked->setChecked(false);
    group_->setExclusive(true);
  }
  if (OnClick)
    OnClick();
}

QRadioButton* TRadioGroup::Item(int index) const {
  return index >= 0 && index < Count() ? items_[index] : nullptr;
}

QCheckBox* AddOption(QVBoxLayout* layout, const char* boxName, const char* labelName,
                     const QString& text) {
  auto* row = new QHBoxLayout;
  auto* box = new QCheckBox;
  box->setObjectName(boxName);
  box->setFixedSize(kOptionBoxWidth, kOptionBoxHeight);
  box->setAccessibleName(text);
  auto* label = new QLabel(text);
  label->setObjectName(labelName);
  label->setBuddy(box);  // the label names the box
  label->setWordWrap(true);
  label->setFixedWidth(kOptionLabelWidth);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  row->addWidget(box, 0, Qt::AlignTop);
  row->addWidget(label, 0, Qt::AlignTop);
  row->addStretch(1);
  layout->addLayout(row);
  return box;
}

TTextMemo::TTextMemo(const char* name, const QString& text, int width) {
  setObjectName(name);
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  // The text wraps at the memo's width: nothing to scroll sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The text starts where the labels below it start.
  document()->setDocumentMargin(0);
  setFixedWidth(width);
  setPlainText(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
}

QSize TTextMemo::sizeHint() const {
  return {width(), TextHeight()};
}

int TTextMemo::TextHeight() const {
  // The lines as the memo's own layout breaks them at this width.
  const QTextDocument* doc = document();
  const qreal margin = doc->documentMargin();
  const qreal lineWidth = width() - 2 * frameWidth() - 2 * margin;
  qreal textHeight = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextLayout layout(block.text(), doc->defaultFont());
    layout.setTextOption(doc->defaultTextOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(lineWidth);
      // Line heights add up unrounded and are rounded once at the end. For example, three lines of
      // 15.2 px with margin and frame 0 give ceil(45.6) + 1 = 47 px.
      textHeight += line.height();
    }
    layout.endLayout();
  }
  // The memo shows its scroll bar unless the text, the margins above and
  // below it and one pixel more fit in.
  return static_cast<int>(std::ceil(textHeight + 2 * margin)) + 1 + 2 * frameWidth();
}

QLabel* AddLabel(QVBoxLayout* layout, const char* name, const QString& text, bool wrap, bool bold) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(wrap);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  layout->addWidget(label);
  return label;
}

QString MemoText(const std::vector<const char*>& lines) {
  QStringList memo;
  bool flows = false;  // the last line goes on in the next one
  for (const char* line : lines) {
    const QString next = QString::fromUtf8(line);
    // A blank line (empty or only spaces, like a design's " ") is kept as typed and ends the
    // paragraph, so the next line starts a new memo line.
    if (next.trimmed().isEmpty()) {
      memo << next;
      flows = false;
      continue;
    }
    if (flows) {
      QString& last = memo.back();
      if (!last.endsWith(' '))
        last += ' ';
      last += next;
    } else {
      memo << next;
    }
    flows = !EndsSentence(next);
  }
  return memo.join('\n');
}

void TabAfter(QWidget* anchor, QWidget* widget) {
  // Qt orders only widgets that take focus; the anchor's place in the chain
  // is all that counts, so it takes focus for the moment of the move.
  const Qt::FocusPolicy policy = anchor->focusPolicy();
  if (policy == Qt::NoFocus)
    anchor->setFocusPolicy(Qt::TabFocus);
  QWidget::setTabOrder(anchor, widget);
  anchor->setFocusPolicy(policy);
}

void EchoPercent(QLineEdit* field) {
  auto* style = new TPercentEcho;
  // The style is parented to the field and goes with it; Password echo mode is what makes the
  // field use the style's character.
  style->setParent(field);
  field->setStyle(style);
  field->setEchoMode(QLineEdit::Password);
}

}  // namespace rn
